/*
 * Runs TXMLDBManager, a store of containers, records and fields kept in an XML file, on small
 * files in a scratch folder. Queries, changes and saves are judged by what they return, by the
 * text the store would write, by the file on disk and by the lines left in the trace memo. Several
 * tests drive two stores through the same steps, one of them with the code index or the kept
 * record texts switched off, and require equal answers. A changed store saves itself when
 * destroyed, unless it is journalled or never loaded, so the blocks that end a store's life before
 * its file is read matter.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/lstring_manager_unit.h"
#include "common/ltrace_unit.h"
#include "common/lxmldbmanager_unit.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/file_store.h"
#include "platform/operator_notices.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using TOp = platform::TFaultInjectingFileSystem::TOperation;

// Laid out byte for byte as the store writes it, so that it can be compared with XMLText()
// directly. FA2 appears twice to exercise duplicate codes, and the port of FA1 is empty to
// exercise fields without a value.
const char* const kFactures =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<bases>\r\n"
    "  <factures>\r\n"
    "    <facture code=\"FA1\">\r\n"
    "      <code>FA1</code>\r\n"
    "      <date>01/02/2024</date>\r\n"
    "      <port/>\r\n"
    "    </facture>\r\n"
    "    <facture code=\"FA2\">\r\n"
    "      <code>FA2</code>\r\n"
    "      <date>03/04/2024</date>\r\n"
    "      <port>15</port>\r\n"
    "    </facture>\r\n"
    "    <facture code=\"FA2\">\r\n"
    "      <code>FA2</code>\r\n"
    "      <date>05/06/2024</date>\r\n"
    "      <port>20</port>\r\n"
    "    </facture>\r\n"
    "  </factures>\r\n"
    "</bases>\r\n";

// Stores are locals of the test bodies and so are destroyed before TearDown: a save made by a
// destructor still finds the trace window and the scratch folder.
class XMLDBManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    M.SetTraceFolder(fFolder);
    CreateTrace_Form();
    platform::OperatorNotices().SetPrintOnStandardError(false);
  }
  void TearDown() override {
    FreeTrace_Form();
    M.SetTraceFolder("");
    platform::OperatorNotices().AcknowledgeAll();
    platform::OperatorNotices().SetPrintOnStandardError(true);
  }
  // Writes through the real file system, not through fFiles, so that a fault set up by a test is
  // neither used up nor counted here.
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = fFolder + "/" + name;
    EXPECT_TRUE(platform::RealFileSystem().WriteFile(path, content, false));
    return path;
  }
  std::string FileText(const std::string& path) {
    return platform::RealFileSystem().ReadWholeFile(path).value_or("<none>");
  }
  // Needs the trace window that SetUp creates. Lines are joined with a plain LF, unlike the CRLF
  // of the trace file.
  std::string TraceText() { return Trace_Form->Trace_Memo.Text("\n"); }

  TScratchFolder fScratch;
  std::string fFolder{fScratch.Root()};
  platform::TFiles fFiles;
};

// Each dot steps down one level, "-code=FA1" selects by attribute, and an empty pattern climbs one
// level. In "factures.facture-code=FA1.code...facture.code" the two empty patterns go from the
// code field to its record and then to the container, from where all three records are read. Codes
// must match whole and in the same case.
TEST_F(XMLDBManagerTest, GetQueries) {
  TXMLDBManager db(fFiles, Write("f.xml", kFactures));
  ASSERT_TRUE(db.IsLoaded()) << db.LoadError();
  struct {
    const char* path;
    const char* result;
  } cases[] = {
      {"factures.facture.code", "FA1;FA2;FA2"},
      {"factures.facture.date", "01/02/2024;03/04/2024;05/06/2024"},
      {"factures.facture.port", "15;20"},  // the empty <port/> yields nothing, not even a ";"
      {"factures.facture-code=FA1.date", "01/02/2024"},
      {"factures.facture-code=FA1.port", ""},
      {"factures.facture-code=FA2.port", "15;20"},
      {"factures.facture-code=FA9.date", ""},
      {"factures.facture-code=FA.date", ""},
      {"factures.facture-code=fa1.date", ""},
      {"factures.facture-code=FA1.code..date", "01/02/2024"},            // climbs back to the record
      {"factures.facture-code=FA1.code...facture.code", "FA1;FA2;FA2"},  // and to the container
      {"devis.devis.code", ""},
      {"factures.facture-code=FA1", ""},
      {"", ""},
      {".", ""},
      {"...factures", ""},
      {"factures.facture-code.code", "FA1;FA2;FA2"},
  };
  for (const auto& c : cases) EXPECT_EQ(db.Get(c.path, -1), c.result) << c.path;
  // With -1 as the expected count no query warns, not even those that climb above the root or find
  // nothing.
  EXPECT_EQ(TraceText(), "");
}

TEST_F(XMLDBManagerTest, GetWarnsWhenTheCountDiffersAndReturnsTheValuesAnyway) {
  TXMLDBManager db(fFiles, Write("f.xml", kFactures));
  EXPECT_EQ(db.Get("factures.facture-code=FA1.date", 1), "01/02/2024");
  EXPECT_EQ(TraceText(), "");
  // The second argument is the number of values expected. A mismatch is only reported: both ports
  // are still returned.
  EXPECT_EQ(db.Get("factures.facture-code=FA2.port", 1), "15;20");
  EXPECT_EQ(
      TraceText(),
      "---Warning---\nTXMLDBManager.GET:  factures.facture-code=FA2.port // 1  champs attendus,  2  champs "
      "retournes\n");
  // An empty field counts as no value, so FA1 gives 0 where 1 was expected, although its port
  // element exists.
  EXPECT_EQ(db.Get("factures.facture-code=FA1.port", 1), "");
  EXPECT_NE(TraceText().find("// 1  champs attendus,  0  champs retournes"), std::string::npos);
}

// Reading several lists in one walk must give, list by list, what the separate whole-index reads give:
// same records, same order, same skipped fields, even where records lack fields or repeat them.
TEST_F(XMLDBManagerTest, GetManyGivesWhatEachGetGives) {
  TXMLDBManager db(
      fFiles, Write("f.xml",
                    "<bases><factures>"
                    "<facture code=\"FA0\"><code>FA0</code><date/><montant_ttc>;</montant_ttc></facture>"
                    "<facture code=\"FA1\"><code>FA1</code><date>01/01/2024</date><client>C1</client>"
                    "<montant_ttc>10</montant_ttc></facture>"
                    "<facture code=\"FA2\"><code>FA2</code><client>a;b</client></facture>"
                    "<facture code=\"FA3\"><date>03/01/2024</date><code>FA3</code><client>x<b/>y</client>"
                    "<montant_ttc><![CDATA[7<]]></montant_ttc><montant_ttc>8</montant_ttc></facture>"
                    "<autre code=\"FA4\"><code>FA4</code></autre>"
                    "<facture code=\"FA5\"><code> </code><date>05/01/2024</date><client/></facture>"
                    "</factures>"
                    "<devis><devis code=\"DE1\"><code>DE1</code></devis></devis>"
                    "<factures><facture code=\"FA6\"><code>FA6</code><montant_ttc>6</montant_ttc></facture>"
                    "</factures></bases>"));
  ASSERT_TRUE(db.IsLoaded()) << db.LoadError();
  const std::vector<std::string> stats = {"factures.facture.code", "factures.facture.date",
                                          "factures.facture.client", "factures.facture.montant_ttc"};
  // FA4 is left out because its element is "autre", while FA6 is found in the second container. In
  // the last list the lone ";" of FA0 leaves nothing and FA3 gives two values, "7<" and "8"; its
  // client, text mixed with an element, is skipped.
  EXPECT_EQ(db.GetMany(stats),
            (std::vector<std::string>{"FA0;FA1;FA2;FA3; ;FA6", "01/01/2024;03/01/2024;05/01/2024", "C1;a;b",
                                      "10;7<;8;6"}));
  const std::vector<std::vector<std::string>> sets = {
      stats,
      {"factures.facture.montant_ttc", "factures.facture.code", "factures.facture.montant_ttc"},
      {"factures.facture-code=FA3.montant_ttc", "factures.facture-code=FA3.client",
       "factures.facture-code=FA3.code"},
      {"factures.facture-code=FA1.code..date", "factures.facture-code=FA1.code..client"},
      // Climbing back to the container: every record visits it again, and each list repeats.
      {"factures.facture.code...facture.code", "factures.facture.code...facture.date"},
      {"factures.facture.co\\-de", "factures.facture.code-x", "factures.facture.date"},
      // Sets that cannot share a walk are read path by path.
      {"factures.facture.code", "devis.devis.code"},
      {"factures.facture\\.x.code", "factures.facture.code"},
      {"factures.facture-code=FA1.date", "factures.facture-code=FA3.date"},
      {"factures.facture.code", "factures.facture-code=FA1"},
      {"factures.facture.code", "factures.facture.code.."},
      {"factures.facture.code", "factures.facture"},
      {"factures.facture.code", "factures.facture.code=FA1"},
      {"", ".", "...factures"},
      {"factures"},
      {},
  };
  // Get is the reference for each set, whether its paths can share a walk or not. A result is due
  // for each path, in the order given, repeated paths included.
  for (const auto& paths : sets) {
    const std::vector<std::string> many = db.GetMany(paths);
    ASSERT_EQ(many.size(), paths.size());
    for (std::size_t f = 0; f < paths.size(); ++f)
      EXPECT_EQ(many[f], db.Get(paths[f], -1)) << paths[f] << " (path " << f << " of its set)";
  }
  EXPECT_EQ(TraceText(), "");
  TXMLDBManager missing(fFiles, fFolder + "/none.xml");
  // A store that did not load still returns one empty string per path, so callers can index the
  // result without checking.
  EXPECT_EQ(missing.GetMany(stats), std::vector<std::string>(4));
}

// The one-walk read of a listing's fields answers only when the whole-index lists line up record by
// record, and then says exactly what they say; any record that would shift a list makes it decline.
TEST_F(XMLDBManagerTest, AlignedFieldValuesAreTheListsLinedUpOrNothing) {
  // The order of these names sets the order of the values inside each record, whatever order the
  // record itself holds them in.
  const std::vector<std::string> fields = {"code", "date", "client"};
  const std::string head = "<bases><factures>";
  const std::string fa1 =
      "<facture code=\"FA1\"><code>FA1</code><date>01/01/2024</date><client>C1</client></facture>";
  const std::string tail = "</factures></bases>";
  struct Case {
    const char* name;
    std::string records;
    bool aligned;
  } cases[] = {
      {"plain records, fields in any order, other fields and records ignored",
       fa1 +
           "<facture code=\"FA2\"><client>C2</client><port>1</port><date>x y</date><code>FA2</code></facture>"
           "<autre><code>X</code></autre>",
       true},
      {"CDATA value",
       fa1 + "<facture><code>FA2</code><date><![CDATA[1<2]]></date><client>C</client></facture>", true},
      {"no record", "", true},
      {"empty field", fa1 + "<facture><code>FA2</code><date/><client>C</client></facture>", false},
      {"missing field", fa1 + "<facture><code>FA2</code><client>C</client></facture>", false},
      {"repeated field",
       fa1 + "<facture><code>FA2</code><date>d</date><date>e</date><client>C</client></facture>", false},
      {"value cut by ';'", fa1 + "<facture><code>FA2</code><date>d</date><client>a;b</client></facture>",
       false},
      {"field holding an element",
       fa1 + "<facture><code>FA2</code><date>d</date><client>x<b/>y</client></facture>", false},
  };
  for (const Case& c : cases) {
    // A declined read is a normal answer here: the caller has the separate lists to fall back on,
    // which stay correct but may differ in length.
    TXMLDBManager db(fFiles, Write("f.xml", head + c.records + tail + ""));
    ASSERT_TRUE(db.IsLoaded()) << c.name;
    const std::optional<std::vector<std::string_view>> values =
        db.AlignedFieldValues("factures", "facture", fields);
    ASSERT_EQ(values.has_value(), c.aligned) << c.name;
    if (!values) continue;
    std::vector<std::string> lists(fields.size());
    // The values come as one flat list, record after record. With three fields, index 4 gives 4 %
    // 3 = 1, the date of the second record. Regrouping them by field rebuilds the lists that Get
    // returns.
    for (std::size_t i = 0; i < values->size(); ++i) {
      std::string& list = lists[i % fields.size()];
      list += (list.empty() ? "" : ";") + std::string((*values)[i]);
    }
    for (std::size_t f = 0; f < fields.size(); ++f)
      EXPECT_EQ(lists[f], db.Get("factures.facture." + fields[f], -1)) << c.name << ", field " << fields[f];
  }
  TXMLDBManager missing(fFiles, fFolder + "/none.xml");
  // A store without a file has no record to misalign, so the answer is an empty list and not a
  // refusal, as for a container without records.
  EXPECT_EQ(missing.AlignedFieldValues("factures", "facture", fields), std::vector<std::string_view>());
}

TEST_F(XMLDBManagerTest, PutRewritesCreatesAndEscapes) {
  TXMLDBManager db(fFiles, Write("f.xml", kFactures));
  // Put returns "ok" when it found the field to write, even an empty one, and "" when it had to
  // create something on the way.
  EXPECT_EQ(db.Put("factures.facture-code=FA1.port=15"), "ok");
  EXPECT_EQ(db.Get("factures.facture-code=FA1.port", -1), "15");
  EXPECT_EQ(db.Put("factures.facture-code=FA2.port=7"), "ok");  // every duplicate is written
  EXPECT_EQ(db.Get("factures.facture-code=FA2.port", -1), "7;7");

  // The backslash keeps the dot out of the path syntax: unescaped, "12.5" would be split into two
  // patterns. The record FA3 does not exist yet and is created with this field.
  EXPECT_EQ(db.Put("factures.facture-code=FA3.montant_ht=12\\.5"), "");
  EXPECT_EQ(db.Put("factures.facture-code=FA3.code=FA3"), "");
  // The same call as the line above, but the field now exists, so the answer changes from "" to
  // "ok".
  EXPECT_EQ(db.Put("factures.facture-code=FA3.code=FA3"), "ok");
  EXPECT_EQ(db.Get("factures.facture-code=FA3.montant_ht", 1), "12.5");
  EXPECT_EQ(db.Get("factures.facture.code", -1), "FA1;FA2;FA2;FA3");

  EXPECT_EQ(db.Put("factures.facture-code=A\\-1\\=2\\.3.client=x;y"), "");
  // A ";" inside a value is not told apart from the separator, so this single field counts as two
  // values and an expected count of 2 raises no warning.
  EXPECT_EQ(db.Get("factures.facture-code=A\\-1\\=2\\.3.client", 2), "x;y");

  EXPECT_EQ(db.Put("avoirs.avoir-code=AV1.montant_ttc=3"), "");  // the container is created too
  EXPECT_EQ(db.Get("avoirs.avoir-code=AV1.montant_ttc", 1), "3");
  EXPECT_EQ(TraceText(), "");
  // The backslashes are gone from the stored code. The record holds only the field that was put:
  // selecting by the code attribute does not add a code field.
  EXPECT_NE(db.XMLText().find("    <facture code=\"A-1=2.3\">\r\n      <client>x;y</client>\r\n"),
            std::string::npos);
}

TEST_F(XMLDBManagerTest, PutReportsOnStandardOutput) {
  TXMLDBManager db(fFiles, Write("f.xml", kFactures));
  testing::internal::CaptureStdout();
  // The leading dot makes the first pattern empty, which is a climb and is refused. The next call
  // lacks "=value" and gets the same message and the same empty result.
  EXPECT_EQ(db.Put(".factures.facture-code=FA1.port=1"), "");
  EXPECT_EQ(db.Put("factures.facture-code=FA1.port"), "");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Remontée arborescence interdite pour le PUT\nRemontée arborescence interdite pour le PUT\n");

  TXMLDBManager mixed(fFiles, Write("m.xml", "<bases><x><a>1<b/></a></x></bases>"));
  testing::internal::CaptureStdout();
  // The field holds an element beside its text, so its content stays as it was, as the text below
  // shows: the message on standard output is the only sign, since the result is still "ok".
  EXPECT_EQ(mixed.Put("x.a=2"), "ok");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "NosqlServer_Unit:TNoSqlServer_Form.PUT: multichamp texte\n");
  EXPECT_EQ(mixed.XMLText(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n  <x>\r\n    <a>1<b/></a>\r\n"
            "  </x>\r\n</bases>\r\n");
}

TEST_F(XMLDBManagerTest, PutRefusesNamesThatWouldBreakTheFile) {
  TXMLDBManager db(fFiles, Write("f.xml", kFactures));
  db.Put("factures.bad name-code=1.x=1");
  db.Put("factures.facture-co<de=1.x=1");
  db.Put("factures.=1");
  // The three calls hold a blank in an element name, a "<" in an attribute name and an empty field
  // name. The names must be checked before anything is created, or a refused call would leave a
  // half-made record and a dirty store.
  EXPECT_FALSE(db.IsDirty());
  EXPECT_NE(TraceText().find("TXMLDBManager.PUT: nom d'element ou d'attribut invalide"), std::string::npos);
}

TEST_F(XMLDBManagerTest, DeleteRemovesTheFirstMatch) {
  TXMLDBManager db(fFiles, Write("f.xml", kFactures));
  db.Delete("factures.facture-code=FA9");
  EXPECT_FALSE(db.IsDirty());
  EXPECT_EQ(db.Get("factures.facture.code", -1), "FA1;FA2;FA2");

  // Within each record reached the first matching field goes. Both FA2 records are reached, so
  // both lose their port; the port of FA1 was empty already, which leaves the whole list blank.
  EXPECT_EQ(db.Delete("factures.facture-code=FA2.port"), "");
  EXPECT_EQ(db.Get("factures.facture.port", -1), "");  // the port field of every FA2 record
  // Here the record is the last pattern and the container is its only parent, so just the first
  // FA2 is removed and the second, dated 05/06/2024, stays.
  db.Delete("factures.facture-code=FA2");
  EXPECT_EQ(db.Get("factures.facture.date", -1), "01/02/2024;05/06/2024");
  db.Delete("factures.facture.date");  // the first date field of every record
  EXPECT_EQ(db.Get("factures.facture.date", -1), "");
  db.Delete("factures.facture.code=FA2");  // a value without attribute only selects: nothing goes
  EXPECT_EQ(db.Get("factures.facture.code", -1), "FA1;FA2");
  // Climbing inside a Delete: the record of FA1 removes the record of FA2 through the container.
  db.Delete("factures.facture-code=FA1.code...facture-code=FA2");
  EXPECT_EQ(db.Get("factures.facture.code", -1), "FA1");
  // The record removes itself; the walk must not touch it afterwards.
  db.Delete("factures.facture-code=FA1.code...facture-code=FA1.code");
  db.Delete("factures.facture-code=FA1.code...facture-code=FA1");
  EXPECT_EQ(db.Get("factures.facture.code", -1), "");
  // Removing the container takes all that is left in it; the root remains and is written as an
  // empty element.
  db.Delete("factures");
  EXPECT_EQ(db.XMLText(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases/>\r\n");
}

// A journalled store keeps its changes so that, made again on the tree as its file reads back, they give
// the live tree: random Put and Delete calls (duplicate codes, values the file escapes or keeps as they
// are), written to the file at random points as checkpoints, each followed by a replay on the file read back.
TEST_F(XMLDBManagerTest, KeptChangesReplayedOnTheWrittenFileGiveTheLiveTree) {
  const std::vector<std::string> codes = {"FA1", "FA2", "FA3", "FA\\.4", "FA-5"};
  const std::vector<std::string> fields = {"code", "date", "client", "port", "montant_ttc"};
  const std::vector<std::string> values = {"", " ", "15", "12\\.5", "a;b", "x\r\ny", "<&>\"'", "\t", "é"};
  // The seed fixes the whole walk, so the number shown by a failure is enough to run the same
  // steps again.
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto pick = [&random](const std::vector<std::string>& from) {
      return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    const std::string path = Write("journalled.xml", kFactures);
    TXMLDBManager live(fFiles, path);
    live.SetJournaled(true);
    std::vector<TXMLDBManager::TChange> sinceCheckpoint;
    // Replays on a second store read from the file as last written, never on the live one, so the
    // changes kept must be enough by themselves to rebuild the live text.
    const auto expectReplayGivesLive = [&] {
      TXMLDBManager replayed(fFiles, path);
      replayed.Replay(sinceCheckpoint);
      ASSERT_EQ(replayed.XMLText(), live.XMLText());
    };
    for (int step = 0; step < 150; ++step) {
      const std::string record = "factures.facture-code=" + pick(codes);
      // Of the ten values drawn, one deletes a record, one deletes a field, one writes into a
      // container absent from the starting file, and seven put a field, so that records are made
      // faster than they go.
      switch (std::uniform_int_distribution<int>(0, 9)(random)) {
        case 0:
          live.Delete(record);
          break;
        case 1:
          live.Delete(record + "." + pick(fields));
          break;
        case 2:
          live.Put("devis.devis-code=DE1.date=" + pick(values));  // a container that is missing
          break;
        default:
          live.Put(record + "." + pick(fields) + "=" + pick(values));
      }
      // TakeChanges empties the store's own list, so what it returns has to be gathered here until
      // the next checkpoint.
      for (TXMLDBManager::TChange& change : live.TakeChanges()) sinceCheckpoint.push_back(std::move(change));
      if (std::uniform_int_distribution<int>(0, 19)(random) == 0) {
        // The order matters: the replay needs the old file together with the changes made since.
        // Once the new text is written those changes are part of the file, and the list must start
        // again from empty.
        expectReplayGivesLive();
        ASSERT_TRUE(fFiles.ReplaceFileDurably(path, live.LendXMLText()));
        sinceCheckpoint.clear();
      }
    }
    expectReplayGivesLive();
    EXPECT_FALSE(sinceCheckpoint.empty() && live.XMLText() == kFactures) << "the walk changed nothing";
  }
}

TEST_F(XMLDBManagerTest, AJournalledStoreKeepsOnlyChangesAndNeverSavesItself) {
  const std::string path = Write("kept.xml", kFactures);
  {
    TXMLDBManager store(fFiles, path);
    store.SetJournaled(true);
    // Calls that leave the tree as it is must not enter the journal. The same holds for deleting a
    // record that does not exist.
    store.Put("factures.facture-code=FA1.date=01/02/2024");  // already so
    store.Delete("factures.facture-code=FA9");               // no such record
    EXPECT_TRUE(store.TakeChanges().empty());
    store.Put("factures.facture-code=FA1.port=7");
    store.Delete("factures.facture-code=FA2");
    // The flag is true for a deletion and false for a put, and the path is kept as it was given,
    // so that Replay can make the same call again.
    EXPECT_EQ(store.TakeChanges(),
              (std::vector<TXMLDBManager::TChange>{{false, "factures.facture-code=FA1.port=7"},
                                                   {true, "factures.facture-code=FA2"}}));
    EXPECT_TRUE(store.TakeChanges().empty());
    // Leaves a change pending when the store is destroyed, to show that the destructor of a
    // journalled store does not write it to the file.
    store.Put("factures.facture-code=FA3.port=1");
  }
  EXPECT_EQ(platform::RealFileSystem().ReadWholeFile(path), kFactures)
      << "its file is its owner's checkpoint";
}

TEST_F(XMLDBManagerTest, SaveWritesTheFixedLayout) {
  std::string path = Write("f.xml", kFactures);
  {
    TXMLDBManager db(fFiles, path);
    EXPECT_EQ(db.XMLText(), kFactures);
    db.Put("factures.facture-code=FA1.port=1");
    // The port goes from empty to 1 and back, so the saved file must equal the starting one, with
    // <port/> and not <port></port>.
    db.Put("factures.facture-code=FA1.port=");  // emptied: written as <port/>
  }                                             // the destructor saves
  EXPECT_EQ(FileText(path), kFactures);

  std::string packed =
      Write("p.xml", "<?xml version='1.0'?><bases><factures>\n</factures><devis> </devis></bases>");
  TXMLDBManager db(fFiles, packed);
  ASSERT_TRUE(db.IsLoaded());
  // Blank text directly inside a container is layout, not content, so both containers come out
  // empty. The declaration is written in the fixed form, whatever the one read looked like.
  EXPECT_EQ(
      db.XMLText(),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n  <factures/>\r\n  <devis/>\r\n</bases>\r\n");
}

// A file as the server writes it reads back and saves again byte for byte, whatever its elements hold:
// escaped characters, attributes, empty and blank fields, mixed text and elements, nested elements.
TEST_F(XMLDBManagerTest, ASavedFileReadsAndSavesAgainUnchanged) {
  // Attributes and text are escaped differently: the quote and the tab are written as references
  // in the code attribute, but as they are in the code element. CR and LF are references in both,
  // since a raw one would break the line layout.
  const std::string file =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<bases>\r\n"
      "  <factures>\r\n"
      "    <facture code=\"A&amp;B &quot;1&quot;&#9;&lt;\">\r\n"
      "      <code>A&amp;B \"1\"\t&lt;</code>\r\n"
      "      <societe>L'OFFICINE &lt;NORD&gt; &amp; FILS</societe>\r\n"
      "      <port/>\r\n"
      "      <espace> </espace>\r\n"
      "      <note>a&#13;&#10;b&#1;c</note>\r\n"
      "      <client>x<b>y</b>z<c/>&amp;</client>\r\n"
      "      <lignes>\r\n"
      "        <ligne n=\"1\">P1</ligne>\r\n"
      "        <ligne n=\"2\"/>\r\n"
      "      </lignes>\r\n"
      "    </facture>\r\n"
      "    <facture code=\"FA2\">\r\n"
      "      <code>FA2</code>\r\n"
      "    </facture>\r\n"
      "  </factures>\r\n"
      "  <devis/>\r\n"
      "</bases>\r\n";
  const std::string path = Write("f.xml", file);
  TXMLDBManager db(fFiles, path);
  ASSERT_TRUE(db.IsLoaded()) << db.LoadError();
  EXPECT_EQ(db.XMLText(), file);
  struct {
    const char* path;
    const char* value;
  } reads[] = {
      {"factures.facture.code", "A&B \"1\"\t<;FA2"},
      {"factures.facture.societe", "L'OFFICINE <NORD> & FILS"},
      {"factures.facture.port", ""},
      {"factures.facture.espace", " "},
      {"factures.facture.note",
       "a\r\nb\x01"
       "c"},
      {"factures.facture.client", ""},  // mixed content is not a value
      {"factures.facture.lignes.ligne", "P1"},
  };
  for (const auto& r : reads) EXPECT_EQ(db.Get(r.path, -1), r.value) << r.path;
  // "code=FA2" selects the field by its text, the empty pattern climbs to its record, and the last
  // pattern reads the code there.
  EXPECT_EQ(db.Get("factures.facture.code=FA2..code", -1), "FA2");

  // A change to one record leaves every other byte of the file as it was read.
  db.Put("factures.facture-code=FA2.code=FA3");
  // The value ends where it began, but the record has been touched and must be written afresh. The
  // comparison shows that the fresh text matches the bytes first read.
  db.Put("factures.facture-code=FA2.code=FA2");
  ASSERT_TRUE(db.Save());
  EXPECT_EQ(FileText(path), file);
  // Without the kept texts each record is written from its content, so this compares the writer
  // itself with the file and not a copy of what was read.
  db.SetRecordTextCacheEnabled(false);
  EXPECT_EQ(db.XMLText(), file);

  // Values read from the file are rewritten, emptied and refilled like values written since.
  db.Put("factures.facture-code=FA2.code=FA9");
  db.Put("factures.facture.espace=");
  // No code is given, so both records are written. FA2 had no port and gets one, which is why the
  // list below reads "5;5".
  db.Put("factures.facture.port=5");
  EXPECT_EQ(db.Get("factures.facture.code", -1), "A&B \"1\"\t<;FA9");
  EXPECT_EQ(db.Get("factures.facture.espace", -1), "");
  EXPECT_EQ(db.Get("factures.facture.port", -1), "5;5");
  const std::string text = db.XMLText();
  EXPECT_NE(text.find("<code>FA9</code>\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("      <espace/>\r\n      <note>"), std::string::npos) << text;
}

// Comments and processing instructions are not kept; nor is a blank that follows one of them (a field
// holding a value and such a blank holds just that value).
TEST_F(XMLDBManagerTest, CommentsAndInstructionsAreDropped) {
  TXMLDBManager db(fFiles,
                   Write("f.xml",
                         "<?xml version=\"1.0\"?><!-- index --><bases><x><a>t<!--c-->  </a><b>u<?pi?> </b>"
                         "<c>v<!--c-->w</c><d><!--c--> </d></x></bases>"));
  ASSERT_TRUE(db.IsLoaded()) << db.LoadError();
  EXPECT_EQ(
      db.XMLText(),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n  <x>\r\n    <a>t</a>\r\n    <b>u</b>\r\n"
      "    <c>vw</c>\r\n    <d/>\r\n  </x>\r\n</bases>\r\n");
  EXPECT_EQ(db.Get("x.a", -1), "t");
  EXPECT_EQ(db.Get("x.b", -1), "u");
  EXPECT_EQ(db.Get("x.c", -1), "");  // two texts: not a value
  EXPECT_EQ(db.Get("x.d", -1), "");
}

TEST_F(XMLDBManagerTest, EveryValueReadsBackUnchanged) {
  const std::vector<std::string> values = {
      "a<b>&c\"d'e", "line1\r\nline2", "cr\ronly", "lf\nonly", " ",      "  lead and trail  ",
      "\t",          "é ü €",          "]]>",      "&amp;x",   "x\x01y", "\r\n",
  };
  std::string path = Write("f.xml", kFactures);
  {
    TXMLDBManager db(fFiles, path);
    for (std::size_t i = 0; i < values.size(); ++i) {
      // EscapeChars protects only the three characters that paths give a meaning to. The quote,
      // "<", "&", tab and line break in the code are there for the file's own escaping, and the
      // number keeps the codes distinct.
      std::string code = SM.EscapeChars("C" + std::to_string(i) + " \"<&\t\r\n", ".-=");
      db.Put("factures.facture-code=" + code + ".societe=" + SM.EscapeChars(values[i], ".-="));
    }
    // Saves explicitly to check the result; the block then ends the store before the file is read
    // again.
    ASSERT_TRUE(db.Save());
  }
  TXMLDBManager reloaded(fFiles, path);
  ASSERT_TRUE(reloaded.IsLoaded()) << reloaded.LoadError();
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The lookup must build the same escaped code as the write did, while the result is compared
    // with the plain value: escapes belong to the path and are not part of what is stored.
    std::string code = SM.EscapeChars("C" + std::to_string(i) + " \"<&\t\r\n", ".-=");
    EXPECT_EQ(reloaded.Get("factures.facture-code=" + code + ".societe", -1), values[i])
        << "value " << testing::PrintToString(values[i]);
  }
  // The layout that line readers rely on is kept: no raw line break inside a value.
  std::string text = FileText(path);
  EXPECT_EQ(text.find("line1\r\n"), std::string::npos);
  EXPECT_NE(text.find("<societe>line1&#13;&#10;line2</societe>"), std::string::npos);
}

TEST_F(XMLDBManagerTest, MissingOrMalformedFilesDoNotLoad) {
  struct {
    const char* name;
    const char* content;  // nullptr: no file
  } cases[] = {
      {"missing.xml", nullptr},
      {"empty.xml", ""},
      {"declaration_only.xml", "<?xml version=\"1.0\"?>\r\n"},
      {"unclosed.xml", "<bases><factures>"},
      {"garbage.xml", "\x01\x02 not xml"},
  };
  for (const auto& c : cases) {
    std::string path = c.content ? Write(c.name, c.content) : fFolder + "/" + c.name;
    std::string error;
    // Create gives no store at all for a file that does not load, and its message must name the
    // path. The constructor used below gives an object that exists but is not loaded.
    EXPECT_EQ(TXMLDBManager::Create(fFiles, path, &error), nullptr) << c.name;
    EXPECT_NE(error.find(path), std::string::npos) << c.name << ": " << error;
    {
      // The block ends before the file is checked, so the destructor has run after a Put. For the
      // missing file the check also requires that none was created.
      TXMLDBManager db(fFiles, path);
      EXPECT_FALSE(db.IsLoaded()) << c.name;
      EXPECT_EQ(db.Get("factures.facture.code", -1), "") << c.name;
      db.Put("factures.facture-code=FA1.code=FA1");
    }
    EXPECT_EQ(platform::RealFileSystem().ReadWholeFile(path),
              c.content ? std::optional<std::string>(c.content) : std::nullopt)
        << c.name << ": an unloaded store must not overwrite its file";
  }
}

TEST_F(XMLDBManagerTest, SaveSkipsAnUnchangedTreeAndKeepsTheOldFileOnFailure) {
  std::string path = Write("f.xml", kFactures);
  platform::TFaultInjectingFileSystem faulty;
  // Declared after the faulty file system and before the store. Locals are destroyed in reverse
  // order, so the store goes first and any save it makes at the end still has a file system to
  // use.
  platform::TScopedFileSystem scoped(fFiles, faulty);
  TXMLDBManager db(fFiles, path);
  EXPECT_TRUE(db.Save());
  // The first call changes only the second FA2 record and the next one changes both, from "15;15"
  // to "20;20", which is what the reloaded file shows at the end.
  db.Put("factures.facture-code=FA2.port=15");  // already 15 in the first FA2, 20 in the second
  db.Put("factures.facture-code=FA2.port=20");
  EXPECT_TRUE(db.IsDirty());
  // The replacement is put in place by a rename, so failing that step must leave the old file
  // whole. The store stays dirty, which lets the next Save try again.
  faulty.FailNext(TOp::Rename);
  EXPECT_FALSE(db.Save());
  EXPECT_EQ(FileText(path), kFactures);
  EXPECT_NE(TraceText().find("TXMLDBManager.Save: impossible d'ecrire le fichier"), std::string::npos);
  EXPECT_TRUE(db.IsDirty());
  EXPECT_TRUE(db.Save());
  EXPECT_FALSE(db.IsDirty());
  // The count is taken after a successful save. Neither a put of the same value nor the deletion
  // of an absent record may cause another write.
  int writes = faulty.Calls(TOp::Write);
  EXPECT_TRUE(db.Save());
  db.Put("factures.facture-code=FA1.date=01/02/2024");  // the same value: no change
  db.Delete("factures.facture-code=FA9");
  EXPECT_TRUE(db.Save());
  EXPECT_EQ(faulty.Calls(TOp::Write), writes);
  TXMLDBManager reloaded(fFiles, path);
  EXPECT_EQ(reloaded.Get("factures.facture.port", -1), "20;20");
}

// The code index must give exactly what a scan of the container gives, through duplicates,
// deletions and re-creations.
TEST_F(XMLDBManagerTest, CodeIndexAgreesWithTheScan) {
  std::string text = "<bases><factures>";
  for (int i = 0; i < 40; ++i) {
    // 7 and 12 share no factor, so i * 7 % 12 runs through all twelve codes before repeating: 0,
    // 7, 2, 9 and so on. Forty records give four each to these first four codes and three to the
    // others.
    std::string c = "FA" + std::to_string(i * 7 % 12);  // most codes appear several times
    text +=
        "<facture code=\"" + c + "\"><code>" + c + "</code><port>" + std::to_string(i) + "</port></facture>";
  }
  const std::string file = Write("f.xml", text + "</factures></bases>");
  TXMLDBManager indexed(fFiles, file);
  TXMLDBManager scanned(fFiles, file);
  // The reference store searches its containers and writes each record afresh, so it depends on
  // neither of the shortcuts under test.
  scanned.SetCodeIndexEnabled(false);
  scanned.SetRecordTextCacheEnabled(false);
  std::mt19937 random(20240601);
  auto code = [&] { return "FA" + std::to_string(random() % 12); };
  for (int step = 0; step < 3000; ++step) {
    std::string c = code();
    std::string path;
    switch (random() % 7) {
      case 0:
      case 1:
        path = "factures.facture-code=" + c + ".port=" + std::to_string(step);
        break;
      case 2:
        // Writes the port of all the records in one call, and so gives one back to records that
        // had lost theirs.
        path = "factures.facture.port=" + std::to_string(step);
        break;
      case 3:
        path = "factures.facture-code=" + c;
        break;
      case 4:
        path = "factures.facture-code=" + c + ".port";
        break;
      case 5:
        // Deletes through a climb: while the walk is in a record with code c, it removes a record
        // from the container, possibly that same one.
        path = "factures.facture-code=" + c + ".code..." + "facture-code=" + code();
        break;
      default:
        // Records of another element name take the same codes, so an index that went by code alone
        // would mix them with the facture records.
        path = "factures.autre-code=" + c + ".x=1";
        break;
    }
    // An "=" is no sign of a value here, since the deletions select by code; only "port=" and
    // "x=1" mark the calls to Put.
    if (path.find("port=") != std::string::npos || path.find("x=1") != std::string::npos) {
      testing::internal::CaptureStdout();
      EXPECT_EQ(indexed.Put(path), scanned.Put(path)) << path;
      testing::internal::GetCapturedStdout();
    } else {
      indexed.Delete(path);
      scanned.Delete(path);
    }
    std::string probe = "factures.facture-code=" + code() + ".port";
    ASSERT_EQ(indexed.Get(probe, -1), scanned.Get(probe, -1)) << "step " << step << " after " << path;
    // The indexed store keeps the written text of unchanged records between writes (and gathers the
    // pieces it keeps every few dozen writes).
    if (step < 150 || step % 25 == 0) {
      // Early on the text is compared after each step, later after 25, so that records changed,
      // removed and created again pile up between two writes.
      ASSERT_EQ(indexed.XMLText(), scanned.XMLText()) << "step " << step << " after " << path;
    }
  }
  EXPECT_EQ(indexed.XMLText(), scanned.XMLText());
  for (int i = 0; i < 12; ++i) {
    std::string probe = "factures.facture-code=FA" + std::to_string(i) + ".port";
    EXPECT_EQ(indexed.Get(probe, -1), scanned.Get(probe, -1)) << probe;
  }
}

// A save writes only the records changed since the last one; whatever the changes between two saves,
// the file is the one a save writing every record gives.
TEST_F(XMLDBManagerTest, ASaveAfterRecordsAreRemovedAndAddedWritesWhatAWholeWriteGives) {
  const std::string two =
      "<bases><factures><facture code=\"F1\"><port>1</port></facture>"
      "<facture code=\"F2\"><port>2</port></facture></factures>"
      "<devis><devis code=\"D1\"><port>3</port></devis></devis><avoirs/></bases>";
  struct TScenario {
    const char* fName;
    std::vector<std::string> fChanges;  // paths with a value are put, the others deleted
  };
  const std::vector<TScenario> scenarios = {
      {"a container emptied", {"devis.devis-code=D1"}},
      {"a container emptied, then given a record", {"devis.devis-code=D1", "devis.devis-code=D2.port=4"}},
      {"records added to an empty container", {"avoirs.avoir-code=A1.port=5", "avoirs.avoir-code=A2.port=6"}},
      {"removed and added again, twice",
       {"factures.facture-code=F2", "factures.facture-code=F3.port=7", "factures.facture-code=F3",
        "factures.facture-code=F4.port=8", "factures.facture-code=F1.port=9"}},
      {"a record added, then changed and removed",
       {"factures.facture-code=F5.port=1", "factures.facture-code=F5.port=2", "factures.facture-code=F5"}},
      {"a container added", {"stats.stat-code=S1.port=1", "factures.facture-code=F1.port=0"}},
  };
  for (const TScenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.fName);
    const std::string path = Write("s.xml", two);
    TXMLDBManager kept(fFiles, path);
    TXMLDBManager whole(fFiles, path);
    whole.SetRecordTextCacheEnabled(false);
    // Without this write there would be no kept text, and the changes that follow would test
    // nothing.
    ASSERT_EQ(kept.XMLText(), whole.XMLText());  // the first write: every record's text is now kept
    testing::internal::CaptureStdout();
    for (const std::string& change : scenario.fChanges)
      for (TXMLDBManager* store : {&kept, &whole}) {
        // Paths that only select also hold an "=", so "port=" tells a put from a deletion.
        if (change.find("port=") != std::string::npos)
          store->Put(change);
        else
          store->Delete(change);
      }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(kept.XMLText(), whole.XMLText());
    // The second write relies on what the first one kept, so text left behind by a removed record
    // would show only now. F1 survives all the scenarios and can be changed in each.
    kept.Put("factures.facture-code=F1.port=after");
    whole.Put("factures.facture-code=F1.port=after");
    EXPECT_EQ(kept.XMLText(), whole.XMLText()) << "the save after";
  }
}

TEST_F(XMLDBManagerTest, ACodeIndexBuiltApartAgreesWithTheScan) {
  const std::string path = Write("f.xml", kFactures);
  TXMLDBManager scanned(fFiles, path);
  scanned.SetCodeIndexEnabled(false);
  // Built on another thread and adopted before any change.
  TXMLDBManager early(fFiles, path, /*WithCodeIndex=*/false);
  TXMLDBManager::TCodeIndexes index;
  // The store is only read while the index is built, and the join ends the thread before the index
  // is adopted or the store changes.
  std::thread([&early, &index] { index = early.BuildCodeIndex(); }).join();
  early.AdoptCodeIndex(std::move(index));
  // Built, then the store changes (a record added, one removed) before the index is adopted: the index
  // given is stale and must not be the one used.
  TXMLDBManager late(fFiles, path, /*WithCodeIndex=*/false);
  // Taken from the records as loaded: it still lists FA1 and lacks FA9, the two things changed
  // before it is adopted.
  TXMLDBManager::TCodeIndexes stale = late.BuildCodeIndex();
  const auto change = [](TXMLDBManager& store, const std::string& aPath) {
    testing::internal::CaptureStdout();
    // A path with a value holds two "=" signs, so its first and last positions differ, and it is
    // put. "factures.facture-code=FA1" holds one, and is deleted.
    if (aPath.find('=') != aPath.rfind('='))
      store.Put(aPath);
    else
      store.Delete(aPath);
    testing::internal::GetCapturedStdout();
  };
  const std::vector<std::string> before = {"factures.facture-code=FA9.port=7", "factures.facture-code=FA1"};
  for (const std::string& p : before) {
    for (TXMLDBManager* store : {&scanned, &early, &late}) change(*store, p);
    // The changes alone do not end the wait; the store goes on taking changes until an index is
    // adopted.
    EXPECT_TRUE(late.AwaitsCodeIndex());
  }
  late.AdoptCodeIndex(std::move(stale));
  EXPECT_FALSE(late.AwaitsCodeIndex());

  // Probes a removed code (FA1), a duplicate one (FA2), an added one (FA9) and one that appears
  // only with the later changes (FA10). Count would reveal a stale entry even where the ports read
  // the same.
  const auto agree = [&](const std::string& when) {
    for (const char* code : {"FA1", "FA2", "FA9", "FA10"}) {
      const std::string probe = std::string("factures.facture-code=") + code;
      for (TXMLDBManager* store : {&early, &late}) {
        EXPECT_EQ(store->Get(probe + ".port", -1), scanned.Get(probe + ".port", -1)) << when << " " << probe;
        EXPECT_EQ(store->Count(probe), scanned.Count(probe)) << when << " " << probe;
      }
    }
  };
  agree("once adopted");
  // Once adopted, the index has to follow the store: a record is added, the first of the two FA2
  // records goes and a field of FA9 changes.
  for (const char* p :
       {"factures.facture-code=FA10.port=1", "factures.facture-code=FA2", "factures.facture-code=FA9.port=8"})
    for (TXMLDBManager* store : {&scanned, &early, &late}) change(*store, p);
  agree("after later changes");
  EXPECT_EQ(late.XMLText(), scanned.XMLText());
}

}  // namespace
