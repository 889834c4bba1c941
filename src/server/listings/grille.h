#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/ltext_order.h"
#include "common/ltypes_unit.h"

// Change queues of one kind: one TPairStringStringList per client (ValStr = its IP address).
using TGrilleUpdates = TMyList<TPairStringStringList>;

// Whole-line order of a listing: the sorted lists' order, without regard to case (CompareTextNoCase).
using TGrilleLineLess = TTextNoCaseLess;

// One kind's listing (one line per document, sorted, first field = document code) and the change
// queues of the clients that fetch it, one queue per client IP address. Keeps an index from client
// code (third field) to that client's lines so that look-alike searches touch one client only.
class TGrille {
 public:
  TGrille() = default;
  TGrille(const TGrille&) = delete;
  TGrille& operator=(const TGrille&) = delete;

  // The listing: sorted, whole lines compared without regard to case, duplicates ignored.
  void AddLine(const std::string& aLine);
  // Replaces the listing with these lines, as if added one by one in this order (sorts once).
  void LoadLines(std::vector<std::string> theLines);
  // Deletes the line of that code (first field equal); nothing happens when there is none.
  void RemoveLineOfCode(const std::string& aCode);
  // The line whose first field is exactly aCode (the first in listing order), or nullptr.
  const std::string* FindLineOfCode(const std::string& aCode) const;
  int Count() const;
  const std::string& Line(int i) const;  // listing order, 0 <= i < Count()
  void Clear();
  // All lines in listing order joined by ';' (empty for an empty listing).
  std::string JoinedLines() const;

  // Lines whose third field is exactly aClient, in listing order; nullptr when there is none.
  const std::set<std::string, TGrilleLineLess>* LinesOfClient(const std::string& aClient) const;

  // Appends the entry to every client's queue, in queue order.
  void QueueEntry(const std::string& anEntry);
  // Index of the queue of that client IP, created empty when missing.
  int GetUpdateListIdx(const std::string& theSrcIP);
  // The client's pending entries in order joined by ';'; its queue is emptied (created when missing).
  std::string TakeUpdates(const std::string& theSrcIP);
  // A document's change published to the clients: the entry is queued first, then the listing changes.
  // Stored (update request): queue aLine, drop the code's old line, add aLine.
  void PublishUpdate(const std::string& aCode, const std::string& aLine);
  // Created under a new code (duplicate, conversion, split piece): queue aLine, add it.
  void PublishNew(const std::string& aLine);
  // Deleted: queue aCode;del, drop the code's line.
  void PublishDeletion(const std::string& aCode);

  // Undo of one request: Checkpoint notes the length of every queue and starts keeping the lines of
  // each code a publication changes; Rollback puts the listing and the queues back as they were then.
  void Checkpoint();
  void Rollback();

  // The queues: a TMyList of TPairStringStringList (ValStr = client IP, ValStringList = entries).
  TGrilleUpdates& Updates() { return fUpdates; }
  const TGrilleUpdates& Updates() const { return fUpdates; }

 private:
  void IndexClientLine(const std::string& aLine);
  void UnindexClientLine(const std::string& aLine);
  // Position of the first line with first field exactly aCode, or -1.
  int PositionOfCode(const std::string& aCode) const;
  // Keeps the lines of aCode as they are before a publication changes them (once per checkpoint).
  void KeepForRollback(const std::string& aCode);

  bool fKeeping = false;
  std::vector<std::size_t> fQueueLengths;
  std::map<std::string, std::vector<std::string>> fKeptLines;

  std::vector<std::string> fLines;
  std::map<std::string, std::set<std::string, TGrilleLineLess>> fLinesByClient;
  TGrilleUpdates fUpdates;
};

// Index of the queue whose ValStr equals theSrcIP in theUpdate, appending an empty one when missing.
int GetUpdateListIdx(const std::string& theSrcIP, TGrilleUpdates& theUpdate);
