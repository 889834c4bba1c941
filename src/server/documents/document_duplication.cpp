/*
 * Makes a new document from an existing one, within a kind or between invoices and quotes. Each
 * operation obtains a code from the numbering, copies the index record, copies the line file, then
 * publishes a listing line. The record has to be complete before publication, since the listing
 * line is built from it. Operations that produce an invoice finish by updating the look-alikes,
 * which needs the listing already up to date.
 */
#include "server/documents/document_duplication.h"

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "common/lstring_manager_unit.h"
#include "common/ltrace_unit.h"
#include "platform/file_store.h"
#include "platform/locale_format.h"
#include "server/document_files.h"
#include "server/documents/numbering.h"
#include "server/listings/grille.h"
#include "server/similarity/similarity.h"

namespace {

// The invoice's fields in the order an "FA0" duplicate writes them.
constexpr std::array<std::string_view, 8> kFA0Fields = {
    "code", "date", "client", "societe", "poids_estime", "montant_ht", "montant_ttc", "port"};

bool IsDuplicableFacture(const std::string& aCode) {
  return SM.CheckType(aCode, TSFACTURENUMBER) || SM.CheckType(aCode, TSFACTUREFANUMBER) ||
         SM.CheckType(aCode, TSFACTURESCISSIONNUMBER);
}

// Writes the record of aNew in aTarget from the record of aSource in aSourceKind, field by field in the
// order given; with aDate not empty, the date field takes it instead of the source's.
void CopyRecord(const TDocumentKind& aSourceKind, const std::string& aSource, const TDocumentKind& aTarget,
                const std::string& aNew, std::span<const std::string_view> aFields,
                const std::string& aDate) {
  // The new code is written first and "code" is skipped in the loop, so a field list that contains
  // it cannot put the source's code back over the new one.
  PutRecordField(aTarget, aNew, "code", aNew);
  for (std::string_view field : aFields) {
    if (field == "code") continue;
    // Conversions between invoice and quote pass today's date here; plain duplicates pass an empty
    // text and so keep the source's date.
    if (field == "date" && !aDate.empty()) {
      PutRecordField(aTarget, aNew, field, aDate);
    } else {
      // Reads through the source's kind and writes through the target's, which lets the same loop
      // serve a copy inside one index and a conversion from one index to another.
      PutRecordField(aTarget, aNew, field, ReadRecordField(aSourceKind, aSource, field));
    }
  }
}

// Copies the source's line file over the target's, written while the request saves its index; false
// when there is nothing to copy. onWriteFailure reports a failed write.
bool CopyLineFile(const TDocumentKind& aSourceKind, const std::string& aSource, const TDocumentKind& aTarget,
                  const std::string& aNew, std::function<void()> onWriteFailure = nullptr) {
  std::optional<std::string> from = DocumentFilePath(aSourceKind.Folder, aSource);
  std::optional<std::string> to = DocumentFilePath(aTarget.Folder, aNew);
  // Each return of false comes before a write is requested, so the target is then untouched and
  // onWriteFailure has not been called.
  if (!from || !to || !aSourceKind.Files.FileExists(*from)) return false;
  std::optional<std::string> content = aSourceKind.Files.ReadWholeFile(*from);
  if (!content) return false;
  // The write goes on in the background: true means that it was handed over, not that it
  // succeeded. A later failure is known only through onWriteFailure, which is null for the plain
  // duplicates.
  aTarget.Files.ReplaceFileDurablyInBackground(*to, std::move(*content), std::move(onWriteFailure));
  return true;
}

void Publish(const TDocumentKind& aTarget, const std::string& aListingLine) {
  aTarget.Grille.PublishNew(aListingLine);
}

std::string TodayText() {
  return platform::DateToText(platform::Today());
}

}  // namespace

TDocumentDuplication::TDocumentDuplication(TDocumentKind aFactures, TDocumentKind aDevis,
                                           TDocumentKind aAvoirs, TNumbering& aNumbering,
                                           TSimilarity& aSimilarity)
    : fFactures(aFactures),
      fDevis(aDevis),
      fAvoirs(aAvoirs),
      fNumbering(aNumbering),
      fSimilarity(aSimilarity) {}

std::string TDocumentDuplication::DuplicateFacture(const std::string& aFactNum) {
  TOperationMarker marker("TBorvanServer_Form.DuplicateFacture");
  if (!IsDuplicableFacture(aFactNum)) {
    M.Error("TBorvanServer_Form.DuplicateFacture :", aFactNum, "n'est pas un numero de facture valide");
  }
  const std::string newCode = fNumbering.CreateNewFactureCode("");
  // No code means no duplicate: the return comes before the record, the file or the listing is
  // touched, and the empty text tells the caller.
  if (newCode.empty()) return "";
  CopyRecord(fFactures, aFactNum, fFactures, newCode, CONST_CHAMPS_FACTURE, "");
  // The result is not used: a source without a line file still gives a duplicate, made of its
  // record alone.
  CopyLineFile(fFactures, aFactNum, fFactures, newCode);
  Publish(fFactures, RecordListingLine(fFactures, newCode, newCode));
  fSimilarity.UpdateSimilarity(newCode);
  return newCode;
}

