/*
 * Splits an invoice into several smaller ones, or merges two invoices into a new one, leaving the
 * sources in place. A split makes all its checks first, then shares out lines and port with the
 * helper functions, writes a file and a record for each piece, and announces the pieces once all
 * are stored. A merge joins the two line files under a freshly allocated number and stores only a
 * minimal record, without publishing to the listing. In both, the line file is written before the
 * record.
 */
#include "server/documents/invoice_split_merge.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/lstring_manager_unit.h"
#include "common/ltrace_unit.h"
#include "platform/file_store.h"
#include "platform/locale_format.h"
#include "server/document_files.h"
#include "server/documents/numbering.h"
#include "server/listings/grille.h"
#include "server/similarity/similarity.h"

// Decides how many lines each piece gets; the sizes add up to aNbLines, which ScinderFacture
// relies on when it walks through the lines. When every piece can stay within the short page, the
// lines are divided evenly and the last piece takes the remainder: 10 lines in 3 pieces give 3, 3
// and 4.
std::vector<int> ScinderTaillesDesMorceaux(int aNbLines, int aNbFact) {
  std::vector<int> sizes;
  if (aNbFact < 1) return sizes;
  if (aNbLines <= aNbFact * CONST_NOMBRELIGNESIMPRIMES_SHORT) {
    sizes.assign(aNbFact, aNbLines / aNbFact);
    sizes.back() += aNbLines % aNbFact;
    return sizes;
  }
  // Too many lines for short pages: each piece starts with a full short page, and the rest is
  // dealt out in portions of up to one long page, going round the pieces until none is left. With
  // short size S and long size L, 2S + L + 3 lines in 2 pieces give S + L and S + 3.
  sizes.assign(aNbFact, CONST_NOMBRELIGNESIMPRIMES_SHORT);
  int rest = aNbLines - aNbFact * CONST_NOMBRELIGNESIMPRIMES_SHORT;
  while (rest > 0) {
    for (int i = 0; i < aNbFact && rest > 0; ++i) {
      const int portion = std::min(rest, static_cast<int>(CONST_NOMBRELIGNESIMPRIMES_LONG));
      sizes[i] += portion;
      rest -= portion;
    }
  }
  return sizes;
}

std::vector<int> ScinderPorts(int aPortTotal, int aNbFact) {
  std::vector<int> ports;
  if (aNbFact < 1) return ports;
  ports.assign(aNbFact, aPortTotal / aNbFact);
  // Integer division drops the remainder, so the last piece takes it and the shares add up to the
  // total: 10 over 3 gives 3, 3 and 4.
  ports.back() += aPortTotal % aNbFact;
  return ports;
}

std::string ScinderPieceCode(const std::string& aFactNum, int aPiece) {
  // The piece number is appended without a separator: piece 2 of FA00012 is FA000122.
  return aFactNum + std::to_string(aPiece);
}

TInvoiceSplitMerge::TInvoiceSplitMerge(TDocumentKind aFactures, TNumbering& aNumbering,
                                       TSimilarity& aSimilarity)
    : fFactures(aFactures), fNumbering(aNumbering), fSimilarity(aSimilarity) {}

namespace {

// An amount written the way the split writes its amounts: shortest text, "," mark, at most 2 decimals.
// The sum is rounded to cents first: line totals that cancel out leave a float residue (0,1 + 0,2 -
// 0,3) whose text would be an exponent form that is no amount.
std::string MontantText(double aValue) {
  // An amount of 0.125 becomes 12.5 cents, then 12, and is written as 0,12. If multiplying by 100
  // overflows, the result is not finite and the amount is written unrounded.
  const double cents = std::nearbyint(aValue * 100) / 100;  // halves go to the even neighbour
  return SM.FormatRealString(platform::FloatToText(std::isfinite(cents) ? cents : aValue), ',', 2);
}

}  // namespace

