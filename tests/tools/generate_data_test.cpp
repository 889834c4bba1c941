// The benchmark's data generator: the folder it writes must be one the server accepts and its
// consistency check passes, and a seed must always give the same folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/lstring_manager_unit.h"
#include "common/lxmldbmanager_unit.h"
#include "generate_data/data_generator.h"
#include "platform/file_store.h"
#include "platform/locale_format.h"
#include "support/scratch_folder.h"
#include "support/server_harness.h"

namespace {

namespace fs = std::filesystem;

// Splits a line or a joined column into its fields. SM counts fields from 1, so the loop runs from
// 1 to n inclusive.
std::vector<std::string> Fields(const std::string& text, char sep = ';') {
  std::vector<std::string> fields;
  const int n = SM.FieldCount(text, sep);
  for (int i = 1; i <= n; ++i) fields.push_back(SM.GetField(text, i, sep));
  return fields;
}

// Cuts a file at its CR LF pairs and drops them. A file that ends with CR LF gives no empty last
// element, so the size of the result is the number of written lines. A file that cannot be read
// and an empty file both give an empty vector, which is why callers test for emptiness before they
// look at the header.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  const std::optional<std::string> text = platform::RealFileSystem().ReadWholeFile(path);
  if (!text) return lines;
  std::size_t start = 0;
  while (start < text->size()) {
    const std::size_t end = text->find("\r\n", start);
    if (end == std::string::npos) {
      // A bare LF is not a separator here: the rest of the text stays one element, and the header
      // or field count comparison then fails on it.
      lines.push_back(text->substr(start));  // a line without CR LF: reported by the callers' checks
      break;
    }
    lines.push_back(text->substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Turns an amount such as "12,34" into 1234, so that sums and products are compared as integers,
// without rounding. The comma must be followed by exactly two characters: for "12,34" the size 5
// minus the comma position 2 is 3. Any other shape gives -1, which no valid amount produces.
long long CentsOf(const std::string& amount) {
  const std::size_t comma = amount.find(',');
  if (comma == std::string::npos || amount.size() - comma != 3) return -1;
  return std::stoll(amount.substr(0, comma)) * 100 + std::stoll(amount.substr(comma + 1));
}

// One generated folder serves every test of the suite, so the tests must only read below "/a"; a
// test that needs another folder writes it beside, as "/b" and "/c" are. The static members hold
// what is shared, while fFiles is new for each test.
class GenerateDataTest : public ::testing::Test {
 protected:
  // Runs once, before the first test. The other tests rely on these numbers: 1000 invoices give
  // 200 quotes, 50 credit notes and 15 recent invoices, and today, 10/03/2026, is the day from
  // which ages are counted. Seed 7 and the other options are repeated in the seed test, so a
  // change here has to be made there too.
  static void SetUpTestSuite() {
    fScratch = new TScratchFolder("borvan-generate");
    // Points into fScratch, so it is valid only as long as that object lives.
    fRoot = &fScratch->Root();
    TGeneratorOptions options;
    options.fOut = *fRoot + "/a";
    options.fReferenceFolder = std::string(BORVAN_SOURCE_DIR) + "/data/default/Data";
    options.fInvoices = 1000;
    options.fSeed = 7;
    options.fTodayYear = 2026;
    options.fTodayMonth = 3;
    options.fTodayDay = 10;
    options.fPort = 9123;
    fSummary = new TGenerationSummary(GenerateDataFolder(options));
  }
  static void TearDownTestSuite() {
    delete fSummary;
    delete fScratch;
  }
  // Path of a file below the Data folder of the shared generation; relative has no leading slash.
  static std::string Data(const std::string& relative) { return *fRoot + "/a/Data/" + relative; }

  static TScratchFolder* fScratch;
  static const std::string* fRoot;
  static TGenerationSummary* fSummary;
  platform::TFiles fFiles;
};
TScratchFolder* GenerateDataTest::fScratch = nullptr;
const std::string* GenerateDataTest::fRoot = nullptr;
TGenerationSummary* GenerateDataTest::fSummary = nullptr;

// Checks the generator's digit against the validator in both directions: the computed digit must
// be accepted, and the next one, with 9 wrapping round to 0, refused. The second half shows that
// the validator really looks at the digit.
TEST(CipCheckDigitTest, MatchesTheValueCheck) {
  EXPECT_EQ(CipCheckDigit("123456"), 2);  // 1234562 is a valid CIP7, 1234563 is not
  // The bases are twelve digits long, so the check digit makes thirteen.
  for (const std::string base : {"340093000001", "340095555555", "340099999999", "340090000000"}) {
    const std::string cip = base + static_cast<char>('0' + CipCheckDigit(base));
    EXPECT_TRUE(SM.IsACIP13(cip)) << cip;
    const std::string wrong = base + static_cast<char>('0' + (CipCheckDigit(base) + 1) % 10);
    EXPECT_FALSE(SM.IsACIP13(wrong)) << wrong;
  }
}

// Each index is written exactly as the server writes it, so the server's first save changes nothing.
TEST_F(GenerateDataTest, IndexesAreInTheServersWrittenLayout) {
  for (const char* xml : {"Factures.xml", "Devis.xml", "Avoirs.xml"}) {
    // The bytes are read before the store is opened, so the comparison is with what the generator
    // wrote. Loading the index and asking for its text again must give the same bytes, down to
    // indentation and line ends.
    const std::optional<std::string> bytes = platform::RealFileSystem().ReadWholeFile(Data(xml));
    ASSERT_TRUE(bytes) << xml;
    std::unique_ptr<TXMLDBManager> store = TXMLDBManager::Create(fFiles, Data(xml));
    ASSERT_TRUE(store) << xml;
    EXPECT_EQ(store->XMLText(), *bytes) << xml;
  }
  EXPECT_EQ(platform::RealFileSystem().ReadWholeFile(Data("Parametres.ini")),
            "[general]\r\nGestionServerPort=9123\r\n");
  for (const char* table : {"Pays.db", "PaysFCFA.db", "Psychotropes.db", "Stupefiants.db"})
    EXPECT_EQ(platform::RealFileSystem().ReadWholeFile(Data(table)),
              platform::RealFileSystem().ReadWholeFile(std::string(BORVAN_SOURCE_DIR) +
                                                       "/data/default/Data/" + table))
        << table;
  EXPECT_TRUE(fs::is_directory(Data("Poubelle")));
}

// The record checks of the consistency check, every record, plus consecutive numbering and the line
// files: one per record, none in excess, their totals adding up to the record's amount.
TEST_F(GenerateDataTest, EveryRecordPassesTheConsistencyRules) {
  // What differs between the three sorts of document: where they are stored, how their fields are
  // addressed, and the first number and count expected for 1000 invoices. fFullHeader is false for
  // credit notes, which have no montant_ht, port or poids_estime.
  struct TKind {
    const char* fXml;
    const char* fFolder;
    const char* fPrefix;
    const char* fPath;
    const char* fCodePrefix;
    int fFirst;
    int fCount;
    bool fFullHeader;
  };
  const TKind kinds[] = {
      {"Factures.xml", "Factures", "factures.facture", "factures.facture-code=", "FA", 36001, 1000, true},
      {"Devis.xml", "Devis", "devis.devis", "devis.devis-code=", "DE", 7001, 200, true},
      {"Avoirs.xml", "Avoirs", "avoirs.avoir", "avoirs.avoir-code=", "AV", 2001, 50, false}};
  for (const TKind& kind : kinds) {
    std::unique_ptr<TXMLDBManager> store = TXMLDBManager::Create(fFiles, Data(kind.fXml));
    ASSERT_TRUE(store);
    // The index -1 asks for the field of all records at once, joined with ';'. Element i of each
    // column then belongs to codes[i], which holds only if all columns have the same length; the
    // loop over the columns asserts that.
    const std::vector<std::string> codes = Fields(store->Get(std::string(kind.fPrefix) + ".code", -1));
    ASSERT_EQ(codes.size(), static_cast<std::size_t>(kind.fCount)) << kind.fXml;
    std::vector<std::string> columns = {"date", "client", "societe", "montant_ttc"};
    if (kind.fFullHeader) columns.insert(columns.end(), {"montant_ht", "port", "poids_estime"});
    std::map<std::string, std::vector<std::string>> values;
    for (const std::string& c : columns) {
      values[c] = Fields(store->Get(std::string(kind.fPrefix) + "." + c, -1));
      ASSERT_EQ(values[c].size(), codes.size()) << kind.fXml << " " << c << ": an empty or missing field";
    }
    std::set<std::string> expectedFiles;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const std::string& code = codes[i];
      // Numbers must follow each other without a gap: the first invoice is FA36001 and the last,
      // at i = 999, FA37000. It is an assertion because the file names and lookups below are built
      // from the code.
      ASSERT_EQ(code, kind.fCodePrefix + std::to_string(kind.fFirst + static_cast<int>(i)));
      // The comparison goes through std::string so that the text is compared and not the pointers.
      const bool codeOk = kind.fCodePrefix == std::string("FA")   ? SM.CheckType(code, TSFACTURENUMBER)
                          : kind.fCodePrefix == std::string("DE") ? SM.CheckType(code, TSDEVISNUMBER)
                                                                  : SM.CheckType(code, TSAVOIRNUMBER);
      EXPECT_TRUE(codeOk) << code;
      // Looks the record up by its code attribute, a different path from the column read above,
      // and expects the code element to agree with it.
      EXPECT_EQ(store->Get(kind.fPath + code + ".code", 1), code);
      EXPECT_TRUE(SM.CheckType(values["date"][i], TSDATE)) << code;
      EXPECT_TRUE(SM.CheckType(values["client"][i], TSCLIENTCODE)) << code;
      EXPECT_TRUE(SM.CheckType(values["societe"][i], TSSOCIETENAME)) << code << " " << values["societe"][i];
      EXPECT_TRUE(SM.CheckType(values["montant_ttc"][i], TSPRIXCORRECT)) << code;
      // Sum of the line totals in cents, compared below with the record's amount before tax.
      long long ht = 0;
      const std::vector<std::string> lines = Lines(Data(std::string(kind.fFolder) + "/" + code + ".db"));
      ASSERT_FALSE(lines.empty()) << code << ": no line file";
      EXPECT_EQ(lines[0], "code;designation;quantite;prix_unit;total_ligne") << code;
      // A header and 1 to 60 product lines make 2 to 61 lines.
      EXPECT_GE(lines.size(), 2u) << code;
      EXPECT_LE(lines.size(), 61u) << code;
      for (std::size_t l = 1; l < lines.size(); ++l) {
        const std::vector<std::string> f = Fields(lines[l]);
        ASSERT_EQ(f.size(), 5u) << code << " line " << l;
        EXPECT_TRUE(SM.IsACIP13(f[0])) << code << " " << f[0];
        EXPECT_TRUE(SM.CheckType(f[1], TSDESIGNATIONCORRECTE)) << code << " " << f[1];
        EXPECT_TRUE(SM.CheckType(f[2], TSSTRICTLYPOSITIVEINTEGER)) << code << " " << f[2];
        EXPECT_TRUE(SM.CheckType(f[3], TSPRIXCORRECT)) << code << " " << f[3];
        // The total must be exactly quantity times unit price in cents: 3 at "2,50" must give
        // "7,50", that is 750.
        EXPECT_EQ(CentsOf(f[4]), std::stoll(f[2]) * CentsOf(f[3])) << code << " line " << l;
        ht += CentsOf(f[4]);
      }
      if (kind.fFullHeader) {
        EXPECT_TRUE(SM.CheckType(values["montant_ht"][i], TSPRIXCORRECT)) << code;
        EXPECT_EQ(CentsOf(values["montant_ht"][i]), ht) << code;
        EXPECT_TRUE(SM.CheckType(values["port"][i], TSINTEGER)) << code;
        EXPECT_TRUE(SM.CheckType(values["poids_estime"][i], TSSTRICTLYPOSITIVEINTEGER)) << code;
      }
      expectedFiles.insert(code + ".db");
    }
    const std::vector<std::string> files = platform::RealFileSystem().ListFileNames(Data(kind.fFolder));
    // Comparing whole sets finds both a record without its line file and a file that belongs to no
    // record.
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), expectedFiles) << kind.fFolder;
  }
}

