/*
 * Stores a whole document from one ';'-joined message. UpdateDocument does the work for all three
 * kinds: it cuts the message into fields, runs the kind's header checks, writes the record,
 * replaces the line file, then publishes the listing line and, for invoices, refreshes the
 * similarity data. The kinds differ only in their TDocumentKind and in a TUpdateSpec table giving
 * checks and field positions. All header checks come before the first write, so a refused header
 * leaves everything as it was.
 */
#include "server/documents/document_update.h"

#include <string_view>
#include <vector>

#include "common/lstring_manager_unit.h"
#include "common/ltrace_unit.h"
#include "platform/file_store.h"
#include "server/document_files.h"
#include "server/listings/grille.h"
#include "server/similarity/similarity.h"

namespace {

// The ';'-fields of a message, cut once (reading them one by one would rescan a long message per field).
std::vector<std::string_view> SplitFields(std::string_view aMsg) {
  // The views point into the message, which must outlive them. "a;;b" gives three fields with an
  // empty middle one, "a;" gives two, and an empty message gives none.
  std::vector<std::string_view> fields;
  if (aMsg.empty()) return fields;
  std::size_t start = 0;
  while (true) {
    std::size_t sep = aMsg.find(';', start);
    if (sep == std::string_view::npos) {
      fields.push_back(aMsg.substr(start));
      return fields;
    }
    fields.push_back(aMsg.substr(start, sep - start));
    start = sep + 1;
  }
}

// Positions count from 1, as in the message layout. A position outside the message gives an empty
// text, so a message cut short reaches the checks as empty values instead of reading past the end.
std::string Field(const std::vector<std::string_view>& aFields, int aPos) {
  if (aPos < 1 || aPos > static_cast<int>(aFields.size())) return "";
  return std::string(aFields[aPos - 1]);
}

// One header rule: which message field to test, the test, and the words for a refusal. A null
// Title selects the credit note form of the report, which has only the reason and the value.
struct TCheck {
  int FieldPos;
  bool (*Accepts)(const std::string&);
  const char* Title;   // invoices and quotes: first value of the report
  const char* Reason;  // invoices and quotes: third value; credit notes: the whole message
};

bool IsFactureCode(const std::string& v) {
  return SM.CheckType(v, TSFACTUREALLTYPESNUMBER);
}
bool IsDevisCode(const std::string& v) {
  return SM.CheckType(v, TSDEVISNUMBER) || SM.CheckType(v, TSDEVISDENUMBER);
}
bool IsAvoirCode(const std::string& v) {
  return SM.CheckType(v, TSAVOIRNUMBER);
}
bool IsDate(const std::string& v) {
  return SM.CheckType(v, TSDATE);
}
bool IsClient(const std::string& v) {
  return SM.CheckType(v, TSCLIENTCODE);
}
bool IsSociete(const std::string& v) {
  return SM.CheckType(v, TSSOCIETENAME);
}
bool IsReal(const std::string& v) {
  return SM.CheckType(v, TSREAL);
}
bool IsInteger(const std::string& v) {
  return SM.CheckType(v, TSINTEGER);
}

// The order counts: the first refused value is the one reported, so a message with a bad date and
// a bad client names the date.
const std::vector<TCheck> kFactureChecks = {
    {1, IsFactureCode, "Borvan_Server : UpdateFacture", "mauvais Code facture :"},
    {2, IsDate, "Borvan_Server : UpdateFacture", "mauvaiss Date :"},
    {3, IsClient, "Borvan_Server : UpdateFacture", "mauvais Code client :"},
    {4, IsSociete, "Borvan_Server : UpdateFacture", "mauvais Nom de Societe :"},
    {5, IsReal, "Borvan_Server : UpdateFacture", "mauvais Montant HT :"},
    {6, IsReal, "Borvan_Server : UpdateFacture", "mauvais Montant TTC :"},
    {7, IsInteger, "Borvan_Server UpdateFacture", "mauvais Port :"},
};

const std::vector<TCheck> kDevisChecks = {
    {1, IsDevisCode, "Borvan_Server : UpdateDevis", "mauvais Code devis :"},
    {2, IsDate, "Borvan_Server : UpdateDevis", "mauvaise Date :"},
    {3, IsClient, "Borvan_Server : UpdateDevis", "mauvais Code client :"},
    {4, IsSociete, "Borvan_Server : UpdateDevis", "mauvais Nom de Societe :"},
    {5, IsReal, "Borvan_Server : UpdateDevis", "mauvais Montant HT :"},
    {6, IsReal, "Borvan_Server : UpdateDevis", "mauvais Montant TTC :"},
    {7, IsInteger, "Borvan_Server UpdateDevis", "mauvais Port :"},
};

// Position 5 is absent because a credit note's single amount is taken from field 6, the same field
// that kAvoirSpec stores.
const std::vector<TCheck> kAvoirChecks = {
    {1, IsAvoirCode, nullptr, "Borvan_Server : UpdateAvoir : mauvais Code avoir :"},
    {2, IsDate, nullptr, "Borvan_Server : UpdateAvoir : mauvaise Date :"},
    {3, IsClient, nullptr, "Borvan_Server : UpdateAvoir : mauvais Code client :"},
    {4, IsSociete, nullptr, "Borvan_Server : UpdateAvoir : mauvais Nom de Societe :"},
    {6, IsReal, nullptr, "Borvan_Server : UpdateAvoir : mauvais Montant :"},
};

// Runs the checks in order: the first value refused, named with the check's reason; ok when every value
// is accepted.
platform::TStatus HeaderAccepted(const std::vector<std::string_view>& aFields,
                                 const std::vector<TCheck>& aChecks) {
  for (const TCheck& check : aChecks) {
    std::string value = Field(aFields, check.FieldPos);
    if (check.Accepts(value)) continue;
    // With a title the report has four parts: title, document code, reason and refused value. The
    // code is read from field 1 even when that is the value being refused.
    if (check.Title != nullptr)
      return platform::TStatus::Failure(MessageText(check.Title, Field(aFields, 1), check.Reason, value));
    return platform::TStatus::Failure(MessageText(check.Reason, value));
  }
  return platform::TStatus::Ok();
}

// What sets one kind apart in UpdateDocument. StoredFields[i] is the message position for the
// kind's ListingFields[i], so both must keep the same order and a kind can have at most eight
// fields.
struct TUpdateSpec {
  const std::vector<TCheck>& Checks;
  int StoredFields[8];  // message field of each record field written, in the kind's field order
  int ListingFieldCount;
  const char* BadLineCount;
};

const TUpdateSpec kFactureSpec{kFactureChecks,
                               {1, 2, 3, 4, 5, 6, 7, 8},
                               8,
                               "Borvan_Server : UpdateFacture : mauvais Compte de lignes :"};
const TUpdateSpec kDevisSpec{
    kDevisChecks, {1, 2, 3, 4, 5, 6, 7, 8}, 8, "Borvan_Server : UpdateDevis : mauvais Compte de lignes :"};
// The fifth record field comes from message field 6, so the positions are not consecutive as they
// are for invoices and quotes.
const TUpdateSpec kAvoirSpec{
    kAvoirChecks, {1, 2, 3, 4, 6}, 5, "Borvan_Server : UpdateAvoir : mauvais Compte de lignes :"};

// Makes the line file's content: the header, then one text of five columns for each announced
// line. The count is field 9 and the lines start at field 10. A count of 0 leaves just the header
// and still succeeds; false means the count was refused, and the caller then leaves the stored
// file alone.
bool BuildLines(const std::string& aMsg, const std::vector<std::string_view>& aFields,
                std::vector<std::string>& aLines) {
  aLines.assign(1, CONST_ENTETE_FICHIER_FACTURE);
  std::string count = Field(aFields, 9);
  if (!SM.IsAInteger(count)) return false;
  // At most 18 characters: a long long holds it.
  long long n = std::stoll(count);
  if (n > CONST_MAX_LIGNES_DOCUMENT) return false;
  const int fieldCount = static_cast<int>(aFields.size());
  bool missingReported = false;
  for (long long k = 1; k <= n; ++k) {
    const int from = 10 + 5 * static_cast<int>(k - 1);
    const int to = from + 4;
    if (to <= fieldCount) {
      std::string line(aFields[from - 1]);
      for (int i = from + 1; i <= to; ++i) {
        line += ';';
        line += aFields[i - 1];
      }
      aLines.push_back(std::move(line));
    } else if (from <= fieldCount || !missingReported) {
      // A line cut short, or the first line missing altogether: empty columns, and the warning.
      aLines.push_back(SM.ExtractFields(aMsg, from, to, ';'));
      missingReported = from > fieldCount;
    } else {
      // Four separators make five empty columns. The line keeps its width, which matters because
      // ReadDocumentLignes runs the lines together without marking their ends.
      aLines.push_back(";;;;");
    }
  }
  return true;
}

platform::TStatus UpdateDocument(const TDocumentKind& aKind, const TUpdateSpec& aSpec,
                                 const std::string& aMsg, TSimilarity* aSimilarity) {
  const std::vector<std::string_view> fields = SplitFields(aMsg);
  if (platform::TStatus accepted = HeaderAccepted(fields, aSpec.Checks); !accepted) return accepted;

  const std::string code = Field(fields, 1);
  // Each field is a separate write, in the kind's order. The code is among them, and RecordExists
  // relies on it later.
  for (std::size_t i = 0; i < aKind.ListingFields.size(); ++i) {
    PutRecordField(aKind, code, aKind.ListingFields[i], Field(fields, aSpec.StoredFields[i]));
  }

  std::vector<std::string> lines;
  // A refused count does not fail the update: the record is already written, the listing is still
  // published and the answer is Ok.
  if (BuildLines(aMsg, fields, lines)) {
    std::optional<std::string> path = DocumentFilePath(aKind.Folder, code);
    // Written while the index is saved; the reply waits for both.
    if (path)
      aKind.Files.ReplaceFileDurablyInBackground(*path, LineFileText(lines), [file = *path] {
        // This may run after UpdateDocument has returned, which is why the lambda holds its own
        // copy of the path. A failed write is logged and does not change the status returned
        // below.
        M.Error("Borvan_Server : Update : impossible d'ecrire le fichier :", file);
      });
  } else {
    // The stored lines are kept: a count that cannot be read says nothing about them.
    M.Error(aSpec.BadLineCount, Field(fields, 9));
  }

  // Cut from the message as received, not read back from the record.
  const std::string listingLine = SM.ExtractFields(aMsg, 1, aSpec.ListingFieldCount, ';');
  aKind.Grille.PublishUpdate(code, listingLine);
  // Called with the code alone, once the record is written; the pointer is null for quotes and
  // credit notes.
  if (aSimilarity != nullptr) aSimilarity->UpdateSimilarity(code);
  return platform::TStatus::Ok();
}

}  // namespace

TDocumentUpdate::TDocumentUpdate(TDocumentKind aFactures, TDocumentKind aDevis, TDocumentKind aAvoirs,
                                 TSimilarity& aSimilarity)
    : fFactures(aFactures), fDevis(aDevis), fAvoirs(aAvoirs), fSimilarity(aSimilarity) {}

platform::TStatus TDocumentUpdate::UpdateFacture(const std::string& aMsg) {
  TOperationMarker marker("TBorvanServer_Form.UpdateFacture");
  return UpdateDocument(fFactures, kFactureSpec, aMsg, &fSimilarity);
}

platform::TStatus TDocumentUpdate::UpdateDevis(const std::string& aMsg) {
  return UpdateDocument(fDevis, kDevisSpec, aMsg, nullptr);
}

platform::TStatus TDocumentUpdate::UpdateAvoir(const std::string& aMsg) {
  return UpdateDocument(fAvoirs, kAvoirSpec, aMsg, nullptr);
}
