#pragma once
// Making new invoices out of existing ones. A split cuts one invoice into 2 to 20 pieces sized by printed
// pages, sharing its header and dividing its lines, amounts and shipping charge; a merge puts the lines
// of two invoices into one new invoice whose other header fields come from a later update.
#include <string>
#include <vector>

#include "server/documents/document_records.h"

class TNumbering;
class TSimilarity;

inline constexpr int CONST_SCINDER_MAX_MORCEAUX = 20;
inline constexpr int CONST_NOMBRELIGNESIMPRIMES_SHORT = 27;  // lines printed on a first page
inline constexpr int CONST_NOMBRELIGNESIMPRIMES_LONG = 33;   // lines printed on each following page

// Lines of each piece (1 <= aNbFact <= aNbLines): an even share, the rest to the last piece, while every
// piece fits on a first page; beyond that each piece fills a first page and the rest is handed out a
// following page at a time, piece after piece.
std::vector<int> ScinderTaillesDesMorceaux(int aNbLines, int aNbFact);
// Shipping charge of each piece: an even share, the remainder to the last piece.
std::vector<int> ScinderPorts(int aPortTotal, int aNbFact);
// Code of piece aPiece (from 1) of the invoice aFactNum: the code followed by the number.
std::string ScinderPieceCode(const std::string& aFactNum, int aPiece);

class TInvoiceSplitMerge {
 public:
  TInvoiceSplitMerge(TDocumentKind aFactures, TNumbering& aNumbering, TSimilarity& aSimilarity);

  // "SCINDERFACTURE", message "code;number of pieces". Answers the piece codes joined by ";", or the failure
  // (nothing written) when the invoice or the count is refused or a piece's line file cannot be written.
  platform::TStatusOr<std::string> ScinderFacture(const std::string& aMsg);
  // "FUSIONNERFACTURE", message "first code;second code". The new invoice gets both line files and a record
  // holding the first invoice's client and its own code. Answers the new code, or empty when either code is
  // not a stored invoice (nothing reported, nothing written); the failure when a line file that is there
  // cannot be read, or the new one cannot be written.
  platform::TStatusOr<std::string> FusionnerFactures(const std::string& aFacts);

 private:
  TDocumentKind fFactures;
  TNumbering& fNumbering;
  TSimilarity& fSimilarity;
};
