#pragma once
// New documents made from existing ones: a copy of the same kind, the FA0 counterpart of an invoice, a
// quote from an invoice and an invoice from a quote. The source is left unchanged; the new document gets
// the source's record values (today's date for conversions), a copy of its line file, and is announced
// to the listing and the clients' change queues. Each operation answers the new code.
#include <string>

#include "server/documents/document_records.h"

class TNumbering;
class TSimilarity;

class TDocumentDuplication {
 public:
  TDocumentDuplication(TDocumentKind aFactures, TDocumentKind aDevis, TDocumentKind aAvoirs,
                       TNumbering& aNumbering, TSimilarity& aSimilarity);

  std::string DuplicateFacture(const std::string& aFactNum);  // "DUPLICATEFACTURE"
  // "DUPLICATEFA0FACTURE". The failure, and nothing written, when the source is not an "FA" + five
  // digits invoice.
  platform::TStatusOr<std::string> DuplicateFA0Facture(const std::string& aFactNum);
  std::string DuplicateDevis(const std::string& aDevisNum);  // "DUPLICATEDEVIS"
  std::string DuplicateAvoir(const std::string& aAvoirNum);  // "DUPLICATEAVOIR"
  std::string FactureToDevis(const std::string& aFactNum);   // "FACTURETODEVIS"
  // "DEVISTOFACTURE". The failure, and nothing written or allocated, when the source is not a quote code.
  platform::TStatusOr<std::string> DevisToFacture(const std::string& aDevisNum);

 private:
  TDocumentKind fFactures;
  TDocumentKind fDevis;
  TDocumentKind fAvoirs;
  TNumbering& fNumbering;
  TSimilarity& fSimilarity;
};
