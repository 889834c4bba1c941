#pragma once
// Storing a whole document (header and lines) sent by a client: the record in the kind's index, the line
// file, the listing line and every client's change queue, and for invoices their look-alike pairs.
#include <string>

#include "platform/status.h"
#include "server/documents/document_records.h"

class TSimilarity;

// Largest line count an update request may announce; a larger count is refused like a count that is not
// a number, so that a forged count cannot make the server build an endless line file.
inline constexpr int CONST_MAX_LIGNES_DOCUMENT = 100000;

class TDocumentUpdate {
 public:
  TDocumentUpdate(TDocumentKind aFactures, TDocumentKind aDevis, TDocumentKind aAvoirs,
                  TSimilarity& aSimilarity);

  // Message: the header fields (8 for invoices and quotes, 5 used of them for credit notes), the line
  // count, then five fields per line. A rejected header value stores nothing: the failure names the
  // field and the value.
  platform::TStatus UpdateFacture(const std::string& aMsg);  // "UPDATEFACTURE"
  platform::TStatus UpdateDevis(const std::string& aMsg);    // "UPDATEDEVIS"
  platform::TStatus UpdateAvoir(const std::string& aMsg);    // "UPDATEAVOIR"

 private:
  TDocumentKind fFactures;
  TDocumentKind fDevis;
  TDocumentKind fAvoirs;
  TSimilarity& fSimilarity;
};
