#include "platform/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/file_store.h"
#include "platform/safe_paths.h"

namespace platform {

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
    ++i;
  }
  if (start < n) lines.emplace_back(text.substr(start));
  return lines;
}

bool RegularFileExists(const std::string& path) {
  return !path.empty() && FileExists(path);  // waits for background writes
}

bool LoadLines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  if (!RegularFileExists(path)) return false;
  const std::optional<std::string> location = LocateForReading(path);
  if (!location) return false;
  const int fd = OpenRegularBelow(*location, O_RDONLY);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(fd < 0 ? nullptr : ::fdopen(fd, "rb"), &std::fclose);
  if (!file && fd >= 0) ::close(fd);
  if (!file) return false;
  std::string content;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    if (content.size() + got > CONST_TEXT_FILE_MAX_BYTES) return false;
    content.append(buffer, got);
  }
  if (std::ferror(file.get())) return false;
  lines = SplitLines(content);
  return true;
}

}  // namespace platform