// Dates over eight years up to today, 1.5 % in the last 45 days, delivery notes for the last 15 months,
// and look-alike invoices: same client, within 45 days, the same products.
TEST_F(GenerateDataTest, DatesDeliveryNotesAndLookAlikesFollowTheOfficesShape) {
  std::unique_ptr<TXMLDBManager> store = TXMLDBManager::Create(fFiles, Data("Factures.xml"));
  ASSERT_TRUE(store);
  const std::vector<std::string> codes = Fields(store->Get("factures.facture.code", -1));
  const std::vector<std::string> dates = Fields(store->Get("factures.facture.date", -1));
  const std::vector<std::string> clients = Fields(store->Get("factures.facture.client", -1));
  ASSERT_EQ(dates.size(), codes.size());
  platform::TDateTime today = 0;
  ASSERT_TRUE(platform::TryEncodeDate(2026, 3, 10, today));
  int recent = 0;
  // Larger than any real age, so the first invoice passes the order check. From then on ages may
  // only stay equal or fall as the numbers rise.
  int previousAge = 1 << 30;
  std::set<std::string> expectedNotes;
  std::map<std::string, std::vector<std::size_t>> recentByClient;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    platform::TDateTime d = 0;
    ASSERT_TRUE(platform::TextToDate(dates[i], d)) << codes[i];
    const int age = static_cast<int>(today - d);
    EXPECT_GE(age, 0) << codes[i];
    // The generator goes back 2922 days at most, and 8 * 366 = 2928 leaves a little room above
    // that.
    EXPECT_LE(age, 8 * 366) << codes[i];
    EXPECT_LE(age, previousAge) << codes[i] << ": numbering follows the dates";
    previousAge = age;
    // The generator gives no invoice an age of exactly 45 days, so this count does not depend on
    // how the limit is read.
    if (age < 45) {
      ++recent;
      recentByClient[clients[i]].push_back(i);
    }
    // A note carries the number of its invoice: FA36990 becomes BL36990.db. The limit is
    // inclusive, as in the generator, which skips only ages above 456.
    if (age <= 456) expectedNotes.insert("BL" + codes[i].substr(2) + ".db");
  }
  EXPECT_EQ(recent, 15);
  EXPECT_EQ(fSummary->fInvoicesLast45Days, 15);
  const std::vector<std::string> notes = platform::RealFileSystem().ListFileNames(Data("BonsDeLivraison"));
  EXPECT_EQ(std::set<std::string>(notes.begin(), notes.end()), expectedNotes);
  for (const std::string& note : notes) {
    const std::vector<std::string> lines = Lines(Data("BonsDeLivraison/" + note));
    ASSERT_GE(lines.size(), 2u) << note;
    EXPECT_EQ(lines[0], "code;designation;lot;peremption") << note;
    for (std::size_t l = 1; l < lines.size(); ++l) EXPECT_EQ(SM.FieldCount(lines[l], ';'), 4) << note;
  }

  // The set of product codes of an invoice, without its header line. Quantities are left out
  // because a look-alike repeats the products with quantities of its own.
  auto productsOf = [&](std::size_t i) {
    std::set<std::string> products;
    const std::vector<std::string> lines = Lines(Data("Factures/" + codes[i] + ".db"));
    for (std::size_t l = 1; l < lines.size(); ++l) products.insert(SM.GetField(lines[l], 1, ';'));
    return products;
  };
  int lookAlikePairs = 0;
  for (const auto& [client, invoices] : recentByClient)
    for (std::size_t a = 0; a < invoices.size(); ++a)
      for (std::size_t b = a + 1; b < invoices.size(); ++b)
        if (productsOf(invoices[a]) == productsOf(invoices[b])) ++lookAlikePairs;
  // 2 % of 15 recent invoices rounds to 0, and the generator raises that to 1.
  EXPECT_EQ(fSummary->fLookAlikes, 1);
  // A lower bound, since two short invoices of one client may also name the same products by
  // chance.
  EXPECT_GE(lookAlikePairs, 1);
}

