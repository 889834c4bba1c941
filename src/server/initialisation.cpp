#include "server/initialisation.h"

#include "platform/repaint.h"
#include "server/borvan_server_unit.h"

namespace {

// A numbering step's title is shown before the step runs.
void ShowTitle(TBorvanServer_Form& form, std::string_view title) {
  form.Gestion_Memo.Append(title);
  platform::Repaint("Gestion_Memo");
}

}  // namespace

bool RunInitialisationSequence(TBorvanServer_Form& form) {
  if (!form.FirstLoadGrilleFactures() || !form.FirstLoadGrilleDevis() || !form.FirstLoadGrilleAvoirs()) return false;
  form.FirstBuildSimilarityList();
  ShowTitle(form, CONST_TITRE_NUMERO_FACTURE);
  form.Numbering->InitNumeroDeFacture();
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
}
