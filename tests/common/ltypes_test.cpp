/*
 * Checks an owning list and a key-sorted list of string pairs through their results and the trace
 * lines they write. The fixture sends the trace to a scratch folder and creates the trace form
 * before each test, then frees it afterwards. A typical test drives a list, compares counts, items
 * or keys, then matches the whole trace against literal lines, so wording, blank lines and message
 * order count as behaviour.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/ltrace_unit.h"
#include "common/ltypes_unit.h"
#include "support/scratch_folder.h"

namespace {

// Captures the trace lines that the messenger writes while a test runs (trace.txt goes to a temp folder).
class LTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    M.SetTraceFolder(fFolder.string());
    CreateTrace_Form();
  }
  void TearDown() override {
    FreeTrace_Form();
    M.SetTraceFolder("");
  }
  // Copies the memo into plain strings, so a whole trace can be compared with one expected vector.
  std::vector<std::string> Trace() const {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < Trace_Form->Trace_Memo.LineCount(); ++i)
      lines.push_back(Trace_Form->Trace_Memo.Line(i));
    return lines;
  }
  TScratchFolder fScratch;
  // Initialised from fScratch, so it must stay declared after it.
  std::filesystem::path fFolder{fScratch.Root()};
};

// Counts live instances, to check who frees what.
struct TCounted {
  // Only this constructor counts up; a copied instance would lower the count without having raised
  // it.
  explicit TCounted(int v) : value(v) { ++alive; }
  ~TCounted() { --alive; }
  int value;
  static inline int alive = 0;
};

// Reads by position, so a comparison checks the order as well as the content.
std::vector<std::string> Keys(const TListOfPairOfStrings& list) {
  std::vector<std::string> keys;
  for (int i = 0; i < list.GetCount(); ++i) keys.push_back(list.GetItem(i)->Key);
  return keys;
}

TEST_F(LTypesTest, ListOwnsItemsAndDeleteHandsThemBack) {
  {
    TMyList<TCounted> list("items");
    list.Add(std::make_unique<TCounted>(1));
    list.Add(std::make_unique<TCounted>(2));
    list.Add(std::make_unique<TCounted>(3));
    ASSERT_EQ(TCounted::alive, 3);
    // Items 1, 2, 3 become 1, 3: the item with value 3 moves from index 2 to index 1.
    std::unique_ptr<TCounted> removed = list.Delete(1);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->value, 2);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetItem(1)->value, 3);
    EXPECT_EQ(TCounted::alive, 3);  // the removed item still lives with the caller
  }
  // Both the list and the removed pointer have gone out of scope here.
  EXPECT_EQ(TCounted::alive, 0);
  EXPECT_TRUE(Trace().empty());
}

TEST_F(LTypesTest, InsertChecksItemAndIndex) {
  TMyList<TCounted> list("");
  // The three insertions give 10, then 5 10, then 5 10 20.
  list.Insert(0, std::make_unique<TCounted>(10));  // index = count appends
  list.Insert(0, std::make_unique<TCounted>(5));   // before the first
  list.Insert(list.GetCount(), std::make_unique<TCounted>(20));
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetItem(0)->value, 5);
  EXPECT_EQ(list.GetItem(2)->value, 20);

  // With three items the accepted indexes run from 0 to 3, so 4 is the first one refused.
  list.Insert(4, std::make_unique<TCounted>(99));
  list.Insert(-1, std::make_unique<TCounted>(99));
  // The index is valid here; the null item alone causes the refusal, unlike Add below.
  list.Insert(1, nullptr);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(TCounted::alive, 3);  // refused items were freed, not leaked
  const std::vector<std::string> expected = {
      "", "----------ERROR----------", "llTypes_Unit:TMyList.Insert: index trop grand  4",
      "", "----------ERROR----------", "llTypes_Unit:TMyList.Insert: index negatif  -1",
      "", "----------ERROR----------", "llTypes_Unit:TMyList.Insert:Non Assigned Item"};
  EXPECT_EQ(Trace(), expected);
}

TEST_F(LTypesTest, BadAccessesAreReportedAndSurvived) {
  TMyList<TCounted> list("fSectionList");
  EXPECT_EQ(list.Add(nullptr), 0);  // a null item is still appended
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetItem(0), nullptr);
  // A null result stands for a stored null as well as for a bad index; only the trace tells them
  // apart.
  EXPECT_EQ(list.GetItem(3), nullptr);
  EXPECT_EQ(list.Delete(5), nullptr);
  EXPECT_EQ(list.GetCount(), 1);
  // The name given to the constructor comes back in the out-of-range message.
  const std::vector<std::string> expected = {
      "---Warning---",
      "lTypes_Unit:TMyList.Add: Adding nil to list",
      "",
      "----------ERROR----------",
      "TMyList.GetItem : resultat nil",
      "",
      "----------ERROR----------",
      "TMyList.GetItem : Result est nil",
      "TMyList.GetItem[ 3 ] : index hors limites liste id :  fSectionList",
      "",
      "----------ERROR----------",
      "TMyList.GetItem : Result est nil",
      "",
      "----------ERROR----------",
      "lTypes_Unit:TMyList.Delete : Bad index  5"};
  EXPECT_EQ(Trace(), expected);
}

TEST_F(LTypesTest, GetIndexFindsKeyOrInsertionPoint) {
  TListOfPairOfStrings empty("");
  EXPECT_EQ(empty.GetIndex("FA1"), 0);

  TListOfPairOfStrings list("");
  list.AddKeyValue("FA3", "b");
  list.AddKeyValue("FA1", "a");
  // The sorted list is FA1, FA3. FA2 and FA3 both give 1, so the index alone does not say whether
  // the key is present. FA4 gives 2, the count, and FA10 falls between FA1 and FA3.
  const struct {
    const char* key;
    int expected;
  } cases[] = {{"FA2", 1}, {"FA4", 2}, {"FA0", 0}, {"FA3", 1}, {"FA1", 0}, {"FA", 0}, {"FA10", 1}};
  for (const auto& c : cases) EXPECT_EQ(list.GetIndex(c.key), c.expected) << "key: " << c.key;
}

TEST_F(LTypesTest, KeysStayStrictlySortedWhateverTheInsertionOrder) {
  TListOfPairOfStrings list("");
  const std::vector<std::string> inserted = {"m", "fa1", "FA1", "b", "z",  "FA10",
                                             "a", "FA2", "m",   "c", "FA1"};
  for (const std::string& k : inserted) list.AddKeyValue(k, "v" + k);
  // Eleven insertions leave nine keys, since m and FA1 come twice. The order is by character, not
  // by number or alphabet: FA10 precedes FA2, and capitals precede small letters.
  const std::vector<std::string> expected = {"FA1", "FA10", "FA2", "a", "b", "c", "fa1", "m", "z"};
  EXPECT_EQ(Keys(list), expected);
  for (const std::string& k : expected) EXPECT_EQ(list.GetValue(k), "v" + k) << "key: " << k;
  EXPECT_TRUE(Trace().empty());
}

TEST_F(LTypesTest, AddKeyValueReplacesAndRefusesEmptyKey) {
  TListOfPairOfStrings list("");
  list.AddKeyValue("FA36051", "10.0.0.1");
  list.AddKeyValue("FA36051", "10.0.0.2");
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetValue("FA36051"), "10.0.0.2");
  // An empty key is refused with an error, while an empty value below is stored with only a
  // warning.
  list.AddKeyValue("", "x");
  EXPECT_EQ(list.GetCount(), 1);
  list.AddKeyValue("k", "");
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_TRUE(list.KeyExist("k"));
  EXPECT_EQ(list.GetValue("k"), "");
  const std::vector<std::string> expected = {
      "", "----------ERROR----------", "LTypes_Unit:TListOfPairOfStrings.add: cle vide", "---Warning---",
      "LTypes_Unit:TListOfPairOfStrings.add: data vide"};
  EXPECT_EQ(Trace(), expected);
}

TEST_F(LTypesTest, AbsentKeyGivesEmptyValueWithWarningAndRemoveIsQuiet) {
  TListOfPairOfStrings list("");
  list.AddKeyValue("FA1", "a");
  list.AddKeyValue("FA2", "b");
  EXPECT_FALSE(list.KeyExist("fa1"));
  // An absent key reads like a stored empty value; KeyExist tells the two apart.
  EXPECT_EQ(list.GetValue("FA3"), "");
  list.RemoveKeyValue("FA9");
  list.RemoveKeyValue("FA1");
  EXPECT_EQ(Keys(list), std::vector<std::string>{"FA2"});
  const std::vector<std::string> expected = {"---Warning---",
                                             "TListOfPairOfStrings.getValue: parametre n'existe pas : FA3"};
  EXPECT_EQ(Trace(), expected);
}

TEST_F(LTypesTest, QueueOfPendingEntries) {
  TMyList<TPairStringStringList> queues("");
  auto queue = std::make_unique<TPairStringStringList>();
  EXPECT_TRUE(queue->ValStr.empty());
  EXPECT_TRUE(queue->ValStringList.empty());
  queue->ValStr = "192.168.1.20";
  queue->ValStringList.push_back("FA36051;del");
  // Ownership moves into the list, so the entry is read back through GetItem from here on.
  EXPECT_EQ(queues.Add(std::move(queue)), 0);
  EXPECT_EQ(queues.GetItem(0)->ValStringList.front(), "FA36051;del");
}

}  // namespace
