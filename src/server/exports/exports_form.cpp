// The main window's export and delivery-note operations.
#include "common/lmystringgrid_unit.h"
#include "server/borvan_server_unit.h"
#include "server/exports/delivery_notes.h"
#include "server/exports/document_exports.h"

// Sorting loads the note into MyTriBL_StringGrid, replacing what it showed, so the grid must exist
// before this call.
std::string TBorvanServer_Form::BuildBonDeLivraisonLignes(const std::string& AFactNum) {
  return ::BuildBonDeLivraisonLignes(AFactNum, *MyTriBL_StringGrid);
}

void TBorvanServer_Form::BonsLivraisonAddLotEtPeremption(const std::string& AMsg) {
  ::BonsLivraisonAddLotEtPeremption(AMsg);
}

// The leading :: selects the free function; without it the name would mean this method and the
// call would recurse without end.
std::string TBorvanServer_Form::FactureToCsv(const std::string& aFact) {
  return ::FactureToCsv(aFact);
}

std::string TBorvanServer_Form::FactureToWinpharmaTxt(const std::string& aFactAndAFournisseur) {
  return ::FactureToWinpharmaTxt(aFactAndAFournisseur);
}

std::string TBorvanServer_Form::DevisToWinpharmaTxt(const std::string& aDevisAndAFournisseur) {
  return ::DevisToWinpharmaTxt(aDevisAndAFournisseur);
}
