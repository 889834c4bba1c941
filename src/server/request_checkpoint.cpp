/*
 * Copies the window's listings, look-alike pairs and numbering state before a request runs, and
 * puts them back if it fails. The indexes are not copied but reloaded from disk, so Restore must
 * run while the files hold their earlier content.
 */
#include "server/request_checkpoint.h"

#include "server/borvan_server_unit.h"

TRequestCheckpoint::TRequestCheckpoint(TBorvanServer_Form& aForm) : fForm(aForm) {
  for (TGrille* grille : {&fForm.GrilleFactures, &fForm.GrilleDevis, &fForm.GrilleAvoirs}) grille->Checkpoint();
  fSimilarityList = fForm.Similarity.SimilarityList();
  if (fForm.Numbering) {
    fNumbering = fForm.Numbering->State();
    fHasNumbering = true;
  }
}

bool TRequestCheckpoint::Restore() {
  for (TGrille* grille : {&fForm.GrilleFactures, &fForm.GrilleDevis, &fForm.GrilleAvoirs}) grille->Rollback();
  // The saved list is moved out, so a checkpoint serves for one Restore.
  fForm.Similarity.RestoreList(std::move(fSimilarityList));
  if (fHasNumbering) fForm.Numbering->Restore(fNumbering);
  bool reloaded = true;
  // Reload stands before the && so that every store is reloaded even after one has failed.
  for (TXMLDBManager* store : {fForm.FacturesXMLDBMgr.get(), fForm.DevisXMLDBMgr.get(), fForm.AvoirsXMLDBMgr.get()})
    if (store != nullptr) reloaded = store->Reload() && reloaded;
  return reloaded;
}
