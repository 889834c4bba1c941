/*
 * Copies the request log to a file, adding just what the log gained since the last copy when it
 * can, and writing the whole text when the file is unknown, altered or grown too far past the
 * trimmed log. Write asks Addition for the missing text and spends its bytes from the budget
 * unless forced; Remember keeps the figures the next Write compares with. The last line stays
 * without its line end until Close, because a probe line may still grow.
 */
#include "server/request_log_file.h"

#include "platform/file_store.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Bytes of the log's lines joined by CR LF, the last one left open.
std::uint64_t OpenTextBytes(const platform::TTextView& aLog) {
  if (aLog.LineCount() == 0) return 0;
  return aLog.ByteCount() + kLineEnd.size() * (aLog.LineCount() - 1);
}

std::string OpenText(const platform::TTextView& aLog) {
  std::string text = aLog.Text(kLineEnd);
  // The line end after the last line is cut off, so that later bytes can continue that line.
  if (!text.empty()) text.resize(text.size() - kLineEnd.size());
  return text;
}

}  // namespace

TRequestLogFile::TRequestLogFile(platform::TFiles& aFiles, std::string aPath, platform::TWriteBudget& aBudget)
    : fFiles(aFiles), fPath(std::move(aPath)), fBudget(aBudget) {}

bool TRequestLogFile::Addition(const platform::TTextView& aLog, std::string& anAddition) const {
  if (!fKnown || aLog.ClearCount() != fClearCount) return false;
  const std::uint64_t dropped = aLog.DroppedCount();
  const std::uint64_t end = dropped + aLog.LineCount();
  if (end < fEnd) return false;
  anAddition.clear();
  std::uint64_t next = fEnd;
  if (fEnd > 0) {
    // The file's last line must still be in the log, or lines may have gone before being copied.
    if (fEnd - 1 < dropped) return false;
    const std::string& last = aLog.Line(static_cast<std::size_t>(fEnd - 1 - dropped));
    if (last.size() < fLastLineBytes) return false;
    anAddition.append(last, fLastLineBytes);
  } else if (dropped > 0) {
    return false;
  } else if (end > 0) {
    anAddition = aLog.Line(0);
    next = 1;
  }
  for (std::uint64_t i = next; i < end; ++i) {
    anAddition += kLineEnd;
    anAddition += aLog.Line(static_cast<std::size_t>(i - dropped));
  }
  return true;
}

bool TRequestLogFile::Write(const platform::TTextView& aLog, bool aForce) {
  std::string addition;
  const bool appendable = Addition(aLog, addition) && fFiles.FileSize(fPath) == fFileBytes;
  if (appendable && addition.empty()) return true;
  const std::uint64_t logBytes = OpenTextBytes(aLog);
  const std::uint64_t fileBytes = fFileBytes + addition.size();
  const bool rewriteDue =
      !appendable || (fileBytes > logBytes && fileBytes - logBytes > CONST_MAX_TRIMMED_BYTES);
  if (rewriteDue) {
    // A rewrite the budget refuses can wait when the file can still be added to; the new text is
    // then appended instead.
    if (aForce || fBudget.TrySpend(static_cast<std::size_t>(logBytes))) return Rewrite(aLog);
    if (!appendable) return false;
  }
  if (!aForce && !fBudget.TrySpend(addition.size())) return false;
  return Append(aLog, addition);
}

bool TRequestLogFile::Rewrite(const platform::TTextView& aLog) {
  const std::string text = OpenText(aLog);
  ++fRewrites;
  fBytesWritten += text.size();
  if (fFiles.ReplaceFileReusingSpare(fPath, text))
    Remember(aLog, text.size());
  else
    fKnown = false;
  // A failed write also gives true: false is kept for the budget's refusal, and the cleared fKnown
  // makes the next Write go for the whole text.
  return true;
}

bool TRequestLogFile::Append(const platform::TTextView& aLog, const std::string& anAddition) {
  fBytesWritten += anAddition.size();
  if (fFiles.AppendToFile(fPath, anAddition))
    Remember(aLog, fFileBytes + anAddition.size());
  else
    fKnown = false;
  return true;
}

void TRequestLogFile::Remember(const platform::TTextView& aLog, std::uint64_t aFileBytes) {
  fKnown = true;
  fClearCount = aLog.ClearCount();
  fEnd = aLog.DroppedCount() + aLog.LineCount();
  fLastLineBytes = aLog.LineCount() > 0 ? aLog.LastLine().size() : 0;
  fFileBytes = aFileBytes;
  fHasLines = aLog.LineCount() > 0;
}

void TRequestLogFile::Close() {
  // Without its last line end the file still reads whole: its last line counts.
  if (fKnown && fHasLines && fFiles.FileSize(fPath) == fFileBytes)
    fFiles.AppendToFile(fPath, kLineEnd).IgnoreFailure();
  fKnown = false;
}
