#include "server/initialisation.h"

#include <malloc.h>

#include "common/ltrace_unit.h"
#include "platform/repaint.h"
#include "platform/run_beside.h"
#include "server/borvan_server_unit.h"
#include "server/listings/grille_loading.h"
#include "server/startup_side_step.h"

namespace {

// A numbering step's title is shown before the step runs.
void ShowTitle(platform::TTextView& aMemo, std::string_view title) {
  aMemo.Append(title);
  platform::Repaint("Gestion_Memo");
}

// The three listings. The invoice listing, by far the largest, is read here while a second thread
// builds the invoice index's code index (when it was opened without one) and a third reads the quote and
// credit note listings: they share only the reading of the invoice tree, and nothing looks a code up in
// it before the join. The log lines and reports of the quote and credit note listings follow the invoice
// listing's, as when they ran after it; when the invoice listing stops the start, they are dropped.
bool LoadGrilles(TBorvanServer_Form& form) {
  TXMLDBManager& factures = *form.FacturesXMLDBMgr;
  TXMLDBManager::TCodeIndexes index;
  TStartupSideStep others;
  bool facturesLoaded = false;
  bool othersLoaded = false;
  platform::RunBeside(
      [&form, &factures, &index, &others, &othersLoaded] {
        platform::RunBeside(
            [&factures, &index] {
              if (factures.AwaitsCodeIndex()) index = factures.BuildCodeIndex();
            },
            [&form, &others, &othersLoaded] {
              others.Run([&] {
                othersLoaded = FirstLoadGrilleDevis(*form.DevisXMLDBMgr, form.GrilleDevis, others.Memo(),
                                                    others.Progress()) &&
                               FirstLoadGrilleAvoirs(*form.AvoirsXMLDBMgr, form.GrilleAvoirs, others.Memo(),
                                                     others.Progress());
              });
            });
      },
      [&form, &factures, &facturesLoaded] {
        facturesLoaded =
            LoadUsualGrilleFactures(factures, form.GrilleFactures, form.Gestion_Memo, form.ProgressBar1);
      });
  factures.AdoptCodeIndex(std::move(index));
  if (!facturesLoaded &&
      !FirstLoadGrilleFactures(factures, form.GrilleFactures, form.Gestion_Memo, form.ProgressBar1))
    return false;
  others.Deliver(form.Gestion_Memo, &form.ProgressBar1);
  return othersLoaded;
}

// The next free numbers and the reservations kept. They read the listings and the indexes only, as the
// look-alike build does: they are found on a second thread beside it, and their titles and reports
// follow the build's, as when they ran after it. The history's files are read there too, after them
// (the end of the last file: a genesis entry can make it hundreds of MB); true when they could be.
bool BuildSimilarityListAndNumbering(TBorvanServer_Form& form) {
  TStartupSideStep numbering;
  bool historyOpened = false;
  platform::RunBeside(
      [&form, &numbering, &historyOpened] {
        numbering.Run([&form, &numbering, &historyOpened] {
          ShowTitle(numbering.Memo(), CONST_TITRE_NUMERO_FACTURE);
          form.Numbering->InitNumeroDeFacture(form.GrilleFactures);
          ShowTitle(numbering.Memo(), CONST_TITRE_NUMERO_DEVIS);
          form.Numbering->InitNumeroDeDevis();
          ShowTitle(numbering.Memo(), CONST_TITRE_NUMERO_AVOIR);
          form.Numbering->InitNumeroDAvoir();
          form.Numbering->LoadReservations();
          historyOpened = form.History->Open();
        });
      },
      [&form] { form.Similarity.FirstBuildSimilarityList(); });
  numbering.Deliver(form.Gestion_Memo, nullptr);
  return historyOpened;
}

// The history of changes, begun with every document's digests at the first start that has it.
void CreateHistory(TBorvanServer_Form& form) {
  form.History = std::make_unique<TRequestHistory>(
      form.fFiles,
      THistoryStores{form.FacturesXMLDBMgr.get(), form.DevisXMLDBMgr.get(), form.AvoirsXMLDBMgr.get()},
      CONST_RESERVATIONS_FILE);
}

bool CompleteHistory(TBorvanServer_Form& form, bool anOpened) {
  if (anOpened && form.History->Complete()) return true;
  M.Error("Demarrage impossible :", form.History->Error());
  return false;
}

}  // namespace

bool RunInitialisationSequence(TBorvanServer_Form& form) {
  if (!LoadGrilles(form)) return false;
  CreateHistory(form);
  const bool historyOpened = BuildSimilarityListAndNumbering(form);
  // The build's readings (line files of every recent invoice) were freed on the threads that made
  // them, whose heaps keep the pages; given back now, the history's digests and the serving that
  // follow do not add theirs on top.
  malloc_trim(0);
  return CompleteHistory(form, historyOpened);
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
  ServedRequests.Load([this](std::function<void()> aStep) { asio::post(fIo, std::move(aStep)); });
  if (Recall) Recall->StartBuild();
  if (GestionComm) GestionComm->StartReceiving();
  if (OnServing) OnServing();
}
