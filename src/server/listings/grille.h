#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/ltext_order.h"
#include "common/ltypes_unit.h"
#include "server/request_checkpoint.h"

// Change queues of one kind: one TPairStringStringList per client (ValStr = its IP address).
using TGrilleUpdates = TMyList<TPairStringStringList>;

// Change queues one kind keeps at most: ten times an office's twenty client programs, so that PCs
// renumbered during a day keep theirs, while a flood of new addresses cannot grow memory further.
constexpr int CONST_MAX_CLIENT_QUEUES = 256;

// Time source of the queues' last polls (steady, so that a change of the wall clock expires nothing).
using TSteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// Whole-line order of a listing: the sorted lists' order, without regard to case (CompareTextNoCase).
using TGrilleLineLess = TTextNoCaseLess;

// A listing line is the record's fields in the order of record_schema.h, joined by ";". Four producers
// put lines in, and they do not write the same text for the same record:
//  - the start-up load from the index (listings/grille_loading): each field as stored, except the
//    weight of an invoice or quote, shown in kilograms (ListingWeightText): "...;15;2,5";
//  - a store (documents/document_update, "UPDATE..."): the request's own fields as received, the
//    weight in grams as the client sent it: "...;15;2500";
//  - a duplicate or conversion (documents/document_duplication): the new record's fields as stored
//    (RecordListingLine), the weight in grams, under the new code;
//  - the pieces of a split (documents/invoice_split_merge): each piece's record as stored
//    (RecordListingLine): its amounts and its share of the shipping charge computed, the weight of
//    the split invoice in grams.
// So the same invoice reads "...;15;2500" right after it is stored and "...;15;2,5" after a restart:
// the clients were built against exactly these texts, and both stay.
//
// One kind's listing (one line per document, sorted, first field = document code) and the change
// queues of the clients that fetch it, one queue per client IP address. Keeps an index from client
// code (third field) to that client's lines so that look-alike searches touch one client only.
class TGrille : public TRequestStateOwner {
 public:
  explicit TGrille(TRequestCheckpoint& aCheckpoint) : TRequestStateOwner(aCheckpoint) {}

  // The listing: sorted, whole lines compared without regard to case, duplicates ignored.
  void AddLine(const std::string& aLine);
  // Replaces the listing with these lines, as if added one by one in this order (sorts once).
  void LoadLines(std::vector<std::string> aLines);
  // Deletes the line of that code (first field equal); nothing happens when there is none.
  void RemoveLineOfCode(const std::string& aCode);
  // The line whose first field is exactly aCode (the first in listing order), or nullptr.
  const std::string* FindLineOfCode(const std::string& aCode) const;
  int Count() const;
  const std::string& Line(int i) const;  // listing order, 0 <= i < Count()
  void Clear();
  // All lines in listing order joined by ';' (empty for an empty listing).
  std::string JoinedLines() const;

  // Lines whose third field is exactly aClient, in listing order; nullptr when there is none. The
  // lines are those of the listing itself, valid until it next changes.
  using TClientLines = std::vector<const std::string*>;
  const TClientLines* LinesOfClient(const std::string& aClient) const;

  // Appends the entry to every client's queue, in queue order.
  void QueueEntry(const std::string& anEntry);
  // Index of the queue of that client IP, created empty when missing; counts as a poll. Creating a
  // queue when CONST_MAX_CLIENT_QUEUES exist first drops the least recently polled one.
  int GetUpdateListIdx(const std::string& aSrcIP);
  // The client's pending entries in order joined by ';'; its queue is emptied (created when missing).
  std::string TakeUpdates(const std::string& aSrcIP);
  // A document's change published to the clients: the entry is queued first, then the listing changes.
  // Stored (update request): queue aLine, drop the code's old line, add aLine.
  void PublishUpdate(const std::string& aCode, const std::string& aLine);
  // Created under a new code (duplicate, conversion, split piece): queue aLine, add it.
  void PublishNew(const std::string& aLine);
  // Deleted: queue aCode;del, drop the code's line.
  void PublishDeletion(const std::string& aCode);

  // Drops the queues not polled for longer than anIdleLimit. A client whose queue was dropped is a
  // new client again: its next poll gets an empty queue, as on its first.
  void DropIdleQueues(std::chrono::steady_clock::duration anIdleLimit);
  // Empties the queue list.
  void ClearQueues();
  void SetClock(TSteadyClock aClock) { fClock = std::move(aClock); }
  // Undo of one request: Checkpoint notes the length of every queue and starts keeping the lines of
  // each code a publication changes; Rollback puts the listing and the queues back as they were then.
  void Checkpoint() override;
  bool Rollback() override;

  // The queues: a TMyList of TPairStringStringList (ValStr = client IP, ValStringList = entries).
  TGrilleUpdates& Updates() { return fUpdates; }
  const TGrilleUpdates& Updates() const { return fUpdates; }

 private:
  using TLinesByClient = std::unordered_map<std::string, TClientLines>;
  // Fewer lines than this are indexed by client on one thread.
  static constexpr std::size_t kLinesIndexedOnTwoThreads = 20000;
  // Indexes every line of the listing by client (the index is empty).
  void IndexClients();
  void IndexClientLine(const std::string& aLine);
  void UnindexClientLine(const std::string& aLine);
  // Position of the first line with first field exactly aCode, or -1.
  int PositionOfCode(const std::string& aCode) const;
  void DropQueue(int anIndex);
  void DropLeastRecentlyPolledQueue();
  // Keeps the lines of aCode as they are before a publication changes them (once per checkpoint).
  void KeepForRollback(const std::string& aCode);

  bool fKeeping = false;
  // Queue lengths by client IP: a request may make a queue (dropping the least recently polled).
  std::map<std::string, std::size_t> fQueueLengths;
  std::map<std::string, std::vector<std::string>> fKeptLines;

  // Each line lives apart, where it stays while the listing around it changes: the client index
  // points at the lines instead of holding a second copy of the whole listing.
  std::vector<std::unique_ptr<const std::string>> fLines;
  // Each client's lines in listing order: a client's few hundred lines at most are walked far more
  // often (each look-alike search) than changed, and a vector walks fastest.
  TLinesByClient fLinesByClient;
  TGrilleUpdates fUpdates;
  // Last poll of each queue, by client IP.
  std::map<std::string, std::chrono::steady_clock::time_point> fLastPoll;
  TSteadyClock fClock = [] { return std::chrono::steady_clock::now(); };
};

// Index of the queue whose ValStr equals aSrcIP in anUpdate, appending an empty one when missing.
int GetUpdateListIdx(const std::string& aSrcIP, TGrilleUpdates& anUpdate);
