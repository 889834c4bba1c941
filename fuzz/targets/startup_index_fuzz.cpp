// An invoice index of any content met at start-up: loading it, the first load of the listing, the
// look-alike list built over that listing and the search of the first free invoice number.
#include <memory>
#include <string>

#include "common/lxmldbmanager_unit.h"
#include "fuzz_support.h"
#include "platform/progress_bar.h"
#include "platform/text_view.h"
#include "server/documents/numbering.h"
#include "server/listings/grille_loading.h"
#include "server/similarity/similarity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::PrepareProcess();
  fuzz_support::WriteFile("Data/Factures.xml", fuzz_support::Text(data, size));
  std::unique_ptr<TXMLDBManager> store =
      TXMLDBManager::Create(fuzz_support::FuzzFiles(), "./Data/Factures.xml");
  if (store) {
    platform::TTextView memo;
    platform::TProgressBar progress;
    TRequestCheckpoint checkpoint;
    TGrille factures{checkpoint}, devis{checkpoint}, avoirs{checkpoint};
    if (FirstLoadGrilleFactures(*store, factures, memo, progress)) {
      TSimilarity similarity(fuzz_support::FuzzFiles(), checkpoint, factures);
      similarity.FirstBuildSimilarityList();
    }
    FirstLoadGrilleDevis(*store, devis, memo, progress);
    FirstLoadGrilleAvoirs(*store, avoirs, memo, progress);
    TNumbering numbering(fuzz_support::FuzzFiles(), checkpoint, *store, *store, *store);
    numbering.InitNumeroDeFacture();
    numbering.InitNumeroDeDevis();
    numbering.InitNumeroDAvoir();
  }
  fuzz_support::ForgetNotices();
  return 0;
}
