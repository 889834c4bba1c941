// The compact form of the records (each kept as its written text) answers, changes and writes exactly as
// the form where every record is a tree of nodes.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/lxmldbmanager_flat_records.h"
#include "common/lxmldbmanager_unit.h"
#include "platform/file_store.h"
#include "support/trace_scratch_test.h"

namespace {

using TForm = TXMLDBManager::TRecordForm;

// The store's own layout, with records the flat form does not cover: a nested field, a second
// attribute, no code, text of their own.
const char* const kIndex =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<bases>\r\n"
    "  <factures>\r\n"
    "    <facture code=\"FA1\">\r\n"
    "      <code>FA1</code>\r\n"
    "      <date>01/02/2024</date>\r\n"
    "      <port/>\r\n"
    "      <societe>A &amp; B &lt;C&gt; \"D\" 'E'&#13;&#10;\tF</societe>\r\n"
    "    </facture>\r\n"
    "    <facture code=\"FA2\">\r\n"
    "      <code>FA2</code>\r\n"
    "      <port>15</port>\r\n"
    "      <port>16</port>\r\n"
    "    </facture>\r\n"
    "    <facture code=\"FA2\">\r\n"
    "      <code>FA2</code>\r\n"
    "      <date>05/06/2024</date>\r\n"
    "    </facture>\r\n"
    "    <facture code=\"FA3\"/>\r\n"
    "    <facture code=\"FA4\">\r\n"
    "      <lignes>\r\n"
    "        <ligne>2</ligne>\r\n"
    "      </lignes>\r\n"
    "      <port>1</port>\r\n"
    "    </facture>\r\n"
    "    <facture code=\"FA5\" etat=\"x\">\r\n"
    "      <port>2</port>\r\n"
    "    </facture>\r\n"
    "    <facture>\r\n"
    "      <port>3</port>\r\n"
    "    </facture>\r\n"
    "    <facture code=\"FA6\">seule</facture>\r\n"
    "    <autre code=\"FA1\">\r\n"
    "      <port>4</port>\r\n"
    "    </autre>\r\n"
    "  </factures>\r\n"
    "  <devis/>\r\n"
    "  <avoirs>\r\n"
    "    <avoir code=\"AV1\">\r\n"
    "      <port>5</port>\r\n"
    "    </avoir>\r\n"
    "  </avoirs>\r\n"
    "</bases>\r\n";

// The store's files and a scratch folder with the trace pointed into it.
using CompactRecordsTest = TTraceScratchTest;

// Random paths over the names of the fixture, odd ones included: climbs, selections by text, other
// attributes, fields below fields, containers that do not exist.
class TPaths {
 public:
  explicit TPaths(unsigned aSeed) : fRandom(aSeed) {}
  std::string Pick(const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(fRandom)];
  }
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(fRandom); }
  std::string Value() { return Pick({"", " ", "15", "1\\.5", "a;b", "x\r\ny", "<&>\"'", "\t", "é", "FA2"}); }
  std::string Code() { return Pick({"FA1", "FA2", "FA3", "FA4", "FA5", "FA6", "FA7", "AV1", "F\\-8"}); }
  std::string Record() {
    switch (Below(8)) {
      case 0:
        return "facture";
      case 1:
        return "facture=" + Value();
      case 2:
        return "facture-etat=x";
      case 3:
        return "autre-code=" + Code();
      default:
        return "facture-code=" + Code();
    }
  }
  std::string Field() { return Pick({"code", "date", "port", "societe", "lignes", "neuf"}); }
  // Container, record, then fields (sometimes a field below a field, sometimes a climb).
  std::string Path(bool ForPut) {
    std::string path = Below(10) == 0 ? Pick({"devis", "stats"}) : Pick({"factures", "avoirs"});
    const int depth = 1 + Below(4);
    for (int d = 1; d < depth; ++d) {
      path += '.';
      if (Below(12) == 0) continue;  // an empty pattern: a climb
      if (d == 1)
        path += path.starts_with("avoirs") ? "avoir-code=" + Code() : Record();
      else if (d == 2)
        path += Field();
      else
        path += Pick({"ligne", "sub"});
    }
    if (ForPut) path += "=" + Value();
    return path;
  }

 private:
  std::mt19937 fRandom;
};

