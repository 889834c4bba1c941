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
  // Removes the oldest (first) lines; removing more than there are empties the view. Not a rewrite:
  // the lines left keep their numbers (DroppedCount grows).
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
  // Bytes of all lines, without line ends.
  std::size_t ByteCount() const { return fBytes; }
  // Lines dropped from the front since the view was made: line i of the view is line
  // DroppedCount() + i of everything appended, and DroppedCount() + LineCount() only grows.
  std::uint64_t DroppedCount() const { return fDropped; }
  // Counts every change other than an append or a drop of the oldest lines (clear, edit of the last
  // line): a reader that saw the same value knows the view has only grown at its end since.
  std::uint64_t RewriteCount() const { return fRewriteCount; }
  // Counts the clears alone: a reader that saw the same value knows that every line it saw is still
  // there (or was dropped as the oldest), only the last one possibly lengthened at its end.
  std::uint64_t ClearCount() const { return fClearCount; }

 private:
  void Notify(TChange change, std::size_t count) const {
    if (fObserver) fObserver(change, count);
  }

  std::deque<std::string> fLines;
  std::size_t fBytes = 0;
  std::uint64_t fDropped = 0;
  std::uint64_t fRewriteCount = 0;
  std::uint64_t fClearCount = 0;
  TObserver fObserver;
};

}  // namespace platform