platform::TStatusOr<std::string> TInvoiceSplitMerge::ScinderFacture(const std::string& aMsg) {
  TOperationMarker marker("TBorvanServer_Form.ScinderFacture");
  const std::string factNum = SM.GetField(aMsg, 1, ';');
  const std::string nbFactText = SM.GetField(aMsg, 2, ';');

  if (!SM.IsAFactureNumber(factNum) && !SM.IsAFactureFANumber(factNum)) {
    return platform::TStatus::Failure(
        MessageText("TBorvanServer_Form.ScinderFacture-Mauvaise facture", factNum));
  }
  if (!RecordExists(fFactures, factNum)) {
    return platform::TStatus::Failure(
        MessageText("TBorvanServer_Form.ScinderFacture-Mauvaise facture", factNum));
  }
  // At most three characters are accepted, so std::stoi cannot overflow. Other text counts as 0
  // and is refused by the range test below, with the original text in the message.
  const bool wholeNumber = SM.IsAInteger(nbFactText) && nbFactText.size() <= 3;
  const int nbFact = wholeNumber ? std::stoi(nbFactText) : 0;
  if (nbFact < 2 || nbFact > CONST_SCINDER_MAX_MORCEAUX) {
    return platform::TStatus::Failure(
        MessageText("TBorvanServer_Form.ScinderFacture-Mauvais Nombre de Morceaux", nbFactText));
  }
  std::vector<std::string> lines;
  // A source without a readable line file is refused here, whereas a merge accepts a missing one
  // as having no lines.
  if (!LoadDocumentLines(fFactures.Files, fFactures.Folder, factNum, lines)) {
    return platform::TStatus::Failure(
        MessageText("TBorvanServer_Form.ScinderFacture-Facture n'existe pas : ", factNum));
  }
  // The header goes, so that only real lines are counted and shared out; each piece gets a header
  // of its own.
  if (!lines.empty()) lines.erase(lines.begin());
  const int nbLines = static_cast<int>(std::min<std::size_t>(lines.size(), 1u << 30));
  // Guarantees at least one line per piece: 3 lines in 4 pieces would be sized 0, 0, 0 and 3.
  if (nbLines < nbFact) {
    return platform::TStatus::Failure(MessageText(
        "TBorvanServer_Form.ScinderFacture-facture trop petite pour etre scindee : nb lignes : ", nbLines));
  }

  const std::vector<int> sizes = ScinderTaillesDesMorceaux(nbLines, nbFact);
  std::vector<std::string> pieces;
  // Runs on across the pieces and is not reset, so each source line lands in exactly one piece, in
  // the source's order.
  std::size_t next = 0;
  for (int i = 1; i <= nbFact; ++i) {
    std::vector<std::string> pieceLines{CONST_ENTETE_FICHIER_FACTURE};
    double montantCourant = 0;
    for (int k = 0; k < sizes[i - 1]; ++k) {
      const std::string& line = lines[next++];
      const std::string total = SM.GetField(line, 5, ';');
      // A line with another number of columns, or a total that is not a number, is logged and adds
      // nothing to the amount, but is still copied into the piece.
      if (SM.FieldCount(line, ';') == 5 && SM.IsAReal(total)) {
        montantCourant += SM.MyStrToFloat(total);
      } else {
        M.Error("TBorvanServer_Form.ScinderFacture: pb de format de ligne :", line);
      }
      pieceLines.push_back(line);
    }

    const std::string pieceCode = ScinderPieceCode(factNum, i);
    const std::string path = fFactures.Folder + pieceCode + ".db";
    // Written before the record, so a piece whose file cannot be written gets no record.
    if (!fFactures.Files.ReplaceFileDurably(path, LineFileText(pieceLines)))
      return platform::TStatus::Failure(
          MessageText("TBorvanServer_Form.ScinderFacture: impossible d'ecrire le fichier :", path));

    const int portTotal = SM.MyStrToInt(ReadRecordField(fFactures, factNum, "port"));
    const int port = ScinderPorts(portTotal, nbFact)[i - 1];
    // RecordExists compares this stored value, so a piece needs it to be accepted as a source
    // later.
    PutRecordField(fFactures, pieceCode, "code", pieceCode);
    for (const char* field : {"date", "client", "societe"}) {
      PutRecordField(fFactures, pieceCode, field, ReadRecordField(fFactures, factNum, field));
    }
    PutRecordField(fFactures, pieceCode, "montant_ht", MontantText(montantCourant));
    PutRecordField(fFactures, pieceCode, "port", std::to_string(port));
    // Computed from the stored texts, not from montantCourant, so the total agrees with the
    // rounded amount in the record: lines of 10 and 15.5 with a port of 4 give 25.5 and 29.5.
    const double ttc = SM.MyStrToInt(ReadRecordField(fFactures, pieceCode, "port")) +
                       SM.MyStrToFloat(ReadRecordField(fFactures, pieceCode, "montant_ht"));
    PutRecordField(fFactures, pieceCode, "montant_ttc", MontantText(ttc));
    PutRecordField(fFactures, pieceCode, "poids_estime", ReadRecordField(fFactures, factNum, "poids_estime"));
    pieces.push_back(pieceCode);
  }

  // A separate loop, so that a write failure in any piece returns before a single one is
  // announced. The listing line is read back from the finished record.
  for (const std::string& piece : pieces) {
    const std::string listingLine = RecordListingLine(fFactures, piece, piece);
    fFactures.Grille.PublishNew(listingLine);
    fSimilarity.UpdateSimilarity(piece);
  }
  return SM.StringListToFields(pieces, ';');
}

