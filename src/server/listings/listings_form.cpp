/*
 * Forwards the main window's listing members to free functions of the same names, giving each the
 * TGrille of its own document kind. Building and updating also pass the client's address, which
 * selects the change queue; first loading passes the store, memo and progress bar instead.
 */
#include "server/borvan_server_unit.h"
#include "server/listings/grille_loading.h"
#include "server/listings/grille_requests.h"

// The window's listing operations: each works on the kind's listing and change queues.

std::string TBorvanServer_Form::BuildGrilleFactures(const std::string& theSrcIP) {
  // Without the leading ::, the name would find this member first and the two-argument call would
  // not compile.
  return ::BuildGrilleFactures(GrilleFactures, theSrcIP);
}

std::string TBorvanServer_Form::BuildGrilleDevis(const std::string& theSrcIP) {
  return ::BuildGrilleDevis(GrilleDevis, theSrcIP);
}

std::string TBorvanServer_Form::BuildGrilleAvoirs(const std::string& theSrcIP) {
  return ::BuildGrilleAvoirs(GrilleAvoirs, theSrcIP);
}

std::string TBorvanServer_Form::UpdateGrilleFactures(const std::string& theSrcIP) {
  return ::UpdateGrilleFactures(GrilleFactures, theSrcIP);
}

std::string TBorvanServer_Form::UpdateGrilleDevis(const std::string& theSrcIP) {
  return ::UpdateGrilleDevis(GrilleDevis, theSrcIP);
}

std::string TBorvanServer_Form::UpdateGrilleAvoirs(const std::string& theSrcIP) {
  return ::UpdateGrilleAvoirs(GrilleAvoirs, theSrcIP);
}

// The store is dereferenced here, so its pointer must be set before this call.
bool TBorvanServer_Form::FirstLoadGrilleFactures() {
  return ::FirstLoadGrilleFactures(*FacturesXMLDBMgr, GrilleFactures, Gestion_Memo, ProgressBar1);
}

bool TBorvanServer_Form::FirstLoadGrilleDevis() {
  return ::FirstLoadGrilleDevis(*DevisXMLDBMgr, GrilleDevis, Gestion_Memo, ProgressBar1);
}

bool TBorvanServer_Form::FirstLoadGrilleAvoirs() {
  return ::FirstLoadGrilleAvoirs(*AvoirsXMLDBMgr, GrilleAvoirs, Gestion_Memo, ProgressBar1);
}
