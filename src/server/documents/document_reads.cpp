/*
 * Turns a document code into ';'-joined text from two sources: HeaderText reads header values from
 * the index of the document's kind, and ReadDocumentLignes reads the lines from its line file.
 * Each header method chooses the first value and the field list, and the order of that list is the
 * order of the answer. Credit note headers fill the places of values they do not read, so their
 * texts have as many values as the invoice texts. Nothing is written or kept between calls.
 */
#include "server/documents/document_reads.h"

#include <vector>

#include "common/lxmldbmanager_unit.h"
#include "server/document_files.h"
#include "server/documents/document_records.h"

namespace {

// aFirst, then the values of aFields in the record of aCode, joined by ";".
std::string HeaderText(TXMLDBManager& aStore, const std::string& aPrefix, const std::string& aCode,
                       const std::string& aFirst, std::initializer_list<const char*> aFields) {
  // The code is escaped just as RecordPath does for writing, so both arrive at the same record.
  // For FA00012 an invoice path begins with "factures.facture-code=FA00012.".
  const std::string record = aPrefix + EscapePathValue(aCode) + ".";
  std::string text = aFirst;
  for (const char* field : aFields) {
    // The separator is added even when the value is empty, so later values keep their position: a
    // missing client gives "code;date;;societe;port".
    text += ';';
    text += aStore.Get(record + field, -1);
  }
  return text;
}

// Built once rather than at each read. A prefix ends with "=", so the code follows it directly.
const std::string kFacturePrefix = CONST_FACTURE_RECORDS.RecordPrefix();
const std::string kDevisPrefix = CONST_DEVIS_RECORDS.RecordPrefix();
const std::string kAvoirPrefix = CONST_AVOIR_RECORDS.RecordPrefix();

}  // namespace

platform::TStatus ReadDocumentLignes(platform::TFiles& aFiles, const std::string& aFolder,
                                     const std::string& aCode, std::string& aLignes) {
  std::vector<std::string> lines;
  platform::TStatus read = LoadDocumentLines(aFiles, aFolder, aCode, lines);
  aLignes.clear();
  // Index 0 is the file's header. Lines "a;b;c;d;e" and "f;g;h;i;j" below it come out as ten
  // values in a row; line ends are not marked, so the columns must be counted to find them.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    aLignes += lines[i];
    if (i + 1 < lines.size()) aLignes += ';';
  }
  return read;
}

std::string BuildDocumentLignes(platform::TFiles& aFiles, const std::string& aFolder,
                                const std::string& aCode) {
  std::string text;
  // A file that cannot be read answers as one that has no lines.
  ReadDocumentLignes(aFiles, aFolder, aCode, text).IgnoreFailure();
  return text;
}

TDocumentReads::TDocumentReads(platform::TFiles& aFiles, TXMLDBManager& aFactures, TXMLDBManager& aDevis,
                               TXMLDBManager& aAvoirs)
    : fFiles(aFiles), fFactures(aFactures), fDevis(aDevis), fAvoirs(aAvoirs) {}

std::string TDocumentReads::BuildFactureMetaDatas(const std::string& aFactNum) const {
  TOperationMarker marker("TBorvanServer_Form.BuildFactureMetaDatas");
  return HeaderText(fFactures, kFacturePrefix, aFactNum, aFactNum, {"date", "client", "societe", "port"});
}

std::string TDocumentReads::BuildFactureComptableMetaDatas(const std::string& aFactNum) const {
  TOperationMarker marker("TBorvanServer_Form.BuildFactureComptableMetaDatas");
  // The first value is the code found in the record, not the one asked for, so it is empty when
  // there is no such record.
  const std::string stored = fFactures.Get(kFacturePrefix + EscapePathValue(aFactNum) + ".code", -1);
  return HeaderText(fFactures, kFacturePrefix, aFactNum, stored,
                    {"date", "client", "societe", "montant_ttc"});
}

std::string TDocumentReads::BuildFactureImpressionMetaDatas(const std::string& aFactNum) const {
  TOperationMarker marker("TBorvanServer_Form.BuildFactureImpressionMetaDatas");
  return HeaderText(fFactures, kFacturePrefix, aFactNum, aFactNum,
                    {"date", "client", "societe", "montant_ht", "montant_ttc", "port"});
}

std::string TDocumentReads::BuildDevisMetaDatas(const std::string& aDevisNum) const {
  return HeaderText(fDevis, kDevisPrefix, aDevisNum, aDevisNum, {"date", "client", "societe", "port"});
}

std::string TDocumentReads::BuildDevisImpressionMetaDatas(const std::string& aDevisNum) const {
  TOperationMarker marker("TBorvanServer_Form.BuildDevisImpressionMetaDatas");
  return HeaderText(fDevis, kDevisPrefix, aDevisNum, aDevisNum,
                    {"date", "client", "societe", "montant_ht", "montant_ttc", "port"});
}

std::string TDocumentReads::BuildAvoirMetaDatas(const std::string& aAvoirNum) const {
  // The fixed 0 stands in the port place, which keeps five values as in BuildFactureMetaDatas.
  return HeaderText(fAvoirs, kAvoirPrefix, aAvoirNum, aAvoirNum, {"date", "client", "societe"}) + ";0";
}

std::string TDocumentReads::BuildAvoirImpressionMetaDatas(const std::string& aAvoirNum) const {
  TOperationMarker marker("TBorvanServer_Form.BuildAvoirImpressionMetaDatas");
  // montant_ttc is read twice to fill the montant_ht place as well; with the closing 0 for the
  // port this makes the seven values of the invoice print header.
  return HeaderText(fAvoirs, kAvoirPrefix, aAvoirNum, aAvoirNum,
                    {"date", "client", "societe", "montant_ttc", "montant_ttc"}) +
         ";0";
}

std::string TDocumentReads::BuildFactureLignes(const std::string& aFactNum) const {
  TOperationMarker marker("TBorvanServer_Form.BuildFactureLignes");
  return BuildDocumentLignes(fFiles, CONST_FACTURES_REP, aFactNum);
}

platform::TStatus TDocumentReads::ReadFactureLignes(const std::string& aFactNum, std::string& aLignes) const {
  TOperationMarker marker("TBorvanServer_Form.BuildFactureLignes");
  // The load status is passed on, so a caller can tell a failed read from a document without
  // lines; BuildFactureLignes gives empty text for both.
  return ReadDocumentLignes(fFiles, CONST_FACTURES_REP, aFactNum, aLignes);
}

std::string TDocumentReads::BuildDevisLignes(const std::string& aDevisNum) const {
  return BuildDocumentLignes(fFiles, CONST_DEVIS_REP, aDevisNum);
}

std::string TDocumentReads::BuildAvoirLignes(const std::string& aAvoirNum) const {
  return BuildDocumentLignes(fFiles, CONST_AVOIRS_REP, aAvoirNum);
}
