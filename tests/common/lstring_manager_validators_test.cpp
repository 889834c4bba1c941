/*
 * Checks the validators and the pattern matching of SM. One table of member function pointers,
 * texts and expected answers feeds two tests: the first checks each answer, the second runs the
 * same validators on binary and very long text. The remaining tests cover RegexMatch: where a
 * pattern may match, what an invalid one gives, that a costly one still ends, and that many
 * patterns in a row do not mix up their results.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/lstring_manager_unit.h"

namespace {

using Validator = bool (TStringManager::*)(std::string_view) const;

// One call to make and the answer it must give. All validators share one signature, which is what
// lets a single table hold them.
struct Case {
  // Kept beside the pointer because a member function pointer cannot be printed as a readable
  // name.
  const char* name;
  Validator check;
  std::string value;
  bool expected;
};

// Most rows come in near pairs that mark where a rule stops: 18 digits are an integer and 19 are
// not. IsADate judges the shape only, so "39/19/1999" passes although MyStrToDate would refuse
// such a day. The code families exclude each other: "FA12345" is accepted by IsAFactureNumber and
// refused by IsAFactureFANumber and IsAFactureScissionNumber. IsACIP7 accepts white space around
// its digits, which IsAInteger does not, and its last digit depends on the others: 1234562 passes,
// 1234563 fails.
const Case kCases[] = {
    {"IsAInteger", &TStringManager::IsAInteger, "0", true},
    {"IsAInteger", &TStringManager::IsAInteger, "007", false},
    {"IsAInteger", &TStringManager::IsAInteger, "-0", false},
    {"IsAInteger", &TStringManager::IsAInteger, "-12", true},
    {"IsAInteger", &TStringManager::IsAInteger, "123456789012345678", true},
    {"IsAInteger", &TStringManager::IsAInteger, "1234567890123456789", false},
    {"IsAInteger", &TStringManager::IsAInteger, "", false},
    {"IsAInteger", &TStringManager::IsAInteger, "12\n", false},
    {"IsAInteger", &TStringManager::IsAInteger, " 12", false},
    {"IsAReal", &TStringManager::IsAReal, "0,5", true},
    {"IsAReal", &TStringManager::IsAReal, "0.5", true},
    {"IsAReal", &TStringManager::IsAReal, ",5", false},
    {"IsAReal", &TStringManager::IsAReal, "1,", false},
    {"IsAReal", &TStringManager::IsAReal, "-0,5", true},
    {"IsAReal", &TStringManager::IsAReal, "00,5", false},
    {"IsAReal", &TStringManager::IsAReal, "12", true},
    {"IsAReal", &TStringManager::IsAReal, "-12,75", true},
    {"IsAReal", &TStringManager::IsAReal, "1e5", false},
    {"IsADate", &TStringManager::IsADate, "31/12/2020", true},
    {"IsADate", &TStringManager::IsADate, "1/1/2020", false},
    {"IsADate", &TStringManager::IsADate, "39/19/1999", true},
    {"IsADate", &TStringManager::IsADate, "31/12/3020", false},
    {"IsAIntegerSerie", &TStringManager::IsAIntegerSerie, "007", true},
    {"IsAIntegerSerie", &TStringManager::IsAIntegerSerie, "", false},
    {"IsAIntegerSerie", &TStringManager::IsAIntegerSerie, "12a", false},
    {"IsAnEmailAddress", &TStringManager::IsAnEmailAddress, "jean.dupont@pharma-sud.fr", true},
    {"IsAnEmailAddress", &TStringManager::IsAnEmailAddress, "Jean@pharma.fr", false},
    {"IsAnEmailAddress", &TStringManager::IsAnEmailAddress, "jean@x.fr", false},
    {"IsATelephoneNumber", &TStringManager::IsATelephoneNumber, "+33 4 91 00 00 00", true},
    {"IsATelephoneNumber", &TStringManager::IsATelephoneNumber, "04.91", false},
    {"IsATelephoneNumber", &TStringManager::IsATelephoneNumber, "0491a00000", false},
    {"IsAFactureNumber", &TStringManager::IsAFactureNumber, "FA12345", true},
    {"IsAFactureNumber", &TStringManager::IsAFactureNumber, "FA01234", false},
    {"IsAFactureNumber", &TStringManager::IsAFactureNumber, "fa12345", false},
    {"IsAFactureNumber", &TStringManager::IsAFactureNumber, "FA123456", false},
    {"IsAFactureFANumber", &TStringManager::IsAFactureFANumber, "FA012345", true},
    {"IsAFactureFANumber", &TStringManager::IsAFactureFANumber, "FA12345", false},
    {"IsAFactureScissionNumber", &TStringManager::IsAFactureScissionNumber, "FA123456", true},
    {"IsAFactureScissionNumber", &TStringManager::IsAFactureScissionNumber, "FA0123456", true},
    {"IsAFactureScissionNumber", &TStringManager::IsAFactureScissionNumber, "FA12345", false},
    {"IsAAvoirNumber", &TStringManager::IsAAvoirNumber, "AV123", true},
    {"IsAAvoirNumber", &TStringManager::IsAAvoirNumber, "AV1234", true},
    {"IsAAvoirNumber", &TStringManager::IsAAvoirNumber, "AV12", false},
    {"IsAAvoirNumber", &TStringManager::IsAAvoirNumber, "AV12345", false},
    {"IsADevisNumber", &TStringManager::IsADevisNumber, "DE1234", true},
    {"IsADevisNumber", &TStringManager::IsADevisNumber, "DE12345", true},
    {"IsADevisNumber", &TStringManager::IsADevisNumber, "DE123", false},
    {"IsADevisDENumber", &TStringManager::IsADevisDENumber, "DE012345", true},
    {"IsADevisDENumber", &TStringManager::IsADevisDENumber, "DE12345", false},
    {"IsABoolean", &TStringManager::IsABoolean, "true", true},
    {"IsABoolean", &TStringManager::IsABoolean, "false", true},
    {"IsABoolean", &TStringManager::IsABoolean, "True", false},
    {"IsACorrectSocieteName", &TStringManager::IsACorrectSocieteName, "PHARMA 2000", true},
    {"IsACorrectSocieteName", &TStringManager::IsACorrectSocieteName, "ABC", false},
    {"IsACorrectSocieteName", &TStringManager::IsACorrectSocieteName, "Pharma", false},
    {"IsACorrectContactName", &TStringManager::IsACorrectContactName, "DUPONT-MARTIN", true},
    {"IsACorrectContactName", &TStringManager::IsACorrectContactName, "DUP0NT", false},
    {"IsACorrectContactName", &TStringManager::IsACorrectContactName, "DUPONT 2", true},
    {"IsACorrectIdCEE", &TStringManager::IsACorrectIdCEE, "FR12345678901", true},
    {"IsACorrectIdCEE", &TStringManager::IsACorrectIdCEE, "FR1234567890", false},
    {"IsAEcheance", &TStringManager::IsAEcheance, "comptant", true},
    {"IsAEcheance", &TStringManager::IsAEcheance, "30jours", true},
    {"IsAEcheance", &TStringManager::IsAEcheance, "60jours", false},
    {"IsACIP7", &TStringManager::IsACIP7, "1234562", true},
    {"IsACIP7", &TStringManager::IsACIP7, "1234563", false},
    {"IsACIP7", &TStringManager::IsACIP7, " 1234562 ", true},
    {"IsACIP7", &TStringManager::IsACIP7, "\t1234562\r\n", true},
    {"IsACIP7", &TStringManager::IsACIP7, "123456", false},
    {"IsACIP7", &TStringManager::IsACIP7, "12345a2", false},
    {"IsACIP13", &TStringManager::IsACIP13, "3400930000017", true},
    {"IsACIP13", &TStringManager::IsACIP13, "3400930000018", false},
    {"IsACIP13", &TStringManager::IsACIP13, "3401234567890", true},
    {"IsACIP", &TStringManager::IsACIP, "1234562", true},
    {"IsACIP", &TStringManager::IsACIP, "3578400000003", true},
    {"IsACIP", &TStringManager::IsACIP, "", false},
};

TEST(StringManagerValidators, TableOfCases) {
  // EXPECT_EQ rather than ASSERT_EQ lets the loop go on after a mismatch, so one run reports all
  // wrong rows.
  for (const Case& c : kCases)
    EXPECT_EQ((SM.*c.check)(c.value), c.expected) << c.name << "(\"" << c.value << "\")";
}

TEST(StringManagerValidators, HugeAndBinaryTextsAreRejectedQuickly) {
  const std::string huge(5'000'000, '7');
  // The length is given because the text holds a zero byte: four characters, the zero and two
  // bytes that are not valid UTF-8 make 7.
  const std::string binary("FA12\0\xff\xfe", 7);
  const std::string dots(200'000, '.');
  // Going through the table again means that a validator added there is covered here too. Binary
  // text must be refused by each of them. For the long text the answer is ignored, since it
  // differs between validators; the call only has to return. The checks after the loop pin two of
  // those answers.
  for (const Case& c : kCases) {
    EXPECT_FALSE((SM.*c.check)(binary)) << c.name << " on binary text";
    (SM.*c.check)(huge);
  }
  EXPECT_TRUE(SM.IsAIntegerSerie(huge));
  EXPECT_FALSE(SM.IsAInteger(huge));
  // A run of 200,000 points leaves a pattern many places to split the domain, so this checks that
  // the refusal comes without long retries.
  EXPECT_FALSE(SM.IsAnEmailAddress("a@" + dots + "x"));
}

TEST(StringManagerRegexMatch, MatchesAnywhereUnlessAnchored) {
  // The pattern may match any part of the text, here the "bb" in the middle. Callers who want the
  // whole text checked must write ^ and $ themselves.
  EXPECT_TRUE(SM.RegexMatch("b+", "abbc"));
  EXPECT_FALSE(SM.RegexMatch("^b", "abbc"));
  EXPECT_TRUE(SM.RegexMatch("^FRANCE$", "FRANCE"));
  EXPECT_FALSE(SM.RegexMatch("^france$", "FRANCE"));  // case-sensitive
  // An empty pattern matches at the start of any text, whereas ^$ asks for the text itself to be
  // empty.
  EXPECT_TRUE(SM.RegexMatch("", "x"));
  EXPECT_TRUE(SM.RegexMatch("^$", ""));
}

TEST(StringManagerRegexMatch, InvalidPatternMatchesNothing) {
  // A group or set that is never closed cannot be compiled. The caller gets false, not an
  // exception, and so cannot tell a broken pattern from a text that does not match.
  EXPECT_FALSE(SM.RegexMatch("(", "("));
  EXPECT_FALSE(SM.RegexMatch("[a-", "a"));
  EXPECT_FALSE(SM.RegexMatch("(", "("));  // cached failure
}

TEST(StringManagerRegexMatch, CatastrophicBacktrackingCountsAsNoMatch) {
  // Without the matching budget these would run for longer than any test timeout.
  const std::string subject = std::string(5000, 'a') + "b";
  // A run of 5000 letters can be divided among the repeated groups in 2^4999 ways, and the final
  // 'b' makes each of them fail. A plain backtracking search would try them all.
  EXPECT_FALSE(SM.RegexMatch("^(a+)+$", subject));
  // The same trap with a choice of one or two letters per step: the text has no 'c', so each way
  // of cutting up the run ends in failure.
  EXPECT_FALSE(SM.RegexMatch("^(a|aa)*c$", subject));
  // Without an anchor the search may also begin again at each of the 100,000 positions. In all
  // three checks false is the true answer as well, so what they really prove is that an answer
  // arrives.
  EXPECT_FALSE(SM.RegexMatch("(x+x+)+y", std::string(100000, 'x')));
}

TEST(StringManagerRegexMatch, ManyDistinctPatternsStayCorrectPastTheCache) {
  // Each round uses two new patterns, 2000 in all. The pair differs by one letter and must give
  // opposite answers, so a result stored under the wrong pattern would show at once.
  for (int i = 0; i < 1000; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_TRUE(SM.RegexMatch("^" + n + "$", n)) << n;
    ASSERT_FALSE(SM.RegexMatch("^" + n + "x$", n)) << n;
  }
  // This pattern was first used in the second round, long before the others, so it must still work
  // whether it was kept or has to be compiled again.
  EXPECT_TRUE(SM.RegexMatch("^1$", "1"));
}

}  // namespace
