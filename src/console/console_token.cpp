#include "console/console_token.h"

#include <sys/random.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace {

std::optional<std::string> ReadToken(platform::TFileSystem& aFs, const std::string& aPath) {
  std::optional<std::string> token = aFs.ReadWholeFile(aPath);
  if (!token) return std::nullopt;
  while (!token->empty() && std::isspace(static_cast<unsigned char>(token->back()))) token->pop_back();
  return token;
}

bool StrongEnough(const std::string& aToken) {
  if (aToken.size() < CONST_CONSOLE_TOKEN_MIN_DIGITS) return false;
  for (char c : aToken)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Written whole beside the file, readable by the server's user alone from its creation, then renamed
// over it and its folder flushed: a crash leaves the old token or the new one.
platform::TStatus WriteNewToken(platform::TFileSystem& aFs, const std::string& aPath,
                                const std::string& aToken) {
  const std::string temporary = aPath + ".new";
  aFs.RemoveFile(temporary).IgnoreFailure();  // left by an interrupted start, if there
  platform::TStatus status = aFs.CreatePrivateFile(temporary, aToken + "\n");
  if (status) status = aFs.RenameFile(temporary, aPath);
  if (!status) {
    aFs.RemoveFile(temporary).IgnoreFailure();
    return status;
  }
  return aFs.SyncFolder(platform::FolderOf(aPath));
}

}  // namespace

std::string RandomHex(std::size_t aBytes) {
  std::string bytes(aBytes, '\0');
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from the bytes already filled.
  while (filled < aBytes) {
    const ssize_t got = ::getrandom(bytes.data() + filled, aBytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom failed");
    }
    filled += static_cast<std::size_t>(got);
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(aBytes * 2);
  for (unsigned char b : bytes) {
    // The high half comes first: 0x3f gives "3", then "f".
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xF];
  }
  return hex;
}

platform::TStatus LoadOrCreateConsoleToken(platform::TFileSystem& aFs, const std::string& aPath,
                                           std::string& aToken) {
  std::optional<std::string> existing = ReadToken(aFs, aPath);
  if (existing && StrongEnough(*existing)) {
    // A token others could read is still the token: its mode is mended, and a failure to mend it said.
    aToken = std::move(*existing);
    return aFs.RestrictToOwner(aPath);
  }
  const std::string token = RandomHex(CONST_CONSOLE_TOKEN_BYTES);
  if (platform::TStatus written = WriteNewToken(aFs, aPath, token); !written) return written;
  aToken = token;
  return platform::TStatus::Ok();
}
