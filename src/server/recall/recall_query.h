#pragma once
// A recall over the whole history: every invoice line and delivery-note lot line of a product (and
// lot), whatever its date, grouped by client, with totals per lot.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/recall/recall_index.h"

// The header of an invoice as the listing has it.
struct TInvoiceHeader {
  std::string fDate;  // "dd/mm/yyyy"
  std::string fClient;
  std::string fSociete;
};
// The header of an invoice code, or nothing for an invoice no longer listed (deleted).
using TInvoiceHeaderLookup = std::function<std::optional<TInvoiceHeader>(const std::string& aFactNum)>;

// What to recall: a product code (7 or 13 digits, or any other code) and/or a lot; at least one.
struct TRecallRequest {
  std::string fCip;
  std::string fLot;
};

// One delivery of the product: an invoice's quantity of it and one lot it was delivered from. An
// invoice line without any lot recorded gives one row with an empty lot; a lot line whose invoice has
// no line of the product (or no longer exists) gives a row without quantity.
struct TRecallRow {
  std::string fFacture;
  std::string fBonDeLivraison;
  std::string fDate;
  std::string fCode;
  std::string fDesignation;
  std::optional<long long> fQuantite;
  std::string fLot;
  std::string fPeremption;
  int fLotsOfLine =
      0;  // lots the note names for this product on this invoice (the quantity is theirs together)
};

struct TRecallClient {
  std::string fClient;  // empty for deliveries whose invoice is no longer listed
  std::string fSociete;
  std::vector<TRecallRow> fRows;  // by invoice date, then invoice code
};

struct TRecallLotTotal {
  std::string fLot;
  std::vector<std::string> fPeremptions;  // each expiry text seen, in order of first sight
  int fClients = 0;
  int fFactures = 0;
  long long fQuantite = 0;               // quantities of invoice lines delivered from this lot alone
  long long fQuantiteLotsMultiples = 0;  // quantities of lines delivered from this lot and others
};

struct TRecallResult {
  std::string fCip;
  std::optional<std::string> fCip7;
  std::optional<std::string> fCip13;
  std::string fLot;
  std::vector<TRecallClient> fClients;  // by client code
  std::vector<TRecallLotTotal> fLots;   // by lot
  std::size_t fRows = 0;
};

TRecallResult FindRecall(const TRecallIndex& anIndex, const TRecallRequest& aRequest,
                         const TInvoiceHeaderLookup& aHeaderOf);

// Column names of the CSV, then one line per row; ';' separated, fields quoted when they hold ';',
// '"' or a line break.
std::string RecallCsv(const TRecallResult& aResult);
