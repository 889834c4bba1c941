// Reading the end of the history: an entry's line handed in pieces, and the opening of a history whose
// last entry is a genesis entry far longer than one read.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/file_store.h"
#include "server/history/change_history.h"
#include "server/history/history_entry.h"
#include "support/scratch_folder.h"

namespace {

// Digests are 64 characters long, and a, b and c are valid hexadecimal digits, so these made-up
// values pass the parser's format checks.
const std::string kDigestA(64, 'a');
const std::string kDigestB(64, 'b');
const std::string kDigestC(64, 'c');

std::string Subject(const std::string& aCode) {
  // An invoice subject carries two digests separated by a comma, whereas a delivery note has one.
  return "facture:" + aCode + "=" + kDigestA + "," + kDigestB;
}

// A genesis line naming aCount invoices.
std::string GenesisLine(int aCount, const std::string& aBadSubject = "") {
  // Fields are number, time, address, request, subjects, previous digest and own digest. Subjects
  // are separated by single blanks inside their field.
  std::string line = "1;01/01/2027 09:00:00;-;GENESE;";
  for (int i = 0; i < aCount; ++i) line += (i > 0 ? " " : "") + Subject("FA" + std::to_string(36001 + i));
  // The bad subject goes last, so the parser has accepted all the good ones before it meets the
  // fault.
  if (!aBadSubject.empty()) line += " " + aBadSubject;
  // The closing digest is a fixed value, not one computed from the line. No line feed is added;
  // callers writing a file must append it, as an entry without one counts as torn.
  return line + ";" + CONST_HISTORY_NO_PREVIOUS + ";" + kDigestC;
}

std::optional<THistoryEntry> ParsedInPieces(const std::string& aLine, const std::vector<std::size_t>& aCuts,
                                            bool aKeepGenesisSubjects = true) {
  TEntryLineParser parser(aKeepGenesisSubjects);
  std::size_t from = 0;
  // Cuts are offsets into the line in ascending order. Cuts {3, 7} give bytes 0-2, 3-6 and then
  // the rest; an empty list hands over the line in one piece.
  for (std::size_t cut : aCuts) {
    parser.Add(std::string_view(aLine).substr(from, cut - from));
    from = cut;
  }
  parser.Add(std::string_view(aLine).substr(from));
  return parser.Finish();
}

void ExpectSameEntry(const std::optional<THistoryEntry>& aGot, const std::optional<THistoryEntry>& anExpected,
                     const std::string& aCase) {
  // Two refused lines count as equal, hence the return below before anything is dereferenced. A
  // failed ASSERT leaves this helper but not the calling test.
  ASSERT_EQ(aGot.has_value(), anExpected.has_value()) << aCase;
  if (!aGot) return;
  EXPECT_EQ(aGot->fNumber, anExpected->fNumber) << aCase;
  EXPECT_EQ(aGot->fTime, anExpected->fTime) << aCase;
  EXPECT_EQ(aGot->fAddress, anExpected->fAddress) << aCase;
  EXPECT_EQ(aGot->fRequest, anExpected->fRequest) << aCase;
  EXPECT_EQ(aGot->fSubjects, anExpected->fSubjects) << aCase;
  EXPECT_EQ(aGot->fPrevious, anExpected->fPrevious) << aCase;
  EXPECT_EQ(aGot->fDigest, anExpected->fDigest) << aCase;
}

TEST(EntryLineParserTest, AnyCutOfALineReadsAsTheWholeLine) {
  // The previous digest and the entry's own, which end a well-formed line.
  const std::string tail = ";" + kDigestA + ";" + kDigestB;
  const std::vector<std::string> lines{
      "2;01/03/2026 10:00:00;10.0.0.5;UPDATEFACTURE;" + Subject("FA1") + " bl:BL1=" + kDigestC + tail,
      "3;01/03/2026 10:00:01;10.0.0.5;UPDATEDEVIS;" + tail,
      "4;01/03/2026 10:00:02;10.0.0.5;ANNULATION;facture:FA%2F1=deleted,deleted" + tail,
      GenesisLine(3),
      // Not entries: a blank too many, a subject cut short, a field too many or too few, a bad digest,
      // a code badly escaped, no number.
      "5;t;a;R;" + Subject("FA1") + "  " + Subject("FA2") + tail,
      "5;t;a;R;" + Subject("FA1") + " " + tail,
      "5;t;a;R;facture:FA1=" + kDigestA.substr(1) + tail,
      "5;t;a;R;" + Subject("FA1") + tail + ";" + kDigestA,
      "5;t;a;R;" + Subject("FA1") + ";" + kDigestA,
      "5;t;a;R;facture:FA%2=" + kDigestA + tail,
      ";t;a;R;" + tail,
      "5;t;a;R;;deleted;" + kDigestA,
  };
  for (const std::string& line : lines) {
    const std::optional<THistoryEntry> whole = ParseEntryLine(line);
    // Cuts at 0 and at the line's size are included, so an empty first or last piece must change
    // nothing.
    for (std::size_t cut = 0; cut <= line.size(); ++cut)
      ExpectSameEntry(ParsedInPieces(line, {cut}), whole, line + " cut at " + std::to_string(cut));
    // A line of n bytes gets n - 1 cuts, hence n pieces of one byte: every separator and escape is
    // then split from its neighbours.
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < line.size(); ++cut) everyByte.push_back(cut);
    ExpectSameEntry(ParsedInPieces(line, everyByte), whole, line + " byte by byte");
  }
  // The comparisons above would also hold if the parser refused everything, so some results are
  // pinned down here. The escaped %2F must come back as a slash in the key.
  EXPECT_TRUE(ParseEntryLine(lines[0]));
  EXPECT_EQ(ParseEntryLine(lines[0])->fSubjects.size(), 2u);
  EXPECT_EQ(ParseEntryLine(lines[2])->fSubjects[0].fKey, "facture:FA/1");
  EXPECT_FALSE(ParseEntryLine(lines[4]));
}

