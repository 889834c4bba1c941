// The country statistics read their four lists in one walk of the invoice index; the reply must stay
// the one that four separate whole-index reads, cut and zipped, give.
#include <string>
#include <string_view>
#include <vector>

#include "common/lstring_manager_unit.h"
#include "common/lxmldbmanager_unit.h"
#include "platform/operator_notices.h"
#include "platform/progress_bar.h"
#include "platform/repaint.h"
#include "server/listings/statistics_listings.h"
#include "support/data_folder.h"

namespace {

constexpr const char* kUneven = "TBorvanServer_Form.FirstLoadGrilleFactures: probleme de taille des listes";

// The reply built from four separate whole-index reads: field i of each list, empty past the end of a
// short list, for as many invoices as there are codes.
std::string FourReadsReply(TXMLDBManager& aStore, bool* aUneven) {
  std::vector<std::vector<std::string>> lists;
  for (const char* path : {"factures.facture.code", "factures.facture.date", "factures.facture.client",
                           "factures.facture.montant_ttc"}) {
    lists.emplace_back();
    SM.FieldsToStringList(aStore.Get(path, -1), ';', &lists.back(), 1);
  }
  const std::size_t count = lists[0].size();
  *aUneven = false;
  for (const auto& list : lists) *aUneven = *aUneven || list.size() != count;
  std::string reply;
  for (std::size_t i = 0; i < count; ++i) {
    for (const auto& list : lists) reply += (i < list.size() ? list[i] : std::string()) + ";";
  }
  if (!reply.empty()) reply.pop_back();
  return reply;
}

std::string Record(const std::string& aCode, const std::string& aFields) {
  return "<facture code=\"" + aCode + "\">" + aFields + "</facture>";
}

std::string Index(const std::string& aRecords) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases><factures>" + aRecords + "</factures></bases>";
}

}  // namespace

class StatisticsPaysTest : public TDataFolderTest {
 protected:
  void TearDown() override {
    platform::SetRepaintHook(nullptr);
    TDataFolderTest::TearDown();
  }
};

TEST_F(StatisticsPaysTest, ReplyIsTheOneOfFourSeparateReads) {
  const std::string full = Record("FA1",
                                  "<code>FA1</code><date>01/01/2024</date><client>1111</client>"
                                  "<societe>S</societe><montant_ttc>10,5</montant_ttc><port>0</port>");
  struct Case {
    const char* name;
    std::string index;
    std::string reply;  // what the reply must be, besides matching the four reads
  };
  const Case cases[] = {
      {"complete records",
       Index(full + Record("FA2",
                           "<code>FA2</code><date>02/01/2024</date><client>2222</client>"
                           "<montant_ttc>20</montant_ttc>")),
       "FA1;01/01/2024;1111;10,5;FA2;02/01/2024;2222;20"},
      // The short lists shift: FA2's date is FA3's, and the last invoice gets empty fields.
      {"an empty date and a missing client",
       Index(Record("FA2", "<code>FA2</code><date/><client>2222</client><montant_ttc>20</montant_ttc>") +
             Record("FA3", "<code>FA3</code><date>03/01/2024</date><montant_ttc>30</montant_ttc>")),
       "FA2;03/01/2024;2222;20;FA3;;;30"},
      {"fields in another order and repeated",
       Index(Record("FA4",
                    "<montant_ttc>40</montant_ttc><client>4444</client><date>04/01/2024</date>"
                    "<code>FA4</code><montant_ttc>41</montant_ttc>") +
             full),
       "FA4;04/01/2024;4444;40;FA1;01/01/2024;1111;41"},
      // "a;b" counts as two clients; the mixed amount is not read.
      {"a value holding ';' and a mixed one",
       Index(full + Record("FA5",
                           "<code>FA5</code><date>05/01/2024</date><client>a;b</client>"
                           "<montant_ttc>5<b/>0</montant_ttc>")),
       "FA1;01/01/2024;1111;10,5;FA5;05/01/2024;a;"},
      // A record without its code: more values than codes, the last values are not listed.
      {"an empty code", Index(full + Record("FA6", "<code/><date>06/01/2024</date><client>6666</client>")),
       "FA1;01/01/2024;1111;10,5"},
      {"only an empty code", Index(Record("FA7", "<code/><date>07/01/2024</date>")), ""},
      {"no invoice", Index(""), ""},
      {"records of another kind", Index("<devis code=\"DE1\"><code>DE1</code></devis>"), ""},
  };
  for (const Case& c : cases) {
    platform::OperatorNotices().AcknowledgeAll();
    WriteFile("Data/Factures.xml", c.index);
    TXMLDBManager store(fFiles, "./Data/Factures.xml");
    ASSERT_TRUE(store.IsLoaded()) << c.name << ": " << store.LoadError();
    bool uneven = false;
    const std::string expected = FourReadsReply(store, &uneven);
    int repaints = 0;
    platform::SetRepaintHook([&repaints](std::string_view what) { repaints += what == "BorvanServer_Form"; });
    platform::TProgressBar progress;
    EXPECT_EQ(BuildGrilleFacturesPourStatsPays(store, progress), expected) << c.name;
    EXPECT_EQ(expected, c.reply) << c.name;
    EXPECT_EQ(NoticeHas(kUneven), uneven) << c.name;
    // The bar moves, and the window is repainted, once per invoice.
    const int invoices = SM.FieldCount(store.Get("factures.facture.code", -1), ';');
    EXPECT_EQ(progress.Max(), invoices) << c.name;
    EXPECT_EQ(progress.Position(), invoices) << c.name;
    EXPECT_EQ(repaints, invoices) << c.name;
  }
}
