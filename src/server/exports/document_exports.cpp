/*
 * Each export starts its text, has AppendArticles add the pairs found in the document's line file,
 * then hands the whole to MonTrim. The two WinPharma exports first split their argument into code
 * and supplier and put both at the head, while the CSV export has no head. Invoices and quotes
 * differ by the folder read and the number shapes accepted. Nothing is kept between calls.
 */
#include "server/exports/document_exports.h"

#include <vector>

#include "common/lstring_manager_unit.h"
#include "common/ltrace_unit.h"
#include "platform/text_file.h"
#include "server/document_files.h"

namespace {

// Appends "code;quantite;" for every line after the header of the document's line file.
void AppendArticles(platform::TFiles& aFiles, const std::string& aFolder, const std::string& aCode,
                    std::string& Result) {
  // Both early returns leave Result as the caller began it, so a WinPharma export without lines
  // still gives its head.
  const auto path = DocumentFilePath(aFolder, aCode);
  if (!path) return;
  std::vector<std::string> lines;
  if (!platform::LoadLines(aFiles, *path, lines)) return;
  // Index 0 is the header, so an empty file or a header alone adds nothing. Fields count from 1: a
  // line "A12;x;3" adds "A12;3;".
  for (std::size_t i = 1; i < lines.size(); ++i) {
    Result += SM.GetField(lines[i], 1, ';');
    Result += ';';
    Result += SM.GetField(lines[i], 3, ';');
    Result += ';';
  }
}

bool IsAFactureCode(const std::string& aCode) {
  return SM.IsAFactureNumber(aCode) || SM.IsAFactureFANumber(aCode);
}

bool IsADevisCode(const std::string& aCode) {
  return SM.IsADevisNumber(aCode) || SM.IsADevisDENumber(aCode);
}

}  // namespace

std::string FactureToCsv(platform::TFiles& aFiles, const std::string& aFact) {
  std::string Result;
  if (!IsAFactureCode(aFact)) M.Warning("TBorvanServer_Form.FactureToCsv : mauvais nom de facture", aFact);
  AppendArticles(aFiles, CONST_FACTURES_REP, aFact, Result);
  // AppendArticles puts a ';' after each quantity, so the text reaches this point with one too
  // many at its end.
  return SM.MonTrim(Result, ';');
}

std::string FactureToWinpharmaTxt(platform::TFiles& aFiles, const std::string& aFactAndAFournisseur) {
  const std::string code = SM.GetField(aFactAndAFournisseur, 1, ';');
  // Only the second field is taken: a supplier name that holds a ';' is cut there.
  const std::string fournisseur = SM.GetField(aFactAndAFournisseur, 2, ';');
  std::string Result = code + ";" + fournisseur + ";";
  if (!IsAFactureCode(code)) {
    M.Warning("TBorvanServer_Form.FactureToWinpharmaTxt : mauvais nom de facture", code);
  }
  AppendArticles(aFiles, CONST_FACTURES_REP, code, Result);
  return SM.MonTrim(Result, ';');
}

std::string DevisToWinpharmaTxt(platform::TFiles& aFiles, const std::string& aDevisAndAFournisseur) {
  const std::string code = SM.GetField(aDevisAndAFournisseur, 1, ';');
  const std::string fournisseur = SM.GetField(aDevisAndAFournisseur, 2, ';');
  std::string Result = code + ";" + fournisseur + ";";
  if (!IsADevisCode(code)) M.Warning("TBorvanServer_Form.DevisToWinpharmaTxt : mauvais nom de devis", code);
  // The quote folder goes with the quote check above; the line format read is the same as for
  // invoices.
  AppendArticles(aFiles, CONST_DEVIS_REP, code, Result);
  return SM.MonTrim(Result, ';');
}

std::string TestExportWinpharma(platform::TFiles& aFiles) {
  std::string exported = FactureToWinpharmaTxt(aFiles, CONST_TEST_EXPORT_WINPHARMA);
  M.Mess(exported);
  return exported;
}