platform::TStatusOr<std::string> TInvoiceSplitMerge::FusionnerFactures(const std::string& aFacts) {
  const std::string fact1 = SM.GetField(aFacts, 1, ';');
  const std::string fact2 = SM.GetField(aFacts, 2, ';');
  for (const std::string* fact : {&fact1, &fact2}) {
    // A code of the wrong type or without a record answers an empty code, not a failure; failures
    // are kept for files that cannot be read or written.
    if (!SM.CheckType(*fact, TSFACTUREALLTYPESNUMBER) || !RecordExists(fFactures, *fact)) return "";
  }

  std::vector<std::string> file1;
  std::vector<std::string> file2;
  // A missing line file has no lines; one that is there but cannot be read would lose its lines in the
  // merged invoice: refused.
  for (const auto& [fact, file] : {std::pair{&fact1, &file1}, std::pair{&fact2, &file2}}) {
    const platform::TStatus read = LoadDocumentLines(fFactures.Files, fFactures.Folder, *fact, *file);
    const std::optional<std::string> path = DocumentFilePath(fFactures.Folder, *fact);
    if (!read && path && fFactures.Files.EntryExists(*path)) {
      return platform::TStatus::Failure(
          MessageText("TBorvanServer_Form.FusionnerFactures : lecture impossible,", read.Message()));
    }
  }
  // Without the first file's header the second file's first line would be read as a header and lost.
  std::vector<std::string> result =
      file1.empty() ? std::vector<std::string>{CONST_ENTETE_FICHIER_FACTURE} : file1;
  // The second file's header is skipped, and the emptiness test keeps begin() + 1 valid. Files
  // with 3 and 2 lines below their headers give one header and 5 lines.
  if (!file2.empty()) result.insert(result.end(), file2.begin() + 1, file2.end());

  // Allocated only after both sources have been read, so a refused merge uses up no number.
  const std::string newFactNum = fNumbering.CreateNewFactureCode("127.0.0.1");
  std::optional<std::string> path = DocumentFilePath(fFactures.Folder, newFactNum);
  if (newFactNum.empty() || !path) return "";
  // On failure the function returns before the record is put, so the new number gets no record
  // without a file.
  if (!fFactures.Files.ReplaceFileDurably(*path, LineFileText(result)))
    return platform::TStatus::Failure(
        MessageText("TBorvanServer_Form.FusionnerFactures: impossible d'ecrire le fichier :", *path));
  // The record (its code attribute and client) keeps the number from being handed out again before the
  // invoice is completed: the reservation alone ends at the next merge.
  PutRecordField(fFactures, newFactNum, "client", ReadRecordField(fFactures, fact1, "client"));
  return newFactNum;
}
