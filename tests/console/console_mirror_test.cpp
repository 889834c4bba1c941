// What the console's pages receive of the window: nothing while no page is open, changes gathered into
// one event per kind and flush, and only what changed.
#include "console/console_mirror.h"

#include <gtest/gtest.h>

#include "console/console_journal.h"
#include "platform/operator_notices.h"
#include "support/window_fixture.h"

namespace {

using nlohmann::json;

class ConsoleMirrorTest : public TWindowTest {
 protected:
  // Reads back from the journal what the mirror published after the given number, as pairs of
  // event name and parsed data. When the journal has no answer the list is empty, so the size
  // checks of the tests fail on it.
  std::vector<std::pair<std::string, json>> Events(std::uint64_t anAfter = 0) {
    std::vector<std::pair<std::string, json>> events;
    auto kept = fJournal.AfterNumber(anAfter);
    if (kept)
      for (const TConsoleEvent* event : *kept) events.emplace_back(event->fName, json::parse(event->fData));
    return events;
  }

  // The journal and the counter come before fMirror because its constructor uses them, and members
  // are built in the order of their declaration.
  TConsoleJournal fJournal{"r"};
  int fScheduled = 0;
  // The callback only counts the requests for a flush. Nothing is flushed behind the test's back:
  // it calls Flush() itself when the batch is complete.
  TConsoleMirror fMirror{fJournal, fForm, nullptr, [this] { ++fScheduled; }};
};

TEST_F(ConsoleMirrorTest, NothingIsRecordedOrScheduledWhileNoPageIsOpen) {
  for (int i = 0; i < 50; ++i) fForm.Gestion_Memo.Append("ligne " + std::to_string(i));
  fForm.ProgressBar1.SetPosition(40);
  platform::OperatorNotices().Add("ERROR", "disque plein");
  fMirror.Touch();
  fMirror.Flush();
  EXPECT_EQ(fScheduled, 0);
  EXPECT_EQ(fJournal.LastNumber(), 0u);

  // A page opens: the window as it is is the base, later changes are the events.
  fMirror.SetActive(true);
  EXPECT_TRUE(fMirror.Snapshot()["log"].size() == 50u);
  fMirror.Flush();
  EXPECT_EQ(fJournal.LastNumber(), 0u) << "nothing changed since the picture";
}

TEST_F(ConsoleMirrorTest, ChangesBetweenFlushesMakeOneEventPerKindWithOnlyWhatChanged) {
  fMirror.SetActive(true);
  for (int i = 0; i < 3; ++i) fForm.Gestion_Memo.Append("ligne " + std::to_string(i));
  // The drop follows the three appends, and the operations keep that order: a page that replays
  // them ends with "ligne 1" and "ligne 2", as the window does.
  fForm.Gestion_Memo.DropOldest(1);
  // Only the first of the thirty calls to Touch asks for a flush, as the request is still pending
  // during the others. The positions 1 to 29 are never sent: the state event holds the last one,
  // 30.
  for (int position = 1; position <= 30; ++position) {
    fForm.ProgressBar1.SetPosition(position);
    fMirror.Touch();
  }
  EXPECT_EQ(fScheduled, 1) << "one flush asked for the whole batch";
  fMirror.Flush();
  const auto events = Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "log");
  EXPECT_EQ(
      events[0].second["ops"],
      json::parse(R"([{"op":"append","lines":["ligne 0","ligne 1","ligne 2"]},{"op":"drop","count":1}])"));
  EXPECT_EQ(events[1].first, "state");
  EXPECT_EQ(events[1].second, json::parse(R"({"progress":{"min":0,"max":100,"position":30}})"));

  fForm.Label1.SetCaption("autre");
  fMirror.Touch();
  fMirror.Flush();
  // Numbers 1 and 2 were the log and state events of the first flush. The new state holds label1
  // alone, since the progress has not moved.
  EXPECT_EQ(Events(2).at(0).second, json({{"label1", "autre"}}));
}

TEST_F(ConsoleMirrorTest, MoreNewLinesThanTheBoundedViewHoldsBecomeOneResetOfTheView) {
  fMirror.SetActive(true);
  for (int i = 0; i < 1000; ++i) {
    fForm.Gestion_Memo.Append("ligne " + std::to_string(i));
    // The view keeps four lines, so 996 of the 1000 are dropped before the flush. One reset with
    // the four remaining lines replaces the 1000 appends and 996 drops a page would otherwise
    // replay.
    if (fForm.Gestion_Memo.LineCount() > 4) fForm.Gestion_Memo.DropOldest(1);
  }
  fMirror.Flush();
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second["ops"],
            json::parse(R"([{"op":"reset","lines":["ligne 996","ligne 997","ligne 998","ligne 999"]}])"));
}

TEST_F(ConsoleMirrorTest, NoticesArriveAsAddedAndRemovedOnes) {
  fMirror.SetActive(true);
  platform::TOperatorNotices& notices = platform::OperatorNotices();
  // The notices are reached through a global accessor and may hold some from an earlier test, such
  // as the "disque plein" above. Clearing them leaves the two added below as the only ones to
  // count.
  notices.AcknowledgeAll();
  notices.Add("ERROR", "un");
  notices.Add("Show", "deux");
  fMirror.Touch();
  fMirror.Flush();
  auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "notices");
  ASSERT_EQ(events[0].second["changed"].size(), 2u);
  EXPECT_EQ(events[0].second["changed"][1]["text"], "deux");
  const std::uint64_t first = events[0].second["changed"][0]["id"];

  ASSERT_TRUE(notices.Acknowledge(first));
  notices.Add("ERROR", "trois");
  fMirror.Touch();
  fMirror.Flush();
  // The first flush made event 1, so this reads the second flush alone.
  events = Events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second["removed"], json::array({first}));
  ASSERT_EQ(events[0].second["changed"].size(), 1u) << "the notice still pending is not sent again";
  EXPECT_EQ(events[0].second["changed"][0]["text"], "trois");
  // Leaves no pending notice to the tests that run after this one in the same process.
  notices.AcknowledgeAll();
}

}  // namespace