std::optional<std::vector<std::string>> Copied(const std::optional<std::vector<std::string_view>>& aViews) {
  if (!aViews) return std::nullopt;
  return std::vector<std::string>(aViews->begin(), aViews->end());
}

std::string Joined(const std::vector<std::string_view>& aPieces) {
  std::string text;
  for (std::string_view piece : aPieces) text += piece;
  return text;
}

// Each step does one thing on both stores and compares what they give; every few steps the stores
// write their text (records written afresh go back to their flat text), save and read their files again.
void ExpectSameBehaviour(const std::string& aCompactFile, const std::string& aTreeFile, unsigned aSeed) {
  platform::TFiles files;
  TXMLDBManager compact(files, aCompactFile);
  TXMLDBManager tree(files, aTreeFile, true, TForm::Tree);
  ASSERT_TRUE(compact.IsLoaded() && tree.IsLoaded());
  TPaths paths(aSeed);
  // The texts kept are gathered often, now and then all of them: the records kept flat move with them.
  compact.SetTextGathering(3, aSeed % 2 == 0 ? 0 : std::size_t{1} << 20);
  bool changed = false;
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int what = paths.Below(20);
    if (what < 6) {
      const std::string path = paths.Path(true);
      testing::internal::CaptureStdout();
      const std::string put = compact.Put(path);
      const std::string compactOut = testing::internal::GetCapturedStdout();
      testing::internal::CaptureStdout();
      ASSERT_EQ(put, tree.Put(path)) << path;
      ASSERT_EQ(compactOut, testing::internal::GetCapturedStdout()) << path;
      changed = changed || compact.IsDirty();
    } else if (what < 8) {
      const std::string path = paths.Path(false);
      compact.Delete(path);
      tree.Delete(path);
    } else if (what < 11) {
      const std::string path = paths.Path(false);
      ASSERT_EQ(compact.Get(path, -1), tree.Get(path, -1)) << path;
      ASSERT_EQ(compact.Count(path), tree.Count(path)) << path;
    } else if (what < 12) {
      std::vector<std::string> many;
      const std::string prefix =
          paths.Pick({"factures.facture.", "factures.facture-code=FA2.", "avoirs.avoir."});
      for (int f = 0; f < 3; ++f) many.push_back(prefix + paths.Field());
      if (paths.Below(4) == 0) many.push_back("factures.facture");
      ASSERT_EQ(compact.GetMany(many), tree.GetMany(many)) << prefix;
    } else if (what < 13) {
      const std::vector<std::string> fields = {"code", paths.Field(), paths.Field()};
      ASSERT_EQ(Copied(compact.AlignedFieldValues("factures", "facture", fields)),
                Copied(tree.AlignedFieldValues("factures", "facture", fields)))
          << fields[1] << " " << fields[2];
    } else if (what < 14) {
      const std::string code = paths.Code();
      ASSERT_EQ(compact.RecordsText("factures", "facture", code),
                tree.RecordsText("factures", "facture", code))
          << code;
      ASSERT_EQ(compact.RecordCodes("factures", "facture"), tree.RecordCodes("factures", "facture"));
      ASSERT_EQ(compact.ChangedCodes(), tree.ChangedCodes());
    } else if (what < 17) {
      // A checkpoint: the text lent is the text the other form writes.
      ASSERT_EQ(Joined(compact.LendXMLText()), tree.XMLText());
    } else if (what < 18) {
      ASSERT_TRUE(compact.Save() && tree.Save());
      ASSERT_EQ(files.ReadWholeFile(aCompactFile), files.ReadWholeFile(aTreeFile));
      ASSERT_TRUE(compact.Reload() && tree.Reload());
    } else {
      ASSERT_EQ(compact.XMLText(), tree.XMLText());
    }
  }
  EXPECT_EQ(compact.XMLText(), tree.XMLText());
  EXPECT_TRUE(changed) << "the walk changed nothing";
}

