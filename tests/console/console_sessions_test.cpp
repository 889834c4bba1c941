// Console sessions kept across restarts: only their hashes are on disk, with their expiry.
#include "console/console_sessions.h"

#include <gtest/gtest.h>

#include "platform/file_store.h"
#include "support/data_folder.h"

namespace {

using namespace std::chrono_literals;

class ConsoleSessionsTest : public ::testing::Test {
 protected:
  TTestDataFolder fFolder;
  // fPath is relative, so the working directory must be the test's own folder while the stores
  // read and write. It needs fFolder to exist first, hence the order of the two members.
  TScopedWorkingDirectory fCwd{fFolder.Home()};
  const std::string fPath = "./Data/console.sessions";
  // The calls take the time as an argument, so the tests move it by adding seconds to this fixed
  // instant and never wait.
  const std::time_t fNow = 1'800'000'000;
  platform::TFiles fFiles;
};

TEST_F(ConsoleSessionsTest, ASessionOutlivesARestartUntilItExpiresOrIsClosed) {
  const std::string id = std::string(64, 'a');
  const std::string other = std::string(64, 'b');
  {
    TConsoleSessions sessions(fFiles, fPath, 3600s, fNow);
    sessions.Opened(id, fNow);
    sessions.Opened(other, fNow);
    sessions.Closed(other);
  }
  const std::string file = platform::RealFileSystem().ReadWholeFile(fPath).value_or("");
  EXPECT_EQ(file.find(id), std::string::npos) << "no session id in the clear";
  // A missing file would read as "" and pass the check above. Finding the hash shows that the
  // session was really written.
  EXPECT_NE(file.find(Sha256Hex(id)), std::string::npos);

  TConsoleSessions restarted(fFiles, fPath, 3600s, fNow + 10);
  EXPECT_TRUE(restarted.Holds(id, fNow + 10));
  EXPECT_FALSE(restarted.Holds(other, fNow + 10)) << "closed before the restart";
  EXPECT_FALSE(restarted.Holds(std::string(64, 'c'), fNow + 10));
  // The session was opened at fNow for 3600 s: at exactly fNow + 3600 it is already over.
  EXPECT_FALSE(restarted.Holds(id, fNow + 3600)) << "expired";
  EXPECT_EQ(TConsoleSessions(fFiles, fPath, 3600s, fNow + 3600).Count(), 0u)
      << "an expired session is not read back";
}

TEST_F(ConsoleSessionsTest, UseMovesTheExpiryAndIsWrittenOnceItHasMovedEnough) {
  const std::string id = "s1";
  TConsoleSessions sessions(fFiles, fPath, 3600s, fNow);
  sessions.Opened(id, fNow);
  // The expiry moves from fNow + 3600 to fNow + 3660. At fNow + 3630 the store in memory still
  // holds the session, while a store read from the file finds the old expiry passed.
  sessions.Used(id, fNow + 60);
  EXPECT_TRUE(sessions.Holds(id, fNow + 3630)) << "in memory at once";
  EXPECT_FALSE(TConsoleSessions(fFiles, fPath, 3600s, fNow + 3630).Holds(id, fNow + 3630))
      << "a small move is not written";
  // The expiry is now fNow + 4500, 900 s past the written one, which is enough to write it again.
  sessions.Used(id, fNow + 900);
  EXPECT_TRUE(TConsoleSessions(fFiles, fPath, 3600s, fNow + 4000).Holds(id, fNow + 4000));
}

TEST_F(ConsoleSessionsTest, MalformedLinesAreIgnoredAndTheCountIsBounded) {
  // Three lines to ignore: one without a separator, one whose expiry is not a number, one whose 64
  // characters are not hexadecimal. The fourth is well formed, and its expiry lies after fNow.
  std::string text = "pas une ligne\n" + Sha256Hex("x") + ";abc\n" + std::string(64, 'Z') + ";1900000000\n" +
                     Sha256Hex("bon") + ";1900000000\n";
  ASSERT_TRUE(platform::RealFileSystem().WriteFile(fPath, text, true));
  TConsoleSessions sessions(fFiles, fPath, 3600s, fNow);
  EXPECT_EQ(sessions.Count(), 1u);
  EXPECT_TRUE(sessions.Holds("bon", fNow));
  // With "bon" already held, this opens six sessions more than fit. "bon" has the latest expiry of
  // all, so it goes for having come first and not for being nearest to its end.
  for (std::size_t i = 0; i < TConsoleSessions::CONST_MAX_SESSIONS + 5; ++i)
    sessions.Opened(std::to_string(i), fNow);
  EXPECT_EQ(sessions.Count(), TConsoleSessions::CONST_MAX_SESSIONS);
  EXPECT_FALSE(sessions.Holds("bon", fNow)) << "the oldest goes first";
}

}  // namespace
