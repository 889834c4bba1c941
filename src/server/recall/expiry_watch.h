#pragma once
// The expiry watch: the lots delivered lately whose expiry is near (or past), by product and client,
// and apart the expiry texts that are not dates.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locale_format.h"
#include "server/recall/recall_query.h"

// Deliveries this many days old at most are watched (twelve months).
inline constexpr int CONST_JOURS_LIVRAISONS_SURVEILLEES = 365;
// Expiries within this many days are listed unless the operator asks for another span.
inline constexpr int CONST_JOURS_PEREMPTION_PAR_DEFAUT = 90;

// The last day a lot may be used, from the expiry texts clients send: "dd/mm/yyyy", "mm/yyyy" or
// "mm/yy" (to the month's end), "yyyy-mm-dd", "yyyy-mm"; nothing for any other text.
std::optional<platform::TDateTime> ExpiryDate(std::string_view anExpiry);

// One lot of a product delivered to one client.
struct TExpiryRow {
  std::string fCode;
  std::string fDesignation;
  std::string fLot;
  std::string fPeremption;
  std::optional<int>
      fJoursRestants;  // days from today to the expiry (negative: expired); none for a non-date
  std::string fClient;
  std::string fSociete;
  std::vector<std::string> fFactures;  // the invoices that delivered it, by date
  std::string fDerniereLivraison;      // date of the last of them
};

struct TExpiryProduct {
  std::string fCode;
  std::string fDesignation;
  std::vector<TExpiryRow> fRows;  // by expiry, then client
};

struct TExpiryWatch {
  std::string fAujourdhui;  // "dd/mm/yyyy"
  std::string fLimite;      // the last expiry date listed
  int fJours = 0;
  std::vector<TExpiryProduct> fProduits;  // by first expiry, then code
  std::vector<TExpiryRow> fNonDates;      // by product code, then client
};

// The lots delivered by invoices dated within CONST_JOURS_LIVRAISONS_SURVEILLEES days before aToday
// whose expiry is at most aJours days after aToday (past ones included).
TExpiryWatch FindExpiries(const TRecallIndex& anIndex, const TInvoiceHeaderLookup& aHeaderOf,
                          platform::TDateTime aToday, int aJours);
