/*
 * Checks that a document code becomes a path only when it is a single file name, so that no code
 * can lead out of its folder.
 */
#include "server/document_files.h"

#include <gtest/gtest.h>

TEST(DocumentFiles, OnlySingleComponentsNameFiles) {
  struct Case {
    std::string code;
    bool names_a_file;
  };
  // Dots are refused only when they are the whole name, so "..FA" passes. The last code gives its
  // length, 3, because a plain literal would end at the null character and test just "a".
  const Case cases[] = {{"FA36050", true},
                        {"FA36.050", true},
                        {"..FA", true},
                        {"", false},
                        {".", false},
                        {"..", false},
                        {"../x", false},
                        {"a/b", false},
                        {"a\\b", false},
                        {"C:x", false},
                        {std::string("a\0b", 3), false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsSingleFileNameComponent(c.code), c.names_a_file) << "code: " << c.code;
    EXPECT_EQ(DocumentFilePath(CONST_FACTURES_REP, c.code).has_value(), c.names_a_file) << "code: " << c.code;
  }
  EXPECT_EQ(*DocumentFilePath(CONST_DEVIS_REP, "DE7413"), "./Data/Devis/DE7413.db");
}
