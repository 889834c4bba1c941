#include "console/console_token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::optional<std::string> ReadToken(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  std::string token = text.str();
  while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
  return token;
}

bool StrongEnough(const std::string& aToken) {
  if (aToken.size() < CONST_CONSOLE_TOKEN_MIN_DIGITS) return false;
  for (char c : aToken)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool WriteNewToken(const std::string& aPath, const std::string& aToken, std::string* anError) {
  const std::string temporary = aPath + ".new";
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *anError = std::string("creation de ") + temporary + " impossible : " + std::strerror(errno);
    return false;
  }
  const std::string text = aToken + "\n";
  const bool written =
      ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), aPath.c_str()) != 0) {
    *anError = std::string("ecriture de ") + aPath + " impossible : " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string RandomHex(std::size_t aBytes) {
  std::string bytes(aBytes, '\0');
  std::size_t filled = 0;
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
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xF];
  }
  return hex;
}

std::optional<std::string> LoadOrCreateConsoleToken(const std::string& aPath, std::string* anError) {
  std::string ignored;
  if (anError == nullptr) anError = &ignored;
  std::optional<std::string> existing = ReadToken(aPath);
  if (existing && StrongEnough(*existing)) {
    struct stat info {};
    if (::stat(aPath.c_str(), &info) == 0 && (info.st_mode & 0077) != 0) ::chmod(aPath.c_str(), 0600);
    return existing;
  }
  const std::string token = RandomHex(CONST_CONSOLE_TOKEN_BYTES);
  if (!WriteNewToken(aPath, token, anError)) return std::nullopt;
  return token;
}
