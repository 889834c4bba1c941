#pragma once
// The copy of the request log in ./Data/logsGestion_Server.txt. The file holds the log's lines in
// order, each ended by CR LF, except that while the server runs its last line is left open (its CR LF
// is written with the next line), so that a line lengthened in place (a "TEST" line gaining a dash)
// is brought up to date by appending. New lines are appended; the file is rewritten whole from the
// log only when the lines the log has dropped but the file still holds reach CONST_MAX_TRIMMED_BYTES,
// after the log was cleared, or when the file is not what the last write left. A copy therefore
// costs what the log gained since the last one, and at most twice that over time.
#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/text_view.h"
#include "platform/write_budget.h"

class TRequestLogFile {
 public:
  // Bytes of lines already dropped from the log that the file may keep before it is rewritten.
  static constexpr std::uint64_t CONST_MAX_TRIMMED_BYTES = 1024 * 1024;

  // aBudget limits the bytes written; it is the caller's and must outlive this.
  TRequestLogFile(platform::TFiles& aFiles, std::string aPath, platform::TWriteBudget& aBudget);

  // Brings the file up to date with aLog. False, and nothing written, when the bytes needed exceed
  // the budget (aForce: written in any case). A rewrite that the budget does not allow yet is put
  // off while appending does. A failed write leaves the file to be rewritten whole next time.
  bool Write(const platform::TTextView& aLog, bool aForce = false);
  // Ends the file's last line with its CR LF (on closing): the file is then exactly the log's text.
  // The next Write rewrites the file whole.
  void Close();

  std::uint64_t BytesWritten() const { return fBytesWritten; }
  std::uint64_t Rewrites() const { return fRewrites; }

 private:
  platform::TFiles& fFiles;
  bool Rewrite(const platform::TTextView& aLog);
  bool Append(const platform::TTextView& aLog, const std::string& anAddition);
  // What appending would add, or false when the file cannot be brought up to date by appending.
  bool Addition(const platform::TTextView& aLog, std::string& anAddition) const;
  void Remember(const platform::TTextView& aLog, std::uint64_t aFileBytes);

  std::string fPath;
  platform::TWriteBudget& fBudget;
  // What the last write left: the log's lines up to fEnd (in the log's numbering, which counts the
  // dropped lines), the last of them fLastLineBytes long and open, in a file of fFileBytes.
  bool fKnown = false;
  std::uint64_t fClearCount = 0;
  std::uint64_t fEnd = 0;
  std::size_t fLastLineBytes = 0;
  std::uint64_t fFileBytes = 0;
  bool fHasLines = false;
  std::uint64_t fBytesWritten = 0;
  std::uint64_t fRewrites = 0;
};
