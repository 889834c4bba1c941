/*
 * Cuts text into lines and loads whole text files through TFiles, whose FileExists call comes
 * first because it waits for background writes. The file is then located, measured, read and cut,
 * and a failure at any step returns with the lines still empty.
 */
#include "platform/text_file.h"

#include <cerrno>

#include "platform/file_store.h"
#include "platform/files.h"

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
      // CR LF is one line end: without this skip "a\r\nb" would give an empty line between its
      // two.
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
    ++i;
  }
  if (start < n) lines.emplace_back(text.substr(start));
  return lines;
}

bool RegularFileExists(TFiles& files, const std::string& path) {
  return !path.empty() && files.FileExists(path);  // waits for background writes
}

TStatus LoadLines(TFiles& files, const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  if (path.empty() || !files.FileExists(path))
    return TStatus::FileError(path, ENOENT);  // waits for background writes
  const std::optional<std::string> location = files.LocateForReading(path);
  if (!location) return TStatus::FileError(path, ENOENT);
  TFileSystem& fs = files.System();
  // An unknown size counts as 0 and passes here, so the limit is checked again on the content
  // read.
  if (fs.FileSize(*location).value_or(0) > CONST_TEXT_FILE_MAX_BYTES) return TStatus::FileError(path, EFBIG);
  std::string content;
  // Keeps the error's words but names the caller's path, as the location read may differ.
  if (TStatus read = fs.ReadFile(*location, content); !read) return TStatus::Failure(read.Error(), path);
  if (content.size() > CONST_TEXT_FILE_MAX_BYTES) return TStatus::FileError(path, EFBIG);
  lines = SplitLines(content);
  return TStatus::Ok();
}

}  // namespace platform
