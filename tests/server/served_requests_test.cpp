// The history of the requests served: searched in memory, paged newest first, written to its files and
// read back after a restart, the files turned over.
#include "server/served_requests.h"

#include <gtest/gtest.h>

#include "platform/file_store.h"
#include "support/data_folder.h"

namespace {

// Tests drive a TServedRequests over the fixture's fFiles, with Search and Count to look at the
// result and Flush wherever the files matter. A restart is played by building another history on
// the same fFiles, so what it finds after Load came through the files. Messages reduces a page to
// its texts, in page order, so a whole page is compared at once. The log is also reached directly
// by relative path, which needs the data folder to be the current directory.
class ServedRequestsTest : public TDataFolderTest {
 protected:
  // The texts are copied out of the entries the page points to, so the result depends on neither
  // the page nor the history afterwards.
  static std::vector<std::string> Messages(const TServedRequests::TPage& aPage) {
    std::vector<std::string> messages;
    for (const TServedRequest* entry : aPage.fEntries) messages.push_back(entry->fMessage);
    return messages;
  }
};

TEST_F(ServedRequestsTest, FiltersAndPagesNewestFirst) {
  TServedRequests history{fFiles};
  history.Load();
  const struct {
    const char* fAddress;
    const char* fId;
    const char* fMessage;
  } requests[] = {{"192.168.1.10", "INFOFACTURE", "FA1"},
                  {"192.168.1.11", "INFOFACTURE", "FA2"},
                  {"192.168.1.10", "UPDATEFACTURE", "fa3;PHARMACIE"},
                  {"192.168.1.100", "INFODEVIS", "DE4"},
                  {"192.168.1.10", "INFOFACTURE", "FA5\tavec\ttabulations\r\n"}};
  // Tab, carriage return and line feed each come back as one space, so the last message is
  // expected with two spaces at its end.
  for (const auto& r : requests)
    history.Record(r.fAddress, r.fId, r.fMessage, "ok", "01/01/2027 10:00:00", 0.5);

  // An empty filter field restricts nothing, and the fields given must all match. The address is
  // compared whole, while the text may sit anywhere in the id or the message.
  const struct {
    TServedRequestFilter fFilter;
    std::vector<std::string> fExpected;
  } cases[] = {
      {{}, {"FA5 avec tabulations  ", "DE4", "fa3;PHARMACIE", "FA2", "FA1"}},
      {{"", "", "192.168.1.10"}, {"FA5 avec tabulations  ", "fa3;PHARMACIE", "FA1"}},  // not .100
      {{"", "infofacture", ""}, {"FA5 avec tabulations  ", "FA2", "FA1"}},             // the id, any case
      // A text, any case, in the id (INFOFACTURE) or the message.
      {{"fa", "", ""}, {"FA5 avec tabulations  ", "fa3;PHARMACIE", "FA2", "FA1"}},
      {{"DE4", "", ""}, {"DE4"}},
      {{"pharmacie", "UPDATEFACTURE", "192.168.1.10"}, {"fa3;PHARMACIE"}},
      {{"rien", "", ""}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Messages(history.Search(c.fFilter, 0, 10)), c.fExpected)
        << c.fFilter.fText << c.fFilter.fId << c.fFilter.fAddress;
  }

  // Pages follow each other without overlap.
  const TServedRequests::TPage first = history.Search({}, 0, 2);
  // A second argument of 0 starts at the newest entry; after that, each page's fNextBefore is
  // handed to the next search. Five entries by twos give 2, 2 and 1.
  EXPECT_EQ(Messages(first), (std::vector<std::string>{"FA5 avec tabulations  ", "DE4"}));
  const TServedRequests::TPage second = history.Search({}, first.fNextBefore, 2);
  EXPECT_EQ(Messages(second), (std::vector<std::string>{"fa3;PHARMACIE", "FA2"}));
  const TServedRequests::TPage last = history.Search({}, second.fNextBefore, 2);
  EXPECT_EQ(Messages(last), std::vector<std::string>{"FA1"});
  // A caller must stop on 0: passed back to Search, it would start again from the newest page.
  EXPECT_EQ(last.fNextBefore, 0u) << "nothing older";
}

TEST_F(ServedRequestsTest, ARestartFindsTheEntriesAgainAfterThoseRecordedBeforeTheFilesWereRead) {
  {
    TServedRequests history{fFiles};
    history.Load();
    // The last argument sets the entry's time, so that an exact value can be compared after the
    // restart.
    history.Record("10.0.0.1", "INFOFACTURE", "FA1", "FA1;...", "01/01/2027 10:00:00", 1.25, 1800000000);
    history.Record("10.0.0.2", "INFODEVIS", "DE2", "", "01/01/2027 10:00:01", 0.5, 1800000001);
    ASSERT_TRUE(history.Flush());
  }
  TServedRequests restarted{fFiles};
  restarted.Record("10.0.0.3", "test", "", "ok", "01/01/2027 11:00:00",
                   0.1);  // served before the files are read
  std::vector<std::function<void()>> steps;
  restarted.Load([&](std::function<void()> aStep) { steps.push_back(std::move(aStep)); });
  EXPECT_FALSE(restarted.Loaded()) << "one file per step";
  // A step may queue the next one, so it is moved out and popped before it runs; a push_back
  // during the call could otherwise move the function being executed.
  while (!steps.empty()) {
    auto step = std::move(steps.back());
    steps.pop_back();
    step();
  }
  ASSERT_TRUE(restarted.Loaded());
  const TServedRequests::TPage page = restarted.Search({}, 0, 10);
  ASSERT_EQ(page.fEntries.size(), 3u);
  EXPECT_EQ(page.fEntries[0]->fAddress, "10.0.0.3");
  // The two entries read from the files come before the one already in memory, which therefore
  // ends up as number 3 and still first on the page.
  EXPECT_EQ(page.fEntries[0]->fNumber, 3u);
  EXPECT_EQ(page.fEntries[2]->fReply, "FA1;...");
  EXPECT_EQ(page.fEntries[2]->fTime, 1800000000);
  EXPECT_DOUBLE_EQ(page.fEntries[2]->fMilliseconds, 1.25);
  ASSERT_TRUE(restarted.Flush());
  TServedRequests again{fFiles};
  again.Load();
  EXPECT_EQ(again.Count(), 3u) << "the entry served before the files were read is written too";
}

// A crash in the middle of an append leaves a line without its end: neither it nor the next entry, which
// used to be appended onto it, is lost or misread.
TEST_F(ServedRequestsTest, AnAppendCutByACrashCostsNoOtherEntry) {
  {
    TServedRequests history{fFiles};
    history.Load();
    history.Record("10.0.0.1", "INFOFACTURE", "FA1", "FA1;...", "01/01/2027 10:00:00", 1.25, 1800000000);
    ASSERT_TRUE(history.Flush());
  }
  const std::string whole =
      platform::RealFileSystem().ReadWholeFile("./Data/Requetes/requetes.log").value_or("");
  // Half of what the first entry left in the file is added again without a line end, as an
  // interrupted write would leave it.
  ASSERT_TRUE(platform::RealFileSystem().AppendFile("./Data/Requetes/requetes.log",
                                                    whole.substr(0, whole.size() / 2), false));
  {
    TServedRequests restarted{fFiles};
    restarted.Load();
    // The cut copy is not counted as an entry.
    EXPECT_EQ(restarted.Count(), 1u);
    restarted.Record("10.0.0.2", "INFODEVIS", "DE2", "DE2;...", "01/01/2027 10:00:01", 0.5, 1800000001);
    ASSERT_TRUE(restarted.Flush());
  }
  TServedRequests again{fFiles};
  again.Load();
  const TServedRequests::TPage page = again.Search({}, 0, 10);
  ASSERT_EQ(page.fEntries.size(), 2u);
  EXPECT_EQ(page.fEntries[0]->fMessage, "DE2");
  EXPECT_EQ(page.fEntries[0]->fReply, "DE2;...");
  // Reply and duration are checked as well as the message, since a line joined to the cut one
  // would shift its fields.
  EXPECT_DOUBLE_EQ(page.fEntries[0]->fMilliseconds, 0.5);
  EXPECT_EQ(page.fEntries[1]->fMessage, "FA1");
}

TEST_F(ServedRequestsTest, FilesTurnOverAndTheirCountIsBounded) {
  TServedRequests history{fFiles};
  history.Load();
  const std::size_t perFile = TServedRequests::CONST_ENTRIES_PER_FILE;
  // Ten entries more than the kept files can hold, so the oldest must be dropped.
  for (std::size_t i = 0; i < perFile * TServedRequests::CONST_FILES_KEPT + 10; ++i) {
    history.Record("10.0.0.1", "INFOFACTURE", "FA" + std::to_string(i), "", "01/01/2027 10:00:00", 0.1);
    if (i % 1000 == 999) {
      ASSERT_TRUE(history.Flush());
    }
  }
  ASSERT_TRUE(history.Flush());
  EXPECT_TRUE(platform::RealFileSystem().FileExists("./Data/Requetes/requetes.log.2"));
  EXPECT_FALSE(platform::RealFileSystem().FileExists("./Data/Requetes/requetes.log.3"));
  // In memory the bound is exact; after a restart the count may exceed it, as the check below
  // allows.
  EXPECT_EQ(history.Count(), TServedRequests::CONST_MAX_ENTRIES);
  TServedRequests restarted{fFiles};
  restarted.Load();
  EXPECT_GE(restarted.Count(), TServedRequests::CONST_MAX_ENTRIES)
      << "a restart keeps at least the bound's worth";
  // The last index recorded is perFile * CONST_FILES_KEPT + 9; the 3 written here has to follow
  // that constant if it changes.
  EXPECT_EQ(restarted.Search({}, 0, 1).fEntries.at(0)->fMessage, "FA" + std::to_string(perFile * 3 + 9));
}

}  // namespace
