#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// A multi-line text view kept in memory: the request log and the trace window's memo.
// Text appended with line breaks in it (CR LF, LF or CR) becomes several lines, as in a window memo.
class TTextView {
 public:
  // What changed, for an operator interface that mirrors the view: aCount lines appended at the end,
  // aCount oldest lines dropped, the view cleared, or its last line edited in place.
  enum class TChange { Appended, Dropped, Cleared, LastLineEdited };
  using TObserver = std::function<void(TChange aChange, std::size_t aCount)>;
  // One observer at most; an empty one detaches. Called after the change.
  void SetObserver(TObserver observer) { fObserver = std::move(observer); }

  void Append(std::string_view text);
  // Removes the oldest (first) lines; removing more than there are empties the view.
  void DropOldest(std::size_t count);
  void Clear();
  // Adds text at the end of the last line (a new line when the view is empty), as when a memo's
  // last line is edited in place. Counts as a rewrite.
  void AppendToLastLine(std::string_view text);
  // The whole text: every line followed by lineEnd.
  std::string Text(std::string_view lineEnd = "\r\n") const;
  // Lines from..end (0-based), each followed by lineEnd.
  std::string TextFrom(std::size_t from, std::string_view lineEnd = "\r\n") const;
  std::size_t LineCount() const { return fLines.size(); }
  // Line of 0-based index; empty text when out of range.
  const std::string& Line(std::size_t index) const;
  // The last line, empty text when the view is empty.
  const std::string& LastLine() const;
  // Counts every change other than an append (clear, drop): a reader that saw the same value and
  // fewer lines knows the view has only grown since.
  std::uint64_t RewriteCount() const { return fRewriteCount; }

 private:
  void Notify(TChange change, std::size_t count) const {
    if (fObserver) fObserver(change, count);
  }

  std::deque<std::string> fLines;
  std::uint64_t fRewriteCount = 0;
  TObserver fObserver;
};

}  // namespace platform