TEST_F(CompactRecordsTest, AnswersChangesAndWritesAsTrees) {
  // The second file is not in the store's layout (a comment): it is read as one tree, and its records
  // become flat as they are written.
  std::string withComment = kIndex;
  withComment.insert(withComment.find("  <devis/>"), "  <!-- note -->\r\n");
  for (const std::string& text : {std::string(kIndex), withComment}) {
    for (unsigned seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (text == kIndex ? "" : ", with a comment"));
      ExpectSameBehaviour(WriteFile("compact.xml", text), WriteFile("tree.xml", text), seed);
    }
  }
}

TEST_F(CompactRecordsTest, TheFirstWriteIsTheFilesOwnText) {
  const std::string path = WriteFile("f.xml", kIndex);
  TXMLDBManager store(fFiles, path);
  const std::vector<std::string_view> pieces = store.LendXMLText();
  ASSERT_EQ(pieces.size(), 1U) << "the file's text is lent as it was read";
  EXPECT_EQ(pieces[0], kIndex);
  // A change writes only its record afresh; the others are still taken where the file's text lies.
  store.Put("factures.facture-code=FA3.port=9");
  EXPECT_GT(store.LendXMLText().size(), 1U);
  EXPECT_EQ(store.Get("factures.facture-code=FA3.port", -1), "9");
}

TEST_F(CompactRecordsTest, OnlyTheLayoutTheStoreWritesIsFlat) {
  const std::string head = "    <facture code=\"FA1\">\r\n";
  const std::string tail = "    </facture>\r\n";
  struct {
    std::string fText;
    bool fFlat;
  } cases[] = {
      {head + "      <port>15</port>\r\n      <date/>\r\n" + tail, true},
      {"    <facture code=\"FA1\"/>\r\n", true},
      {head + "      <n>&amp;&lt;&gt;\"'&#13;&#10;&#1;\tx</n>\r\n" + tail, true},
      {head + tail, false},                                // written "<facture .../>"
      {head + "      <port></port>\r\n" + tail, false},    // written "<port/>"
      {head + "      <n>a&quot;b</n>\r\n" + tail, false},  // '"' is written as it is
      {head + "      <n>a&#9;b</n>\r\n" + tail, false},    // TAB too
      {head + "      <n>a&#09;b</n>\r\n" + tail, false},
      {head + "      <n>a&#32;b</n>\r\n" + tail, false},
      {head + "      <n>a>b</n>\r\n" + tail, false},   // written "&gt;"
      {head + "      <n>a\nb</n>\r\n" + tail, false},  // would read back as LF alone
      {head + "      <n>a&apos;b</n>\r\n" + tail, false},
      {head + "      <n>x</m>\r\n" + tail, false},
      {head + "      <n a=\"1\">x</n>\r\n" + tail, false},
      {head + "      <n><m>x</m></n>\r\n" + tail, false},
      {head + "      <!-- c -->\r\n" + tail, false},
      {head + "     <n>x</n>\r\n" + tail, false},
      {head + "      <n>x</n>\n" + tail, false},
      {"    <facture code=\"F&amp;1\"/>\r\n", false},
      {"    <facture code=\"F\t1\"/>\r\n", false},
      {"    <facture code=\"FA1\" etat=\"x\"/>\r\n", false},
      {"    <facture/>\r\n", false},
      {head + "      <port>15</port>\r\n" + "    </factur>\r\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xmldb_flat::IsFlatRecord(c.fText), c.fFlat) << c.fText;
    // Whatever the form, the record reads back as a reader of the file reads it.
    const std::string file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n  <factures>\r\n" +
                             c.fText + "  </factures>\r\n</bases>\r\n";
    TXMLDBManager compact(fFiles, WriteFile("c.xml", file));
    TXMLDBManager tree(fFiles, WriteFile("t.xml", file), true, TForm::Tree);
    ASSERT_EQ(compact.IsLoaded(), tree.IsLoaded()) << c.fText;
    for (const char* path : {"factures.facture.n", "factures.facture.port", "factures.facture-code=FA1.n"})
      EXPECT_EQ(compact.Get(path, -1), tree.Get(path, -1)) << c.fText << path;
    EXPECT_EQ(compact.XMLText(), tree.XMLText()) << c.fText;
  }
}

}  // namespace
