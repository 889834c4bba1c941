#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/locale_format.h"
#include "server/listings/recent_invoice_products.h"

class TGrille;
class TXMLDBManager;
namespace platform {
class TProgressBar;
}

// Listings derived on request from the invoice listing (and, for the country statistics, from the
// invoice index). Nothing is kept between requests. Every reply is a flat ';' text with no ';' at the end.

// Age limit in whole days of the invoices listed for stock control.
inline constexpr std::int8_t CONST_MAXDAYS_STOCK_PIECES = 30;
// Age limit in whole days of the invoices searched for a batch recall.
inline constexpr std::int8_t CONST_MAXDAYS_RAPPELDELOTS = 90;

// The current local date and time.
platform::TDateTime MaintenantDateTime();
// Whole days between aNow and the date "jj/mm/aaaa" (absolute, partial days dropped). A text that is not
// a date is converted, and reported, as MyStrToDate does: it then counts from the zero date.
int AgeEnJours(std::string_view aDate, platform::TDateTime aNow);

// "GRILLEFACTURESPOURSTATS": code;date of every invoice, in listing order.
std::string BuildGrilleFacturesPourStats(const TGrille& aGrilleFactures);

// "GRILLEFACTURESPOURSTATSPAYS": code;date;client;montant_ttc of every invoice, in index order, from
// the four whole-index lists of those fields (read in one walk). Lists of different lengths are reported once
// and give empty fields.
std::string BuildGrilleFacturesPourStatsPays(TXMLDBManager& aFacturesXMLDBMgr,
                                             platform::TProgressBar& aProgress);

// "LISTEFACTURESPOURCONTROLESTOCK": codes of the invoices at most CONST_MAXDAYS_STOCK_PIECES days old
// whose shipping charge is exactly "0".
std::string BuilFacturesPourControleStock(const TGrille& aGrilleFactures, platform::TDateTime aNow);

// "GRILLECLIENTSAVECFACTURESCONTENANTCIP" with aCip7AndaCip13 = CIP7;CIP13: for each invoice of the last
// CONST_MAXDAYS_RAPPELDELOTS days holding the product (CIP7 used only when 7 characters long, CIP13 only
// when 13), the groups client;invoice;batch of its delivery-note lines that begin with CIP13, or one group
// client;invoice; when none does. Every recent invoice is looked at, so a malformed one is reported even
// when neither code is usable. The products of recent invoices come from aProduits, which keeps them
// while their line files are unchanged and forgets the invoices this request did not look at.
std::string BuilGrilleClientsAvecFactureContenantCIP(platform::TFiles& aFiles,
                                                     const std::string& aCip7AndaCip13,
                                                     const TGrille& aGrilleFactures,
                                                     TRecentInvoiceProducts& aProduits,
                                                     platform::TDateTime aNow);
// The same, reading the line file of every recent invoice (CONST_FACTURES_REP) with aBuildFactureLignes.
std::string BuilGrilleClientsAvecFactureContenantCIP(platform::TFiles& aFiles,
                                                     const std::string& aCip7AndaCip13,
                                                     const TGrille& aGrilleFactures,
                                                     const TFactureLignesReader& aBuildFactureLignes,
                                                     platform::TDateTime aNow);
