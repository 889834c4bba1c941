/*
 * Checks when the recall service gives out its index and how it follows file changes. Work the
 * service posts is kept in fPosted and runs only when a test calls it, so the tests choose the
 * moment of each hand-over and refresh.
 */
#include "server/recall/recall_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "server/recall/recall_test_office.h"
#include "support/data_folder.h"

using namespace recall_test;

namespace {

class RecallServiceTest : public TDataFolderTest {
 protected:
  // Call only once the build is taken, as Index gives null before that. Zero stands for an unknown
  // invoice as well as one without lines.
  std::size_t LinesOf(const std::string& aFactNum) {
    const TRecallIndex* index = fService.Index();
    auto it = index->Invoices().find(aFactNum);
    return it == index->Invoices().end() ? 0 : it->second.size();
  }
  std::size_t LotsOf(const std::string& aNote) {
    const TRecallIndex* index = fService.Index();
    auto it = index->Notes().find(aNote);
    return it == index->Notes().end() ? 0 : it->second.size();
  }

  TRecallOffice fOffice{fFolder};
  // Declared before the service, whose posting function fills it, so it exists for the service's
  // whole life.
  std::vector<std::function<void()>> fPosted;
  TRecallService fService{fFiles,
                          [this](std::function<void()> aWork) { fPosted.push_back(std::move(aWork)); },
                          "./Data/Factures/", "./Data/BonsDeLivraison/"};
};

}  // namespace

TEST_F(RecallServiceTest, NothingIsGivenOutBeforeTheBuildAndTheBuildIsTakenOnTheLoop) {
  EXPECT_EQ(fService.Index(), nullptr);
  fService.StartBuild();
  fService.WaitUntilBuilt();
  ASSERT_NE(fService.Index(), nullptr);
  EXPECT_EQ(fService.Index()->Invoices().size(), 5u);
  EXPECT_EQ(fService.Index()->Notes().size(), 5u);
  // WaitUntilBuilt has already taken the index, so the posted hand-over must change nothing.
  for (auto& work : fPosted) work();  // the build's own hand-over finds it taken
  EXPECT_EQ(LinesOf("FA40002"), 2u);
}

TEST_F(RecallServiceTest, FilesChangedByARequestAreReadAgainAndOthersIgnored) {
  fService.StartBuild();
  // Changed while the index is built: read again once it is taken, whichever version the build saw.
  fOffice.Note("BL40002", {"1;A;L1;01/2030"});
  fService.NoteChangedFiles({"./Data/BonsDeLivraison/BL40002.db"});
  fService.WaitUntilBuilt();
  EXPECT_EQ(LotsOf("BL40002"), 1u);

  fOffice.Invoice("FA40020", 1, "0001", "PHARMACIE", {"1;A;1;1;1", "2;B;1;1;1", "3;C;1;1;1"});
  fFolder.Remove("Data/Factures/FA40001.db");
  fOffice.Note("BL40020", {"1;A;L1;01/2030", "2;B;L2;01/2030"});
  fService.NoteChangedFiles({"./Data/Factures/FA40020.db", "./Data/Factures/FA40001.db",
                             "./Data/BonsDeLivraison/BL40020.db", "./Data/Factures.xml",
                             "./Data/Poubelle/FA40001.db"});
  // Three relevant files in one call share a single refresh, and the call made during the build
  // posted none.
  ASSERT_EQ(fPosted.size(), 2u);  // the build's hand-over, then one refresh for the request
  fPosted.back()();
  EXPECT_EQ(LinesOf("FA40020"), 3u);
  EXPECT_EQ(LinesOf("FA40001"), 0u);
  EXPECT_EQ(LotsOf("BL40020"), 2u);
  // Five at first, plus FA40020, less the removed FA40001.
  EXPECT_EQ(fService.Index()->Invoices().size(), 5u);
}
