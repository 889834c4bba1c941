/*
 * Each method forwards its arguments to Similarity and hands back the result unchanged, so the
 * pair list and the rules for comparing invoices live there, and nothing is checked or stored
 * here.
 */
#include "server/borvan_server_unit.h"

// The window's look-alike invoice operations, over the invoice listing.

double TBorvanServer_Form::ComparePieces(const std::string& Piece1, const std::string& Piece2) {
  return Similarity.ComparePieces(Piece1, Piece2);
}

std::string TBorvanServer_Form::CheckSimilarity(const std::string& aFacture) {
  return Similarity.CheckSimilarity(aFacture);
}

void TBorvanServer_Form::FirstBuildSimilarityList() {
  Similarity.FirstBuildSimilarityList();
}

std::string TBorvanServer_Form::BuildSimilarityList() {
  return Similarity.BuildSimilarityList();
}

void TBorvanServer_Form::UpdateSimilarity(const std::string& aFact) {
  Similarity.UpdateSimilarity(aFact);
}
