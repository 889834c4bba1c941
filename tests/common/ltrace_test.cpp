/*
 * Checks the messenger M against the places its reports reach: the memo of the trace window,
 * trace.txt in a scratch folder, and the operator's notices. The messenger, the window and the
 * notices are shared by the whole process, so the fixture sets them up before each test and puts
 * them back afterwards. A test reports through M, then compares the memo lines, the file read back
 * and the pending notices. Later tests reach the limits on value length, memo lines and file size,
 * and hold reports back on one thread to release them from another.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/ltrace_held_back.h"
#include "common/ltrace_unit.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/file_store.h"
#include "platform/operator_notices.h"
#include "platform/repaint.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

class TraceTest : public testing::Test {
 protected:
  // Notices outlive a test, so those still pending are acknowledged first; otherwise the checks on
  // the size of Pending() would count them.
  void SetUp() override {
    M.SetTraceFolder(fFolder);
    platform::OperatorNotices().AcknowledgeAll();
    platform::OperatorNotices().SetPrintOnStandardError(false);
    CreateTrace_Form();
  }
  // The repaint hook and the file system given to M can refer to locals of the test body, which
  // are gone by now, so neither may stay installed for the next test.
  void TearDown() override {
    FreeTrace_Form();
    M.SetTraceFolder("");
    platform::OperatorNotices().AcknowledgeAll();
    platform::OperatorNotices().SetPrintOnStandardError(true);
    platform::SetRepaintHook(nullptr);
    M.UseFileSystem(platform::RealFileSystem());
  }
  std::vector<std::string> MemoLines() const {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < Trace_Form->Trace_Memo.LineCount(); ++i)
      lines.push_back(Trace_Form->Trace_Memo.Line(i));
    return lines;
  }
  std::string TraceFile() const {
    return platform::RealFileSystem().ReadWholeFile(fFolder + "/trace.txt").value_or("<none>");
  }

  // Must stay declared before fFolder, whose initializer calls Root() on it.
  TScratchFolder fScratch;
  std::string fFolder{fScratch.Root()};
};

TEST_F(TraceTest, MessJoinsValuesSkippingEmptyOnesAfterTheFirst) {
  M.Mess("a", "", "b");
  // An empty first value keeps its separator and gives " b", while the empty second value of the
  // call above vanishes, separator included, and gives "a b".
  M.Mess("", "b");
  M.Mess("x", 3, -12, 'c', true, false, std::string("s"), std::string_view("v"), 2.5);
  M.Mess(static_cast<long long>(9000000000LL), 0.1, 1e20, static_cast<unsigned>(7));
  M.Mess("");
  EXPECT_EQ(MemoLines(), (std::vector<std::string>{"a b", " b", "x 3 -12 c True False s v 2,5",
                                                   "9000000000 0,1 1E20 7", ""}));
  // Mess alone writes no file.
  EXPECT_EQ(TraceFile(), "<none>");
}

TEST_F(TraceTest, ErrorWritesThreeLinesSavesAndLeavesANotice) {
  M.Error("x", 3);
  EXPECT_EQ(MemoLines(), (std::vector<std::string>{"", "----------ERROR----------", "x 3"}));
  // Error saves by itself: no call to Save comes before the file is read. The notice holds the
  // text alone, without the blank line and the heading.
  EXPECT_EQ(TraceFile(), "\r\n----------ERROR----------\r\nx 3\r\n");
  const auto& pending = platform::OperatorNotices().Pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].fKind, "ERROR");
  EXPECT_EQ(pending[0].fText, "x 3");
}

TEST_F(TraceTest, ShowAndWarning) {
  M.Warning("w");
  EXPECT_EQ(MemoLines(), (std::vector<std::string>{"---Warning---", "w"}));
  EXPECT_EQ(TraceFile(), "---Warning---\r\nw\r\n");
  EXPECT_TRUE(platform::OperatorNotices().Pending().empty());
  M.Show("note", 1, 2, 3);
  EXPECT_EQ(TraceFile(), "---Warning---\r\nw\r\n\r\n-----Show-----\r\nnote 1 2 3\r\n");
  ASSERT_EQ(platform::OperatorNotices().Pending().size(), 1u);
  EXPECT_EQ(platform::OperatorNotices().Pending()[0].fKind, "Show");
  EXPECT_EQ(platform::OperatorNotices().Pending()[0].fText, "note 1 2 3");
}

TEST_F(TraceTest, WithoutTraceWindowLinesAreLostButNoticesAppear) {
  // The memo is what holds lines until a save, so without a window nothing reaches the file;
  // notices do not depend on it. TearDown frees the window a second time, which FreeTrace_Form has
  // to accept.
  FreeTrace_Form();
  M.Show("early");
  M.Warning("lost");
  M.Suivi(1, "lost");
  EXPECT_EQ(TraceFile(), "<none>");
  ASSERT_EQ(platform::OperatorNotices().Pending().size(), 1u);
  EXPECT_EQ(platform::OperatorNotices().Pending()[0].fText, "early");
}

TEST_F(TraceTest, SuiviSetsOnlyLabelsOneToTen) {
  int repaints = 0;
  platform::SetRepaintHook([&](std::string_view) { ++repaints; });
  M.Suivi(10, "v");
  M.Suivi(1, "count", 42);
  M.Suivi(11, "x");
  M.Suivi(0, "x");
  EXPECT_EQ(Trace_Form->Label(10)->Caption(), "v");
  EXPECT_EQ(Trace_Form->Label(1)->Caption(), "count 42");
  for (int n = 2; n <= 9; ++n) EXPECT_EQ(Trace_Form->Label(n)->Caption(), "Label" + std::to_string(n));
  EXPECT_EQ(Trace_Form->Label(11), nullptr);
  // Four calls give four repaints: labels 11 and 0 do not exist, yet their calls repaint too.
  EXPECT_EQ(repaints, 4);
  EXPECT_TRUE(MemoLines().empty());
}

TEST_F(TraceTest, SavesAppendOnlyNewLinesAndRewriteAfterClear) {
  platform::TFaultInjectingFileSystem faulty;
  M.UseFileSystem(faulty);
  M.Warning("one");
  M.Mess("between");
  M.Error("two", "\r\nsecond line");
  EXPECT_EQ(TraceFile(), Trace_Form->Trace_Memo.Text());
  // The warning creates the file with the one Write; Mess saves nothing, so "between" goes out
  // with the error's lines in the one Append.
  EXPECT_EQ(faulty.Calls(platform::TFaultInjectingFileSystem::TOperation::Write), 1);
  EXPECT_EQ(faulty.Calls(platform::TFaultInjectingFileSystem::TOperation::Append), 1);

  Trace_Form->Button1Click();  // "clear"
  M.Warning("after clear");
  EXPECT_EQ(TraceFile(), "---Warning---\r\nafter clear\r\n");

  // A failed append leaves the file unknown: the next save rewrites it whole.
  faulty.FailNext(platform::TFaultInjectingFileSystem::TOperation::Append);
  // The line whose append fails is still in the memo, so the whole rewrite made by the next save
  // brings it back.
  M.Warning("lost append");
  M.Warning("next");
  EXPECT_EQ(TraceFile(), Trace_Form->Trace_Memo.Text());

  // So does a file changed behind the messenger's back.
  fs::remove(fFolder + "/trace.txt");
  M.Warning("recreated");
  EXPECT_EQ(TraceFile(), Trace_Form->Trace_Memo.Text());
}

TEST_F(TraceTest, ANewTraceWindowStartsANewFile) {
  M.Warning("old window");
  // The new window starts with an empty memo, so the next save must replace the old window's lines
  // in the file instead of adding to them.
  CreateTrace_Form();
  M.Warning("new window");
  EXPECT_EQ(TraceFile(), "---Warning---\r\nnew window\r\n");
}

}  // namespace

namespace {

TEST_F(TraceTest, ALongValueIsEchoedCutWithAMarker) {
  // A cut at exactly CONST_MAX_ECHOED_VALUE bytes would split the two-byte character, so one byte
  // less is kept. The marker gives the full size, the limit plus 5: limit - 1, then 2, then 4 for
  // "tail".
  const std::string value = std::string(CONST_MAX_ECHOED_VALUE - 1, 'v') + "\xC3\xA9" + "tail";
  M.Error("TUnit.Op: valeur refusee :", value, "fin");
  const std::string expected = "TUnit.Op: valeur refusee : " + std::string(CONST_MAX_ECHOED_VALUE - 1, 'v') +
                               " [... coupe : " + std::to_string(value.size()) + " octets] fin";
  EXPECT_EQ(MemoLines().back(), expected) << "cut before the two-byte character, not inside it";
  EXPECT_EQ(platform::OperatorNotices().Pending().back().fText, expected);
  EXPECT_EQ(CutForEcho("short", 5), "short");
}

TEST_F(TraceTest, TheMemoKeepsItsLastLinesWhileTheFileGetsThemAll) {
  const int count = static_cast<int>(CONST_MAX_TRACE_LINES) + 500;
  for (int i = 0; i < count; ++i) {
    M.Mess("line", i);
    if (i % 100 == 99) M.Save();
  }
  M.Save();
  const std::vector<std::string> memo = MemoLines();
  ASSERT_EQ(memo.size(), CONST_MAX_TRACE_LINES);
  EXPECT_EQ(memo.front(), "line 500");
  EXPECT_EQ(memo.back(), "line " + std::to_string(count - 1));
  const std::string file = TraceFile();
  EXPECT_EQ(file.substr(0, 8), "line 0\r\n");
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), count);
}

TEST_F(TraceTest, TheFileMovesToDotOnePastItsSize) {
  const std::string filler(CONST_MAX_ECHOED_VALUE - 16, 'f');
  int i = 0;
  while (!fs::exists(fFolder + "/trace.txt.1")) {
    M.Warning("report", i++, filler);
    ASSERT_LT(i, 10000) << "no rotation";
  }
  // If report 5 caused the move, i is 6 after the loop and 7 after this call. Report i - 3 = 4
  // then closes the old file, and report i - 2 = 5, the one that caused the move, opens the new
  // one.
  M.Warning("report", i++, filler);
  const std::string current = TraceFile();
  const std::string previous =
      platform::RealFileSystem().ReadWholeFile(fFolder + "/trace.txt.1").value_or("");
  EXPECT_LE(previous.size(), CONST_MAX_TRACE_FILE_BYTES);
  EXPECT_LT(current.size(), CONST_MAX_TRACE_FILE_BYTES);
  // Nothing lost at the cut: the old file ends where the new one starts.
  EXPECT_EQ(current.substr(0, 15), "---Warning---\r\n");
  const std::string lastBefore = "report " + std::to_string(i - 3) + " ";
  EXPECT_NE(previous.find(lastBefore), std::string::npos);
  EXPECT_EQ(previous.find("report " + std::to_string(i - 2) + " "), std::string::npos);
  EXPECT_NE(current.find("report " + std::to_string(i - 2) + " "), std::string::npos);
}

TEST_F(TraceTest, ReportsHeldBackOnAnotherThreadAreMadeInOrderOnRelease) {
  std::vector<std::string> repaints;
  platform::SetRepaintHook([&repaints](std::string_view what) { repaints.emplace_back(what); });
  TReportsHeldBack held;
  // Both guards act on this thread alone and end with it, while the reports stay in held, which
  // outlives the thread. Joining before the checks keeps the two threads from using it at once.
  std::thread([&held] {
    const TReportsHeldBack::TOnThisThread holding(held);
    const platform::TRepaintsMutedOnThisThread muted;
    M.Mess("one");
    M.Warning("two");
    M.Error("three");
    M.Suivi(2, "four");
    platform::Repaint("Trace");
  }).join();
  M.Mess("made at once");
  EXPECT_EQ(MemoLines(), (std::vector<std::string>{"made at once"}));
  EXPECT_TRUE(platform::OperatorNotices().Pending().empty());
  EXPECT_TRUE(repaints.empty()) << "a muted thread repaints nothing";

  held.Release();
  EXPECT_EQ(MemoLines(), (std::vector<std::string>{"made at once", "one", "---Warning---", "two", "",
                                                   "----------ERROR----------", "three"}));
  ASSERT_EQ(platform::OperatorNotices().Pending().size(), 1u);
  EXPECT_EQ(platform::OperatorNotices().Pending()[0].fText, "three");
  EXPECT_EQ(Trace_Form->Label(2)->Caption(), "four");
  // A second release must add nothing: the seven lines are one made at once, one from Mess, two
  // from the warning and three from the error.
  held.Release();
  EXPECT_EQ(MemoLines().size(), 7u) << "released once";
}

}  // namespace
