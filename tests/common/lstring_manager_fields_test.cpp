/*
 * Checks the string helpers of SM that split, rebuild, search, trim and escape text, and that sort
 * ini lines into kinds. Field numbers and string positions both count from 1. Positions outside
 * the text and empty arguments are ordinary input: they give an empty or unchanged result, not an
 * error. Text is handled byte by byte, so zero bytes and invalid UTF-8 pass through intact.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/lstring_manager_unit.h"

namespace {

TEST(StringManagerFields, FieldCount) {
  // A line has one field more than it has separators, so ";" counts 2. The empty line is the
  // exception with 0.
  struct Case {
    std::string line;
    int expected;
  } cases[] = {{"", 0}, {";", 2}, {"a", 1}, {"a;b;c", 3}, {"a;;b;", 4}, {";;;", 4}};
  for (const auto& c : cases) EXPECT_EQ(SM.FieldCount(c.line, ';'), c.expected) << "line: " << c.line;
}

TEST(StringManagerFields, GetField) {
  // A position outside the line gives "", just like an empty field, so only FieldCount can tell
  // them apart. The last row shows that a backslash does not protect a separator here.
  struct Case {
    std::string line;
    int pos;
    std::string expected;
  } cases[] = {
      {"a;b;c", 1, "a"}, {"a;b;c", 2, "b"}, {"a;b;c", 3, "c"},       {"a;b;c", 0, ""},
      {"a;b;c", 4, ""},  {"a;;c", 2, ""},   {"a;;c", 3, "c"},        {"", 1, ""},
      {";x", 2, "x"},    {"a;b;c", -5, ""}, {"a;b", 2147483647, ""}, {"x\\.y.z", 1, "x\\"},
  };
  // The table holds no separator column: a line containing a point is split on points, any other
  // on semicolons. A new row must not mix the two.
  for (const auto& c : cases)
    EXPECT_EQ(SM.GetField(c.line, c.pos, c.line.find('.') != std::string::npos ? '.' : ';'), c.expected)
        << "line: " << c.line << " pos: " << c.pos;
}

TEST(StringManagerFields, GetFieldWithEscapeChars) {
  // A separator right after a backslash does not cut, and the backslash stays in the result, so
  // callers still have to unescape it. The reader looks one byte back only: two backslashes before
  // the point do not cancel out.
  struct Case {
    std::string line;
    int pos;
    std::string expected;
  } cases[] = {
      {"x\\.y.z", 1, "x\\.y"},
      {"x\\.y.z", 2, "z"},
      {"factures.facture-code=FA1\\.2", 2, "facture-code=FA1\\.2"},
      {".a", 1, ""},  // a separator at the first byte always cuts
      {".a", 2, "a"},
      {"a\\\\.b", 1, "a\\\\.b"},  // whatever precedes the backslash, the separator stays
  };
  for (const auto& c : cases)
    EXPECT_EQ(SM.GetFieldWithEscapeChars(c.line, c.pos, '.'), c.expected)
        << "line: " << c.line << " pos: " << c.pos;
}

TEST(StringManagerFields, ExtractFields) {
  // Both bounds are included. Positions with no field still add an empty one with its separator:
  // fields 2 to 3 of "a;b" give "b;", and 0 to 1 give ";a". Reversed bounds give "".
  struct Case {
    std::string line;
    int from, to;
    std::string expected;
  } cases[] = {
      {"a;b;c;d", 2, 3, "b;c"}, {"a;b;c;d", 1, 4, "a;b;c;d"}, {"a;b", 2, 3, "b;"},
      {"a;b", 0, 1, ";a"},      {"a;b;c", 3, 2, ""},          {"", 1, 1, ""},
      {"a;;c", 1, 3, "a;;c"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SM.ExtractFields(c.line, c.from, c.to, ';'), c.expected)
        << "line: " << c.line << " " << c.from << ".." << c.to;
}

TEST(StringManagerFields, ExtractFieldsFarOutsideTheLineStaysBounded) {
  // One empty field per missing position would mean some four billion separators. The result must
  // stay small and still hold the real fields.
  const std::string r = SM.ExtractFields("a;b", -2000000000, 2000000000, ';');
  EXPECT_LT(r.size(), 5000u);
  EXPECT_NE(r.find("a;b"), std::string::npos);
}

TEST(StringManagerFields, FieldsToStringList) {
  struct Case {
    std::string line;
    int perEntry;
    std::vector<std::string> expected;
  } cases[] = {
      {"", 2, {}},          {"a;b;c;d", 2, {"a;b", "c;d"}}, {"a;b;c", 2, {"a;b", "c"}},
      {"a;", 1, {"a", ""}}, {"a;b;c", 1, {"a", "b", "c"}},  {"a;b;c", 5, {"a;b;c"}},
  };
  for (const auto& c : cases) {
    // The list starts with an old entry to prove that it is replaced, even when the line is empty
    // and nothing is added.
    std::vector<std::string> list = {"stale"};
    SM.FieldsToStringList(c.line, ';', &list, c.perEntry);
    EXPECT_EQ(list, c.expected) << "line: " << c.line << " per entry: " << c.perEntry;
  }
  SM.FieldsToStringList("a;b", ';', nullptr, 1);  // reported, no crash
}

TEST(StringManagerFields, ListJoinAndCleanUps) {
  EXPECT_EQ(SM.StringListToFields({}, ';'), "");
  EXPECT_EQ(SM.StringListToFields({"a", "", "b"}, ';'), "a;;b");
  // Duplicates are found ignoring case, the result is sorted, and the spelling met first is kept.
  // Several empty fields shrink to one, which sorts to the front.
  EXPECT_EQ(SM.FieldsSupprimerDoublons("b;a;B;c;a", ';'), "a;b;c");
  EXPECT_EQ(SM.FieldsSupprimerDoublons("Alpha;alpha;Beta", ';'), "Alpha;Beta");
  EXPECT_EQ(SM.FieldsSupprimerDoublons("b;;a;", ';'), ";a;b");
  EXPECT_EQ(SM.FieldsSupprimerDoublons("x1;X_;x_", ';'), "X_;x1") << "punctuation sorts before digits";
  EXPECT_EQ(SM.FieldsSupprimerDoublons("", ';'), "");
  EXPECT_EQ(SM.FieldsSupprimerVides(";a;;b;", ';'), "a;b");
  EXPECT_EQ(SM.FieldsSupprimerVides(";;", ';'), "");
}

TEST(StringManagerStrings, PositionsAndCopies) {
  EXPECT_EQ(SM.MyStrPos("bc", "abcbc"), 2);
  EXPECT_EQ(SM.MyStrPos("", "abc"), 0);
  EXPECT_EQ(SM.MyStrPos("a", ""), 0);
  EXPECT_EQ(SM.MyStrPos("abcd", "abc"), 0);
  // The two numbers are the first and last position, not a start and a length: 3 to 2 is empty,
  // where a length of 2 would give "c". Bounds outside the text are pulled back to it.
  EXPECT_EQ(SM.MyStrCopy("abcdef", 0, 3), "abc");
  EXPECT_EQ(SM.MyStrCopy("abc", 2, 10), "bc");
  EXPECT_EQ(SM.MyStrCopy("abc", 3, 2), "");
  EXPECT_EQ(SM.MyStrCopy("", 1, 2), "");
  // Here the span between the bounds does not fit an int, so computing it before clamping would
  // overflow.
  EXPECT_EQ(SM.MyStrCopy("abc", -2147483647 - 1, 2147483647), "abc");
}

TEST(StringManagerStrings, Replacements) {
  struct Case {
    std::string source, what, with, expected;
  } cases[] = {
      {"aaa", "aa", "b", "ba"},
      {"abc", "", "x", "abc"},
      {"abc", "c", "", "ab"},
      {"abab", "ab", "abab", "abababab"},  // the inserted text is not searched again
      {"", "a", "b", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SM.MyReplace(c.source, c.what, c.with), c.expected) << c.source << " / " << c.what;
  // The source holds a backslash followed by the letter n, not a line break; each such pair
  // becomes carriage return plus line feed.
  EXPECT_EQ(SM.SlashNToCR("a\\nb\\n"), "a\r\nb\r\n");
  EXPECT_EQ(SM.ReplaceEsperluette("a&b&"), "aetbet");
  EXPECT_EQ(SM.EscapeChars("a.b-c=d", ".-="), "a\\.b\\-c\\=d");
  EXPECT_EQ(SM.UnescapeChars("a\\.b\\-c\\=d", ".-="), "a.b-c=d");
  EXPECT_EQ(SM.UnescapeChars(SM.EscapeChars("FA1.2=x-y", ".-="), ".-="), "FA1.2=x-y");
}

TEST(StringManagerStrings, EndsTrimsAndFilters) {
  EXPECT_TRUE(SM.BeginsBy("abc", "ab"));
  // An empty prefix or suffix counts as no match, unlike in the standard library's starts_with and
  // ends_with.
  EXPECT_FALSE(SM.BeginsBy("abc", ""));
  EXPECT_FALSE(SM.BeginsBy("", "a"));
  EXPECT_FALSE(SM.BeginsBy("ab", "abc"));
  EXPECT_TRUE(SM.EndsBy("abc", "bc"));
  EXPECT_FALSE(SM.EndsBy("abc", ""));
  EXPECT_FALSE(SM.EndsBy("bc", "abc"));
  EXPECT_EQ(SM.InvertString("abc"), "cba");
  // Only the two ends are stripped; separators between fields stay.
  EXPECT_EQ(SM.MonTrim(";;a;b;;", ';'), "a;b");
  EXPECT_EQ(SM.MonTrim(";;;", ';'), "");
  EXPECT_EQ(SM.MonTrim("", ';'), "");
  EXPECT_EQ(SM.MonTrim("  x y  ", ' '), "x y");
  EXPECT_EQ(SM.FilterOutCharacters("a1b2c3", "0123456789"), "123");
  EXPECT_EQ(SM.RemoveCharsFromEnd("abc", 5), "");
  EXPECT_EQ(SM.RemoveCharsFromEnd("abc", -1), "abc");
  EXPECT_EQ(SM.RemoveCharsFromEnd("abc", 1), "ab");
}

TEST(StringManagerStrings, BinaryTextIsHandledAsBytes) {
  // The explicit length of 7 is needed because a string built from the bare literal would stop at
  // the zero byte.
  const std::string bin("a\0;\xff\xfe;c", 7);
  EXPECT_EQ(SM.FieldCount(bin, ';'), 3);
  EXPECT_EQ(SM.GetField(bin, 1, ';'), std::string("a\0", 2));
  EXPECT_EQ(SM.GetField(bin, 2, ';'), "\xff\xfe");
}

TEST(StringManagerIniLines, Classification) {
  // Surrounding spaces are ignored when judging a section, and blank lines count as comments. '#'
  // does not open a comment, so "#a=b" is a key and value, and text after the closing bracket
  // makes the line an error.
  struct Case {
    std::string line, type;
  } cases[] = {
      {"   [general]   ", "section"},
      {"[ general ]", "section"},
      {"'x", "comment"},
      {"; x", "comment"},
      {"", "comment"},
      {"   ", "comment"},
      {"a=b", "keyvalue"},
      {"#a=b", "keyvalue"},
      {"x", "error"},
      {"[general] ; serveur", "error"},
  };
  for (const auto& c : cases) EXPECT_EQ(SM.IniLineGetType(c.line), c.type) << "line: '" << c.line << "'";
  // Names, keys and values keep their spaces, so callers trim if they need to. A value ends at the
  // next '=': "Key=a=b" gives "a".
  EXPECT_EQ(SM.IniLineGetSection("[ general ]"), " general ");
  EXPECT_EQ(SM.IniLineGetKey("Port = 9000"), "Port ");
  EXPECT_EQ(SM.IniLineGetValue("Port = 9000"), " 9000");
  EXPECT_EQ(SM.IniLineGetValue("Key=a=b"), "a");
}

}  // namespace
