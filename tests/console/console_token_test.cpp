/*
 * Checks the function that loads the console's token or creates it, against real files in a
 * scratch folder. A good token is read back unchanged and a weak one replaced, and either way the
 * file ends up readable by its owner alone. The last test goes through a file system that fails
 * one chosen operation, to see which path the error names and that no temporary file stays behind.
 */
#include "console/console_token.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/fault_injecting_file_system.h"
#include "support/scratch_folder.h"

namespace {

using TOp = platform::TFaultInjectingFileSystem::TOperation;

class ConsoleTokenTest : public testing::Test {
 protected:
  // Keeps the permission bits and masks out the file type. st starts zeroed, so a missing file
  // fails the expectation and gives 0.
  mode_t Mode() const {
    struct stat st {};
    EXPECT_EQ(::stat(fPath.c_str(), &st), 0);
    return st.st_mode & 0777;
  }

  TScratchFolder fFolder;
  std::string fPath = fFolder.Path("console.token");
};

TEST_F(ConsoleTokenTest, ATokenIsCreatedForTheOwnerAloneAndKeptAcrossStarts) {
  std::string token;
  ASSERT_TRUE(LoadOrCreateConsoleToken(platform::RealFileSystem(), fPath, token));
  // Two hexadecimal digits are written for each byte.
  EXPECT_EQ(token.size(), 2 * CONST_CONSOLE_TOKEN_BYTES);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(fFolder.ReadFile("console.token"), token + "\n");
  EXPECT_EQ(Mode(), 0600u);
  EXPECT_EQ(fFolder.ListFiles("."), std::vector<std::string>{"console.token"});

  std::string again;
  ASSERT_TRUE(LoadOrCreateConsoleToken(platform::RealFileSystem(), fPath, again));
  EXPECT_EQ(again, token);
}

TEST_F(ConsoleTokenTest, AWeakTokenIsReplacedAndAReadableOneClosedToOthers) {
  // 40 digits are fewer than a created token has, yet the token is kept: the length is held to a
  // minimum and not to an exact value.
  const std::string strong(40, 'a');
  struct Case {
    const char* what;
    std::string content;
    bool kept;
  };
  const Case cases[] = {
      {"too short", "abc123\n", false},
      {"not hexadecimal", std::string(40, 'z') + "\n", false},
      {"strong, readable by all", strong + "\n", true},
  };
  for (const Case& c : cases) {
    fFolder.WriteFile("console.token", c.content);
    // Set again in each round, because the round before left the file at 0600.
    ASSERT_EQ(::chmod(fPath.c_str(), 0644), 0);
    std::string token;
    ASSERT_TRUE(LoadOrCreateConsoleToken(platform::RealFileSystem(), fPath, token)) << c.what;
    EXPECT_EQ(token == strong, c.kept) << c.what;
    EXPECT_EQ(fFolder.ReadFile("console.token"), token + "\n") << c.what;
    EXPECT_EQ(Mode(), 0600u) << c.what;
  }
}

TEST_F(ConsoleTokenTest, AFailedWriteNamesTheFileAndLeavesNoTemporary) {
  platform::TFaultInjectingFileSystem faulty;
  struct Case {
    const char* what;
    TOp op;
    std::string file;
  };
  // The third value is the path the message must name: the temporary file for the write and the
  // rename, the folder itself for the flush.
  const Case cases[] = {
      {"write", TOp::Write, fPath + ".new"},
      {"rename", TOp::Rename, fPath + ".new"},
      {"folder flush", TOp::SyncFolder, fFolder.Root()},
  };
  for (const Case& c : cases) {
    // Without a token on disk the call has to create one, which is the path where these operations
    // happen.
    fFolder.Remove("console.token");
    faulty.Clear();
    faulty.FailNext(c.op);
    std::string token;
    const platform::TStatus status = LoadOrCreateConsoleToken(faulty, fPath, token);
    ASSERT_FALSE(status) << c.what;
    EXPECT_EQ(status.Message(), c.file + " : Input/output error") << c.what;
    EXPECT_FALSE(fFolder.Exists("console.token.new")) << c.what;
  }
  // Refused permissions on a token already there are said too: the console must not open on it.
  fFolder.WriteFile("console.token", std::string(40, 'b'));
  faulty.Clear();
  // The 40 digits already there are good enough to keep, so no new file is written and the message
  // names the token file itself, without ".new".
  faulty.FailNext(TOp::Permissions);
  std::string token;
  EXPECT_EQ(LoadOrCreateConsoleToken(faulty, fPath, token).Message(), fPath + " : Input/output error");
}

}  // namespace
