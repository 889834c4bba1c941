/*
 * Keeps lines in a deque with a running byte total and counters that let a reader tell growth from
 * rewriting. Each change updates the lines, the total and the counters first and notifies the
 * observer last, so the observer sees the finished state.
 */
#include "platform/text_view.h"

#include <algorithm>

namespace platform {

namespace {
// Line and LastLine return references, so the empty answer needs an object that outlives the call.
const std::string kEmpty;
}

void TTextView::Append(std::string_view text) {
  const std::size_t before = fLines.size();
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    fLines.emplace_back(text.substr(start, i - start));
    fBytes += i - start;
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // The rest after the last break is added even when empty: "a\n" gives "a" and "", and an empty
  // text gives one empty line.
  fLines.emplace_back(text.substr(start));
  fBytes += text.size() - start;
  Notify(TChange::Appended, fLines.size() - before);
}

void TTextView::DropOldest(std::size_t count) {
  count = std::min(count, fLines.size());
  if (count == 0) return;
  // The sizes must be subtracted before the erase, while the lines still exist.
  for (std::size_t i = 0; i < count; ++i) fBytes -= fLines[i].size();
  fLines.erase(fLines.begin(), fLines.begin() + static_cast<std::ptrdiff_t>(count));
  fDropped += count;
  Notify(TChange::Dropped, count);
}

void TTextView::Clear() {
  fLines.clear();
  fBytes = 0;
  ++fRewriteCount;
  ++fClearCount;
  Notify(TChange::Cleared, 0);
}

void TTextView::AppendToLastLine(std::string_view text) {
  // Counted before the branch, so it covers both cases; line breaks in text are kept inside the
  // line, not cut.
  fBytes += text.size();
  if (fLines.empty()) {
    fLines.emplace_back(text);
    Notify(TChange::Appended, 1);
    return;
  }
  fLines.back() += text;
  ++fRewriteCount;
  Notify(TChange::LastLineEdited, 1);
}

std::string TTextView::Text(std::string_view lineEnd) const {
  return TextFrom(0, lineEnd);
}

std::string TTextView::TextFrom(std::size_t from, std::string_view lineEnd) const {
  std::size_t size = 0;
  // A start at or past the end gives an empty text.
  for (std::size_t i = from; i < fLines.size(); ++i) size += fLines[i].size() + lineEnd.size();
  std::string text;
  text.reserve(size);
  for (std::size_t i = from; i < fLines.size(); ++i) {
    text += fLines[i];
    text += lineEnd;
  }
  return text;
}

const std::string& TTextView::Line(std::size_t index) const {
  return index < fLines.size() ? fLines[index] : kEmpty;
}

const std::string& TTextView::LastLine() const {
  return fLines.empty() ? kEmpty : fLines.back();
}

}  // namespace platform
