/*
 * Goes through the history files line by line, with a cheap text search to avoid parsing most
 * lines, and keeps a sliding window of the latest matches. Files that cannot be read and lines
 * that do not parse are passed over without an error.
 */
#include "server/history/document_history.h"

#include <deque>

#include "platform/file_store.h"

std::vector<THistoryEntry> EntriesNaming(platform::TFileSystem& fs, const std::string& aCode,
                                         std::size_t aMax, const std::string& aFolder) {
  // A subject of that code is written ":<code>=" in the line: lines without it are not parsed.
  const std::string mark = ":" + EscapedEntryText(aCode) + "=";
  std::deque<THistoryEntry> found;
  for (const std::string& name : fs.ListFileNames(aFolder)) {
    if (!IsHistoryFileName(name)) continue;
    const std::optional<std::string> content = fs.ReadWholeFile(platform::JoinPath(aFolder, name));
    if (!content) continue;
    const std::string_view text = *content;
    for (std::size_t start = 0; start < text.size();) {
      // A last line without '\n' ends at the end of the text; start then passes the size and the
      // loop stops.
      const std::size_t end = std::min(text.find('\n', start), text.size());
      const std::string_view line = text.substr(start, end - start);
      start = end + 1;
      if (line.find(mark) == std::string_view::npos) continue;
      std::optional<THistoryEntry> entry = ParseEntryLine(line);
      if (!entry) continue;
      // Keys are compared unescaped, after their first ':', so an invoice and a quote of the same
      // code both stay. Once subjects are removed, the entry no longer hashes to its fDigest.
      std::erase_if(entry->fSubjects, [&aCode](const THistorySubject& subject) {
        return subject.fKey.substr(subject.fKey.find(':') + 1) != aCode;
      });
      if (entry->fSubjects.empty()) continue;
      found.push_back(std::move(*entry));
      // With aMax 2, matches 5, 8 and 9 leave 8 and 9; with aMax 0 each match is dropped at once.
      if (found.size() > aMax) found.pop_front();
    }
  }
  return {std::make_move_iterator(found.begin()), std::make_move_iterator(found.end())};
}
