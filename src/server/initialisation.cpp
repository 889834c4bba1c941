#include "server/initialisation.h"

#include "platform/repaint.h"
#include "server/borvan_server_unit.h"
#include "server/listings/grille_loading.h"

namespace {

// A numbering step's title is shown before the step runs.
void ShowTitle(TBorvanServer_Form& form, std::string_view title) {
  form.Gestion_Memo.Append(title);
  platform::Repaint("Gestion_Memo");
}

}  // namespace

bool RunInitialisationSequence(TBorvanServer_Form& form) {
  if (!FirstLoadGrilleFactures(*form.FacturesXMLDBMgr, form.GrilleFactures, form.Gestion_Memo,
                               form.ProgressBar1) ||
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
