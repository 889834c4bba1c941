// The main window's statistics and search listings over the invoice listing and index.
#include "server/borvan_server_unit.h"
#include "server/document_files.h"
#include "server/documents/document_reads.h"
#include "server/listings/statistics_listings.h"

// The client address is unused: the listing is only read, and no change queue is opened for the
// caller.
std::string TBorvanServer_Form::BuildGrilleFacturesPourStats(const std::string&) {
  return ::BuildGrilleFacturesPourStats(GrilleFactures);
}

std::string TBorvanServer_Form::BuildGrilleFacturesPourStatsPays(const std::string&) {
  return ::BuildGrilleFacturesPourStatsPays(*FacturesXMLDBMgr, ProgressBar1);
}

// The clock is read once per request, so every invoice's age is measured against the same moment.
std::string TBorvanServer_Form::BuilFacturesPourControleStock() {
  return ::BuilFacturesPourControleStock(GrilleFactures, MaintenantDateTime());
}

// Passing the window's own fRecentInvoiceProducts lets codes loaded for one recall serve the next.
std::string TBorvanServer_Form::BuilGrilleClientsAvecFactureContenantCIP(const std::string& aCip7AndaCip13) {
  return ::BuilGrilleClientsAvecFactureContenantCIP(aCip7AndaCip13, GrilleFactures, fRecentInvoiceProducts,
                                                    MaintenantDateTime());
}
