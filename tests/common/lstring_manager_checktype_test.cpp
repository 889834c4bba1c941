/*
 * Checks whether a text is recognised as a given kind of value, such as a number, a date, a
 * document number or a country name. Plain kinds are driven by one table of text, kind and
 * expected answer. Kinds that consult reference tables run in a scratch working directory with
 * small files under ./Data/. SM is shared by the tests and keeps the tables it has loaded, so
 * these are freed around each of those tests. The last test reads the table files supplied with
 * the sources and checks what the lookups rely on.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/lstring_manager_unit.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  // A std::string and not a pointer, so that built texts such as 53 times "A" can stand in the
  // table.
  std::string value;
  TTypesSimples kind;
  bool expected;
};

// Many rows sit on either side of a limit: 53 characters pass as a designation and 54 do not, a
// price takes two decimals but not three. The decimal mark is a comma, so "12.5" is no price. In
// these rows an empty text passes the kinds ending in OREMPTY and fails those ending in NOTEMPTY.
// The zero kinds look at the text, not the value: "0,0" is not zero. CIP codes end in a check
// digit: the digits of 123456 weighted 2 to 7 add up to 112, and 112 mod 11 is 2, so 1234562
// passes and 1234563 fails.
const Case kCases[] = {
    {"anything", TSUNDEFINED, false},
    {"", TSEMPTY, true},
    {"   ", TSEMPTY, true},
    {" x ", TSNOTEMPTY, true},
    {"", TSDEFAULT, true},
    {"", TSSTRING, true},
    {" 12 ", TSINTEGER, true},
    {"12a", TSNOTINTEGER, true},
    {"1,5", TSREAL, true},
    {"1,5", TSNOTREAL, false},
    {"true", TSBOOLEAN, true},
    {"0", TSPOSITIVEINTEGER, true},
    {"-1", TSPOSITIVEINTEGER, false},
    {"0", TSSTRICTLYPOSITIVEINTEGER, false},
    {"1", TSSTRICTLYPOSITIVEINTEGER, true},
    {"3000000000", TSSTRICTLYPOSITIVEINTEGER, false},  // beyond 32 bits
    {"0", TSNEGATIVEINTEGER, true},
    {"5", TSNEGATIVEINTEGER, false},
    {"", TSINTEGEROREMPTY, true},
    {"007", TSINTEGERSERIE, true},
    {"07a", TSNOTINTEGERSERIE, true},
    {"", TSNOTINTEGERNOTEMPTY, false},
    {"x", TSNOTINTEGERNOTEMPTY, true},
    {"", TSNEGATIVEINTEGEROREMPTY, true},
    {"-4", TSNEGATIVEINTEGEROREMPTY, true},
    {"0,0", TSPOSITIVEREAL, true},
    {"-0,1", TSPOSITIVEREAL, false},
    {"", TSPOSITIVEREALOREMPTY, true},
    {"0", TSSTRICTLYPOSITIVEREAL, false},
    {"0,01", TSSTRICTLYPOSITIVEREAL, true},
    {"12,", TSPSEUDOREAL, true},
    {"12.", TSPSEUDOREAL, false},
    {",", TSPSEUDOREAL, false},
    {"", TSPSEUDOREALOREMPTY, true},
    {"1", TSREALBETTERTHANONE, true},
    {"0,99", TSREALBETTERTHANONE, false},
    {"0", TSNEGATIVEREAL, true},
    {"0", TSSTRICTLYNEGATIVEREAL, false},
    {"-0,5", TSSTRICTLYNEGATIVEREAL, true},
    {"0", TSZEROOREMPTY, true},
    {"", TSZEROOREMPTY, true},
    {"0,0", TSZEROOREMPTY, false},
    {"", TSNOTZERO, true},
    {"0,0", TSNOTZERO, true},
    {"0", TSNOTZERO, false},
    {"abc", TSNEGATIVEREALORNOTREAL, true},
    {"-3", TSNEGATIVEREALORNOTREAL, true},
    {"3", TSNEGATIVEREALORNOTREAL, false},
    {"abc", TSREALNOTBETTERTHANONE, true},
    {"2", TSREALNOTBETTERTHANONE, false},
    {"", TSPHONENUMBEROREMPTY, true},
    {"04 91 00 00 00", TSPHONENUMBEROREMPTY, true},
    {"abc", TSNOTPHONENUMBER, true},
    {"", TSNOTPHONENUMBERNOTEMPTY, false},
    {"", TSEMAILOREMPTY, true},
    {"a@b.fr", TSEMAILOREMPTY, false},
    {"ab@cd.fr", TSEMAILOREMPTY, true},
    {"AB@CD.FR", TSNOTEMAILNOTEMPTY, true},
    {" 1234 ", TSCLIENTCODE, true},
    {"123", TSCLIENTCODE, false},
    {"12345", TSCLIENTCODE, false},
    {"12a4", TSNOTCLIENTCODE, true},
    {"", TSNOTCLIENTCODENOTEMPTY, false},
    {"", TSCLIENTCODEOREMPTY, true},
    {"05/03/2021", TSDATE, true},
    {"5/3/2021", TSNOTDATE, true},
    {"1234562", TSCIP, true},
    {"1234563", TSNOTCIP, true},
    {"", TSNOTCIPNOTEMPTY, false},
    {"1234563", TSNOTCIPNOTEMPTY, true},
    {"1234562", TSPARA, true},
    {"3000006", TSPARA, false},
    {"FA12345", TSFACTURENUMBER, true},
    {"FA012345", TSFACTURENUMBER, false},
    {"FA12345", TSFACTUREALLTYPESNUMBER, true},
    {"FA012345", TSFACTUREALLTYPESNUMBER, true},
    {"FA0123456", TSFACTUREALLTYPESNUMBER, true},
    {"DE12345", TSFACTUREALLTYPESNUMBER, false},
    {"FA012345", TSFACTUREFANUMBER, true},
    {"FA123456", TSFACTURESCISSIONNUMBER, true},
    {"FA123456", TSFACTUREFANUMBERORFACTURESCISSIONNUMBER, true},
    {"FA12345", TSFACTUREFANUMBERORFACTURESCISSIONNUMBER, false},
    {"", TSNOTFACTURENUMBERATALLOREMPTY, true},
    {"FA0123456", TSNOTFACTURENUMBERATALLOREMPTY, false},
    {"DE1234", TSNOTFACTURENUMBERATALLOREMPTY, true},
    {"", TSNOTFACTURENUMBERNOTEMPTY, false},
    {"FA012345", TSNOTFACTURENUMBERNOTEMPTY, true},
    {"DE1234", TSDEVISNUMBER, true},
    {"DE012345", TSDEVISNUMBER, false},
    {"", TSNOTDEVISNUMBERNOTEMPTY, false},
    {"DE12", TSNOTDEVISNUMBERNOTEMPTY, true},
    {"DE012345", TSDEVISDENUMBER, true},
    {"AV123", TSAVOIRNUMBER, true},
    {"AV12", TSNOTAVOIRNUMBERNOTEMPTY, true},
    {"AV1234", TSNOTAVOIRNUMBERNOTEMPTY, false},
    {"PHARMA SUD", TSSOCIETENAME, true},
    {"pharma", TSNOTSOCIETENAME, true},
    {"", TSNOTSOCIETENAMENOTEMPTY, false},
    {"DUPONT", TSCONTACTNAME, true},
    {"D2PONT", TSNOTCONTACTNAME, true},
    {"", TSNOTCONTACTNAMEOREMPTY, true},
    {"FR12345678901", TSIDCEE, true},
    {"", TSIDCEEOREMPTY, true},
    {"FR1", TSNOTIDCEE, true},
    {"", TSNOTIDCEENOTEMPTY, false},
    {"x", TSSPECIFICCOLORBYEXTERNALFUNCTION, false},
    {"comptant", TSECHEANCE, true},
    {" 30jours ", TSECHEANCE, true},
    {"1234567890123", TSBARCODE, true},
    {"123456789012", TSBARCODE, false},
    {"ASPIRINE  500", TSDESIGNATIONCORRECTE, false},
    {"ASPIRINE 500MG", TSDESIGNATIONCORRECTE, true},
    {"aspirine", TSDESIGNATIONCORRECTE, false},
    {"SIROP (FLACON 125ML) 2,5%", TSDESIGNATIONCORRECTE, true},
    {std::string(53, 'A'), TSDESIGNATIONCORRECTE, true},
    {std::string(54, 'A'), TSDESIGNATIONCORRECTE, false},
    {"", TSDESIGNATIONCORRECTE, false},
    {"12,5", TSPRIXCORRECT, true},
    {"12,50", TSPRIXCORRECT, true},
    {"12,555", TSPRIXCORRECT, false},
    {"12.5", TSPRIXCORRECT, false},
    {"0", TSPRIXCORRECT, false},
    {"-3", TSPRIXCORRECT, false},
    {"", TSPRIXCORRECT, false},
};

TEST(CheckType, TableOfCases) {
  // The message repeats text and kind because the rows have no name, and the loop goes on after a
  // failure so that one run shows all wrong rows.
  for (const Case& c : kCases)
    EXPECT_EQ(SM.CheckType(c.value, c.kind), c.expected)
        << "CheckType(\"" << c.value << "\", " << c.kind << ")";
  // The number has four digits and its leading zeros count, so "42" is not the same as "0042".
  EXPECT_TRUE(SM.IsAClientNumber("0042"));
  EXPECT_FALSE(SM.IsAClientNumber("42"));
}

TEST(CheckType, UnknownKindAndAbsurdTextsGiveFalseQuietly) {
  EXPECT_FALSE(SM.CheckType("1", static_cast<TTypesSimples>(500)));
  // A series of digits has no length limit, but kinds that convert the text to a number must
  // answer false when it overflows.
  const std::string huge(1'000'000, '9');
  EXPECT_TRUE(SM.CheckType(huge, TSINTEGERSERIE));
  EXPECT_FALSE(SM.CheckType(huge, TSPOSITIVEINTEGER));
  EXPECT_FALSE(SM.CheckType(huge, TSPRIXCORRECT));  // a real too large for a double
  // The literal is split after the zero byte because "\023" would otherwise be read as one octal
  // escape. The length of 8 is needed too: without it the string would end at the zero byte and
  // hold only "FA1". The zero byte counts as an ordinary wrong character here.
  EXPECT_FALSE(SM.CheckType(std::string("FA1\0"
                                        "2345",
                                        8),
                            TSFACTURENUMBER));
}

// Runs the checks in a scratch folder holding small reference tables under ./Data/.
class ReferenceTables : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(fScratch.Path("Data"));
    // Tables loaded by an earlier test would otherwise answer in place of the files this test
    // writes.
    SM.FreeReferenceTables();
  }
  // Keeps the small tables from being used by tests that run later.
  void TearDown() override { SM.FreeReferenceTables(); }
  void Write(const std::string& name, const std::string& text) { fScratch.WriteFile("Data/" + name, text); }
  void WriteAll() {
    // The first row is a heading. "A.B" is there to show that a dot matches only a dot. The two
    // product tables below hold different codes, so a lookup in the wrong one gives a wrong
    // answer.
    Write("Pays.db", "Nom Pays\r\nFRANCE\r\nSENEGAL\r\nCOTE D'IVOIRE\r\nA.B\r\n");
    Write("PaysFCFA.db", "Nom Pays\r\nSENEGAL\r\nCOTE D'IVOIRE\r\n");
    Write("Psychotropes.db", "Cip\r\n1234562\r\n");
    Write("Stupefiants.db", "Cip\r\n3000006\r\n");
  }
  // Must stay above the working directory, which is built from its root. Members are destroyed in
  // reverse order, so the working directory object goes before the folder object.
  TScratchFolder fScratch{"borvan-checktype"};
  TScopedWorkingDirectory fCwd{fScratch.Root()};
};

TEST_F(ReferenceTables, LookUpsAreWholeCellUpperCaseAndLiteral) {
  WriteAll();
  // Spaces around the text and its case do not matter, but the whole cell must match. ".*" and "("
  // would match everything or be malformed if the text were used as a pattern. 1234562 is a valid
  // CIP code listed as a psychotrope, so it fails TSCIPNOTPSY and passes TSNOTCIPORPSY; 3000006 is
  // valid but not listed there, so it does the opposite.
  const Case cases[] = {
      {"France", TSCOUNTRYNAME, true},
      {" FRANCE ", TSCOUNTRYNAME, true},
      {"FRANC", TSCOUNTRYNAME, false},
      {"FRANCE2", TSCOUNTRYNAME, false},
      {"cote d'ivoire", TSCOUNTRYNAME, true},
      {"A.B", TSCOUNTRYNAME, true},
      {"AXB", TSCOUNTRYNAME, false},  // "." taken literally
      {".*", TSCOUNTRYNAME, false},
      {"(", TSCOUNTRYNAME, false},
      {"", TSCOUNTRYNAMEOREMPTY, true},
      {"", TSNOTCOUNTRYNAMENOTEMPTY, false},
      {"ATLANTIDE", TSNOTCOUNTRYNAMENOTEMPTY, true},
      {"FRANCE", TSNOTCOUNTRYNAME, false},
      {"Senegal", TSPAYSWITHFCFA, true},
      {"FRANCE", TSPAYSWITHFCFA, false},
      {"1234562", TSPSYCHOTROPE, true},
      {"3000006", TSPSYCHOTROPE, false},
      {"1234562", TSCIPNOTPSY, false},
      {"3000006", TSCIPNOTPSY, true},
      {"1234562", TSNOTCIPORPSY, true},
      {"3000006", TSNOTCIPORPSY, false},
      {"xyz", TSNOTCIPNOTEMPTYORPSY, true},
      {"1234562", TSNOTCIPNOTEMPTYORPSY, true},
      {"3000006", TSNOTCIPNOTEMPTYORPSY, false},
      {"3000006", TSSTUPEFIANT, true},
      {"1234562", TSSTUPEFIANT, false},
      {"", TSSTUPEFIANTOREMPTY, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SM.CheckType(c.value, c.kind), c.expected)
        << "CheckType(\"" << c.value << "\", " << c.kind << ")";
}

TEST_F(ReferenceTables, LoadedOnceAndKeptUntilFreed) {
  WriteAll();
  // This first check loads the table, so it must come before the file is rewritten.
  EXPECT_TRUE(SM.CheckType("FRANCE", TSCOUNTRYNAME));
  Write("Pays.db", "Nom Pays\r\nITALIE\r\n");
  EXPECT_TRUE(SM.CheckType("FRANCE", TSCOUNTRYNAME));  // a changed file is not seen again
  EXPECT_FALSE(SM.CheckType("ITALIE", TSCOUNTRYNAME));
  SM.FreeReferenceTables();
  EXPECT_TRUE(SM.CheckType("ITALIE", TSCOUNTRYNAME));
}

TEST_F(ReferenceTables, MissingFilesHoldNothing) {
  // A missing file acts as an empty table, which makes the negated kinds true: without the list of
  // psychotropes, 1234562 counts as an ordinary CIP code.
  EXPECT_FALSE(SM.CheckType("FRANCE", TSCOUNTRYNAME));
  EXPECT_TRUE(SM.CheckType("FRANCE", TSNOTCOUNTRYNAME));
  EXPECT_TRUE(SM.CheckType("1234562", TSCIPNOTPSY));
}

// Splits a file at CR LF without the line ends. A last line that lacks its CR LF is reported and
// left out of the result.
std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << path << ": every line ends with CR LF";
    // Without this exit the position would wrap around to 1 and the loop would never end. A fatal
    // assertion can't be used instead, as the function returns a value.
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(ShippedReferenceTables, HeadersAndCfaZoneCountries) {
  const fs::path data = fs::path(BORVAN_SOURCE_DIR) / "data" / "default" / "Data";
  const auto pays = ReadLines(data / "Pays.db");
  const auto fcfa = ReadLines(data / "PaysFCFA.db");
  // The accesses to the first row and past it below are undefined on an empty vector, so the test
  // stops here if a file gave no rows.
  ASSERT_FALSE(pays.empty());
  ASSERT_FALSE(fcfa.empty());
  EXPECT_EQ(pays[0], "Nom Pays");
  EXPECT_EQ(fcfa[0], "Nom Pays");
  EXPECT_EQ(ReadLines(data / "Psychotropes.db").at(0), "Cip");
  EXPECT_EQ(ReadLines(data / "Stupefiants.db").at(0), "Cip");
  // The heading is left out, and the set merges repeated names, so a smaller size reveals a
  // duplicate.
  const std::set<std::string> names(pays.begin() + 1, pays.end());
  EXPECT_EQ(names.size(), pays.size() - 1) << "no country twice";
  EXPECT_EQ(fcfa.size() - 1, 14u);
  // A name found only in the second file would be accepted as a CFA country but not as a country.
  for (std::size_t i = 1; i < fcfa.size(); ++i) EXPECT_TRUE(names.count(fcfa[i])) << fcfa[i];
  // Lookups put the typed text in upper case before comparing, so a name stored in any other form
  // would not be found.
  for (const auto& n : names) EXPECT_EQ(SM.MyUpperCase(n), n) << n << " is in upper case without accents";
  EXPECT_TRUE(names.count("FRANCE"));
  EXPECT_TRUE(names.count("SENEGAL"));
}

}  // namespace