// Folder "/b" repeats the options of the shared folder, seed included, and "/c" changes only the
// seed. The files compared are the three indexes and two line files, so both the headers and the
// lines are covered.
TEST_F(GenerateDataTest, TheSameSeedGivesTheSameFolderAndAnotherSeedAnother) {
  TGeneratorOptions options;
  options.fReferenceFolder = std::string(BORVAN_SOURCE_DIR) + "/data/default/Data";
  options.fInvoices = 1000;
  options.fTodayYear = 2026;
  options.fTodayMonth = 3;
  options.fTodayDay = 10;
  options.fPort = 9123;
  options.fSeed = 7;
  options.fOut = *fRoot + "/b";
  GenerateDataFolder(options);
  options.fSeed = 8;
  options.fOut = *fRoot + "/c";
  GenerateDataFolder(options);
  for (const char* file :
       {"Factures.xml", "Devis.xml", "Avoirs.xml", "Factures/FA36500.db", "Avoirs/AV2001.db"}) {
    EXPECT_EQ(platform::RealFileSystem().ReadWholeFile(Data(file)),
              platform::RealFileSystem().ReadWholeFile(*fRoot + "/b/Data/" + file))
        << file;
    EXPECT_NE(platform::RealFileSystem().ReadWholeFile(Data(file)),
              platform::RealFileSystem().ReadWholeFile(*fRoot + "/c/Data/" + file))
        << file;
  }
  // The output folder is still "/c", which the call above has just filled, so this call must stop
  // at the existing Data folder.
  EXPECT_THROW(GenerateDataFolder(options), std::runtime_error) << "an existing Data/ is never overwritten";
}

}  // namespace