TEST(EntryLineParserTest, AGenesisEntryCanBeReadWithoutItsSubjects) {
  // The last argument tells the parser to drop the subjects of a genesis entry, which can be very
  // many.
  const std::optional<THistoryEntry> light = ParsedInPieces(GenesisLine(3), {}, false);
  ASSERT_TRUE(light);
  EXPECT_EQ(light->fRequest, "GENESE");
  EXPECT_TRUE(light->fSubjects.empty());
  EXPECT_EQ(light->fDigest, kDigestC);
  // Its subjects are still checked, and a request's entry keeps its own.
  EXPECT_FALSE(ParsedInPieces(GenesisLine(3, "facture:FA9=nothex"), {}, false));
  // The same setting is used on an ordinary request, whose single subject must survive.
  const std::string request =
      "2;01/03/2026 10:00:00;10.0.0.5;UPDATEFACTURE;" + Subject("FA1") + ";" + kDigestC + ";" + kDigestA;
  ASSERT_TRUE(ParsedInPieces(request, {}, false));
  EXPECT_EQ(ParsedInPieces(request, {}, false)->fSubjects.size(), 1u);
}

class ChangeHistoryOpenTest : public ::testing::Test {
 protected:
  std::string File() const { return fFolder.Path("Historique/historique-2027-01.log"); }
  TScratchFolder fFolder;
};

// About 3 MB: a genesis line longer than the history reads at once.
constexpr int kLongGenesisInvoices = 20000;

TEST_F(ChangeHistoryOpenTest, ALongGenesisEntryIsTheChainsEndWithoutItsSubjects) {
  const std::string genesis = GenesisLine(kLongGenesisInvoices);
  // Each subject takes 145 characters plus a blank, so 20000 of them make about 2.92 million,
  // above the 2097152 required here. A shorter line would not exercise reading in several pieces.
  ASSERT_GT(genesis.size(), 2u << 20);
  fFolder.WriteFile("Historique/historique-2027-01.log", genesis + "\n");
  TChangeHistory history(platform::RealFileSystem(), fFolder.Path("Historique"));
  ASSERT_TRUE(history.Open()) << history.Error();
  ASSERT_TRUE(history.LastEntry());
  EXPECT_EQ(history.LastEntry()->fNumber, 1u);
  EXPECT_EQ(history.LastEntry()->fDigest, kDigestC);
  EXPECT_TRUE(history.LastEntry()->fSubjects.empty());
  // The number, previous digest and own digest are passed blank because Append fills them in: the
  // stored line below has number 2 and the genesis digest as its previous one.
  ASSERT_TRUE(history.Append({0, "01/01/2027 10:00:00", "10.0.0.5", "UPDATEDEVIS", {}, "", ""}));
  const std::vector<std::string> lines = fFolder.ReadLines("Historique/historique-2027-01.log");
  ASSERT_EQ(lines.size(), 2u);
  // Appending must leave the long line before it untouched, byte for byte.
  EXPECT_EQ(lines[0], genesis);
  const std::optional<THistoryEntry> second = ParseEntryLine(lines[1]);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->fNumber, 2u);
  EXPECT_EQ(second->fPrevious, kDigestC);
}

TEST_F(ChangeHistoryOpenTest, ALongLastEntryThatDoesNotReadStopsTheOpening) {
  // The comma promises a second digest that is absent. As the line ends with a line feed it is
  // complete but unreadable, so opening fails instead of cutting it off like a torn line.
  fFolder.WriteFile("Historique/historique-2027-01.log",
                    GenesisLine(kLongGenesisInvoices, "facture:FA1=" + kDigestA + ",") + "\n");
  TChangeHistory history(platform::RealFileSystem(), fFolder.Path("Historique"));
  EXPECT_FALSE(history.Open());
  EXPECT_NE(history.Error().find("derniere entree illisible"), std::string::npos) << history.Error();
}

TEST_F(ChangeHistoryOpenTest, ALineACrashLeftIncompleteIsCutOffAndTheEntryBeforeItEndsTheChain) {
  const std::string genesis = GenesisLine(kLongGenesisInvoices);
  // The entry's own digest and the line feed are lacking, as when a write stops midway.
  const std::string torn = "2;01/01/2027 10:00:00;10.0.0.5;UPDATEDEVIS;;" + kDigestC;
  fFolder.WriteFile("Historique/historique-2027-01.log", genesis + "\n" + torn);
  TChangeHistory history(platform::RealFileSystem(), fFolder.Path("Historique"));
  ASSERT_TRUE(history.Open()) << history.Error();
  EXPECT_EQ(history.LastEntry()->fNumber, 1u);
  // Nothing was appended since, so it is Open itself that shortened the file, back to just after
  // the genesis line feed.
  EXPECT_EQ(fFolder.ReadFile("Historique/historique-2027-01.log"), genesis + "\n");
}

}  // namespace
