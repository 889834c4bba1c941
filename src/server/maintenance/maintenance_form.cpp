// The main window's consistency check of the stores, run as steps posted to the event loop.
#include <asio/post.hpp>

#include "platform/clock.h"
#include "server/borvan_server_unit.h"
#include "server/maintenance/analyse_bases.h"

void TBorvanServer_Form::AnalyseBases() {
  if (!fAnalyseBases) {
    fAnalyseBases = std::make_unique<TAnalyseBases>(
        *FacturesXMLDBMgr, *DevisXMLDBMgr, *AvoirsXMLDBMgr, Gestion_Memo, ProgressBar1,
        [this](std::function<void()> aStep) { asio::post(fIo, std::move(aStep)); });
  }
  fAnalyseBases->AnalyseBases([this] {
    LastAnalyseBases.fEndedAt = platform::NowText();
    LastAnalyseBases.fProblems = fAnalyseBases->ProblemCount();
  });
}
