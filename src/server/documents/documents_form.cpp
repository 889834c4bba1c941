// The main window's operations on single documents.
#include "server/borvan_server_unit.h"

// Builds the objects that carry out document operations and forwards the form's calls to them.
// CreateDocumentOperations must run before the other methods, which dereference these objects
// without a check, and the index managers and Numbering must exist before it runs. The three kinds
// are locals, but they hold references to the indexes and listings, so those must outlive the
// operations built from them. Reading gets the bare indexes because it publishes nothing.
// Invoices, quotes and credit notes share one object per operation, while splitting and merging
// get the invoice kind alone.
void TBorvanServer_Form::CreateDocumentOperations() {
  TDocumentKind factures = FacturesKind(*FacturesXMLDBMgr, GrilleFactures);
  TDocumentKind devis = DevisKind(*DevisXMLDBMgr, GrilleDevis);
  TDocumentKind avoirs = AvoirsKind(*AvoirsXMLDBMgr, GrilleAvoirs);
  fDocumentReads = std::make_unique<TDocumentReads>(*FacturesXMLDBMgr, *DevisXMLDBMgr, *AvoirsXMLDBMgr);
  fDocumentUpdate = std::make_unique<TDocumentUpdate>(factures, devis, avoirs, Similarity);
  fDocumentDeletion = std::make_unique<TDocumentDeletion>(factures, devis, avoirs, Similarity);
  fDocumentDuplication =
      std::make_unique<TDocumentDuplication>(factures, devis, avoirs, *Numbering, Similarity);
  fInvoiceSplitMerge = std::make_unique<TInvoiceSplitMerge>(factures, *Numbering, Similarity);
}

// Header values come from the index and lines from the line file, through separate calls. A
// document whose record exists but whose file is missing therefore gives a filled header text and
// an empty lines text.
std::string TBorvanServer_Form::BuildDevisMetaDatas(const std::string& aDevisNum) {
  return fDocumentReads->BuildDevisMetaDatas(aDevisNum);
}
std::string TBorvanServer_Form::BuildDevisLignes(const std::string& aDevisNum) {
  return fDocumentReads->BuildDevisLignes(aDevisNum);
}
std::string TBorvanServer_Form::BuildAvoirMetaDatas(const std::string& aAvoirNum) {
  return fDocumentReads->BuildAvoirMetaDatas(aAvoirNum);
}
std::string TBorvanServer_Form::BuildAvoirLignes(const std::string& aAvoirNum) {
  return fDocumentReads->BuildAvoirLignes(aAvoirNum);
}
std::string TBorvanServer_Form::BuildFactureMetaDatas(const std::string& aFactNum) {
  return fDocumentReads->BuildFactureMetaDatas(aFactNum);
}
std::string TBorvanServer_Form::BuildFactureLignes(const std::string& aFactNum) {
  return fDocumentReads->BuildFactureLignes(aFactNum);
}
std::string TBorvanServer_Form::BuildFactureComptableMetaDatas(const std::string& aFactNum) {
  return fDocumentReads->BuildFactureComptableMetaDatas(aFactNum);
}
std::string TBorvanServer_Form::BuildFactureImpressionMetaDatas(const std::string& aFactNum) {
  return fDocumentReads->BuildFactureImpressionMetaDatas(aFactNum);
}
std::string TBorvanServer_Form::BuildDevisImpressionMetaDatas(const std::string& aDevisNum) {
  return fDocumentReads->BuildDevisImpressionMetaDatas(aDevisNum);
}
std::string TBorvanServer_Form::BuildAvoirImpressionMetaDatas(const std::string& aAvoirNum) {
  return fDocumentReads->BuildAvoirImpressionMetaDatas(aAvoirNum);
}
// The search methods look nothing up: the text passed in comes back unchanged whether or not such
// a document exists.
std::string TBorvanServer_Form::RechercheFacture(const std::string& aMsg) {
  return fDocumentReads->RechercheFacture(aMsg);
}
std::string TBorvanServer_Form::RechercheDevis(const std::string& aMsg) {
  return fDocumentReads->RechercheDevis(aMsg);
}
std::string TBorvanServer_Form::RechercheAvoir(const std::string& aMsg) {
  return fDocumentReads->RechercheAvoir(aMsg);
}

// The updates return nothing, so the caller cannot tell a refused message from a stored one;
// refusals are reported through M inside the operation.
void TBorvanServer_Form::UpdateFacture(const std::string& aMsg) {
  fDocumentUpdate->UpdateFacture(aMsg);
}
void TBorvanServer_Form::UpdateDevis(const std::string& aMsg) {
  fDocumentUpdate->UpdateDevis(aMsg);
}
void TBorvanServer_Form::UpdateAvoir(const std::string& aMsg) {
  fDocumentUpdate->UpdateAvoir(aMsg);
}

void TBorvanServer_Form::DeleteFacture(const std::string& aFactNum) {
  fDocumentDeletion->DeleteFacture(aFactNum);
}
void TBorvanServer_Form::DeleteDevis(const std::string& aDevisNum) {
  fDocumentDeletion->DeleteDevis(aDevisNum);
}
void TBorvanServer_Form::DeleteAvoir(const std::string& aAvoirNum) {
  fDocumentDeletion->DeleteAvoir(aAvoirNum);
}

// Copies and conversions between invoices and quotes go through the same object, which was given
// the three kinds and the numbering.
std::string TBorvanServer_Form::DuplicateFacture(const std::string& aFactNum) {
  return fDocumentDuplication->DuplicateFacture(aFactNum);
}
std::string TBorvanServer_Form::DuplicateFA0Facture(const std::string& aFactNum) {
  return fDocumentDuplication->DuplicateFA0Facture(aFactNum);
}
std::string TBorvanServer_Form::DuplicateDevis(const std::string& aDevisNum) {
  return fDocumentDuplication->DuplicateDevis(aDevisNum);
}
std::string TBorvanServer_Form::DuplicateAvoir(const std::string& aAvoirNum) {
  return fDocumentDuplication->DuplicateAvoir(aAvoirNum);
}
std::string TBorvanServer_Form::FactureToDevis(const std::string& aFactNum) {
  return fDocumentDuplication->FactureToDevis(aFactNum);
}
std::string TBorvanServer_Form::DevisToFacture(const std::string& aDevisNum) {
  return fDocumentDuplication->DevisToFacture(aDevisNum);
}

// The message is a code and a number of pieces. For an invoice X that can be split, "X;3" answers
// "X1;X2;X3"; a refused request answers an empty text.
std::string TBorvanServer_Form::ScinderFacture(const std::string& aMsg) {
  return fInvoiceSplitMerge->ScinderFacture(aMsg);
}
// theFacts holds two invoice codes separated by ";". The answer is the code of the merged invoice,
// or empty when either code is refused.
std::string TBorvanServer_Form::FusionnerFactures(const std::string& theFacts) {
  return fInvoiceSplitMerge->FusionnerFactures(theFacts);
}
