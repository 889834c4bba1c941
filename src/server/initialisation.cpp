#include "server/initialisation.h"

#include "platform/repaint.h"
#include "platform/run_beside.h"
#include "server/borvan_server_unit.h"
#include "server/listings/grille_loading.h"

namespace {

// The invoice listing, read while a second thread builds the invoice index's code index when the index
// was opened without it: both only read the tree, and nothing looks a code up before the join.
bool LoadGrilleFactures(TBorvanServer_Form& form) {
  TXMLDBManager& store = *form.FacturesXMLDBMgr;
  bool loaded = false;
  if (store.AwaitsCodeIndex()) {
    TXMLDBManager::TCodeIndexes index;
    platform::RunBeside([&store, &index] { index = store.BuildCodeIndex(); },
                        [&form, &store, &loaded] {
                          loaded = LoadUsualGrilleFactures(store, form.GrilleFactures, form.Gestion_Memo,
                                                           form.ProgressBar1);
                        });
    store.AdoptCodeIndex(std::move(index));
  }
  return loaded || FirstLoadGrilleFactures(store, form.GrilleFactures, form.Gestion_Memo, form.ProgressBar1);
}

// A numbering step's title is shown before the step runs.
void ShowTitle(TBorvanServer_Form& form, std::string_view title) {
  form.Gestion_Memo.Append(title);
  platform::Repaint("Gestion_Memo");
}

}  // namespace

bool RunInitialisationSequence(TBorvanServer_Form& form) {
  if (!LoadGrilleFactures(form) ||
      !FirstLoadGrilleDevis(*form.DevisXMLDBMgr, form.GrilleDevis, form.Gestion_Memo, form.ProgressBar1) ||
      !FirstLoadGrilleAvoirs(*form.AvoirsXMLDBMgr, form.GrilleAvoirs, form.Gestion_Memo, form.ProgressBar1))
    return false;
  form.Similarity.FirstBuildSimilarityList();
  ShowTitle(form, CONST_TITRE_NUMERO_FACTURE);
  form.Numbering->InitNumeroDeFacture(form.GrilleFactures);
  ShowTitle(form, CONST_TITRE_NUMERO_DEVIS);
  form.Numbering->InitNumeroDeDevis();
  ShowTitle(form, CONST_TITRE_NUMERO_AVOIR);
  form.Numbering->InitNumeroDAvoir();
  form.Numbering->LoadReservations();
  return true;
}

void TBorvanServer_Form::Initialisation_TimerTimer() {
  if (!fInitialisationTimerEnabled) return;
  fInitialisationTimerEnabled = false;
  Initialisation_Timer.cancel();
  platform::Repaint("BorvanServer_Form");
  if (!RunInitialisationSequence(*this)) {
    Close(1);
    return;
  }
  fInitialised = true;
  if (GestionComm) GestionComm->StartReceiving();
  if (OnServing) OnServing();
}