platform::TStatusOr<std::string> TDocumentDuplication::DuplicateFA0Facture(const std::string& aFactNum) {
  if (!IsDuplicableFacture(aFactNum)) {
    M.Error("TBorvanServer_Form.DuplicateFacture :", aFactNum, "n'est pas un numero de facture valide");
  }
  platform::TStatusOr<std::string> made = fNumbering.FactNumToFA0FactNum(aFactNum);
  // The FA0 code is derived from the source's own code, which can fail; the failure is passed on
  // as it is, before anything is written.
  if (!made) return made;
  const std::string newCode = made.TakeValue();
  // Only the eight fields of kFA0Fields are copied, where the ordinary duplicate goes through
  // CONST_CHAMPS_FACTURE.
  CopyRecord(fFactures, aFactNum, fFactures, newCode, kFA0Fields, "");
  CopyLineFile(fFactures, aFactNum, fFactures, newCode);
  Publish(fFactures, RecordListingLine(fFactures, newCode, newCode));
  fSimilarity.UpdateSimilarity(aFactNum);
  return newCode;
}

std::string TDocumentDuplication::DuplicateDevis(const std::string& aDevisNum) {
  if (!SM.CheckType(aDevisNum, TSDEVISNUMBER)) {
    M.Error("TBorvanServer_Form.DuplicateDevis :", aDevisNum, "n'est pas un numero de devis valide");
  }
  const std::string newCode = fNumbering.CreateNewDevisCode("");
  if (newCode.empty()) return "";
  // Quotes are copied with the invoices' field list, which is also what lets the two conversions
  // below use a single list for both sides.
  CopyRecord(fDevis, aDevisNum, fDevis, newCode, CONST_CHAMPS_FACTURE, "");
  CopyLineFile(fDevis, aDevisNum, fDevis, newCode);
  // Publishing is the last step for a quote: look-alikes concern invoices only.
  Publish(fDevis, RecordListingLine(fDevis, newCode, newCode));
  return newCode;
}

std::string TDocumentDuplication::DuplicateAvoir(const std::string& aAvoirNum) {
  if (!SM.CheckType(aAvoirNum, TSAVOIRNUMBER)) {
    M.Error("TBorvanServer_Form.DuplicateAvoir :", aAvoirNum, "n'est pas un numero d'avoir valide");
  }
  const std::string newCode = fNumbering.CreateNewAvoirCode("");
  if (newCode.empty()) return "";
  // Credit notes have a field list of their own, unlike quotes.
  CopyRecord(fAvoirs, aAvoirNum, fAvoirs, newCode, CONST_CHAMPS_AVOIR, "");
  CopyLineFile(fAvoirs, aAvoirNum, fAvoirs, newCode);
  Publish(fAvoirs, RecordListingLine(fAvoirs, newCode, newCode));
  return newCode;
}

std::string TDocumentDuplication::FactureToDevis(const std::string& aFactNum) {
  if (!SM.IsAFactureNumber(aFactNum) && !SM.IsAFactureFANumber(aFactNum)) {
    M.Warning("TBorvanServer_Form.FactureToDevis : mauvais nom de facture", aFactNum);
  }
  const std::string newCode = fNumbering.CreateNewDevisCode("");
  if (newCode.empty()) return "";
  CopyRecord(fFactures, aFactNum, fDevis, newCode, CONST_CHAMPS_FACTURE, TodayText());
  // Captures both codes by value, because a background write may report its failure after this
  // function has returned and its locals are gone.
  const auto copyFailed = [aFactNum, newCode] {
    M.Error("TBorvanServer_Form.FactureToDevis : Erreur de copie du fichier", aFactNum + ".db", "vers",
            newCode + ".db");
  };
  // Covers both ways to fail: nothing to copy is reported here at once, a failed write later
  // through the callback. The two exclude each other, so the error is logged once.
  if (!CopyLineFile(fFactures, aFactNum, fDevis, newCode, copyFailed)) copyFailed();
  Publish(fDevis, RecordListingLine(fDevis, newCode, ReadRecordField(fDevis, newCode, "code")));
  return newCode;
}

platform::TStatusOr<std::string> TDocumentDuplication::DevisToFacture(const std::string& aDevisNum) {
  // A wrong quote code is refused before the numbering is asked, so no invoice code is created for
  // it.
  if (!SM.IsADevisNumber(aDevisNum))
    return platform::TStatus::Failure(
        MessageText("TBorvanServer_Form.DevisToFacture : mauvais nom de devis", aDevisNum));
  const std::string newCode = fNumbering.CreateNewFactureCode("");
  // An empty code comes back as a value and not as a failure, so a caller has to test the text as
  // well as the status.
  if (newCode.empty()) return "";
  CopyRecord(fDevis, aDevisNum, fFactures, newCode, CONST_CHAMPS_FACTURE, TodayText());
  const auto copyFailed = [aDevisNum, newCode] {
    M.Error("TBorvanServer_Form.DevisToFacture : Erreur de copie du fichier", aDevisNum + ".db", "vers",
            newCode + ".db");
  };
  if (!CopyLineFile(fDevis, aDevisNum, fFactures, newCode, copyFailed)) copyFailed();
  Publish(fFactures, RecordListingLine(fFactures, newCode, ReadRecordField(fFactures, newCode, "code")));
  // The new invoice is compared under its own code, once the line above has put it in the invoice
  // listing.
  fSimilarity.UpdateSimilarity(newCode);
  return newCode;
}
