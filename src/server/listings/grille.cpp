/*
 * Keeps a sorted listing of ';'-separated lines, an index of them by client, and a queue of
 * pending entries for each polling address. fLines owns the strings and fLinesByClient points to
 * them, so removing or replacing a line takes it out of the index before its string is freed. A
 * publication first keeps the old lines for Rollback, then queues its entry, then changes the
 * listing. Checkpoint must come before the publications that Rollback is to undo. TakeUpdates
 * empties the caller's queue and notes the time, by which idle or surplus queues are dropped.
 */
#include "server/listings/grille.h"

#include <algorithm>
#include <cstddef>

#include "common/lstring_manager_unit.h"
#include "platform/run_beside.h"

namespace {

// Changes A to Z only ('A', 65, becomes 'a', 97). Bytes of accented letters pass unchanged,
// whatever the locale.
unsigned char LowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

bool BeginsCaseInsensitive(const std::string& aLine, const std::string& aPrefix) {
  if (aLine.size() < aPrefix.size()) return false;
  for (std::size_t i = 0; i < aPrefix.size(); ++i) {
    if (LowerAscii(static_cast<unsigned char>(aLine[i])) !=
        LowerAscii(static_cast<unsigned char>(aPrefix[i])))
      return false;
  }
  return true;
}

// True when the line's first ';'-field is exactly aCode.
bool FirstFieldIs(const std::string& aLine, const std::string& aCode) {
  // For the code "F12", "F12;x" and a bare "F12" match, while "F123;x" fails on the character
  // after the code. A line shorter than the code compares unequal.
  return aLine.compare(0, aCode.size(), aCode) == 0 &&
         (aLine.size() == aCode.size() || aLine[aCode.size()] == ';');
}

// Whole-line order of the lines that the listing and the client index hold.
struct TLineLess {
  bool operator()(const std::unique_ptr<const std::string>& a, const std::string& b) const {
    return TGrilleLineLess()(*a, b);
  }
  bool operator()(const std::string& a, const std::unique_ptr<const std::string>& b) const {
    return TGrilleLineLess()(a, *b);
  }
  // For the client lists, which hold plain pointers to the strings the listing owns.
  bool operator()(const std::string* a, const std::string& b) const { return TGrilleLineLess()(*a, b); }
};

}  // namespace

// A line equal to one present, ignoring case, is dropped and the older one stays. Each string has
// its own allocation, so inserting into the vector moves the pointers but not the text, and the
// addresses held by the client index stay valid.
void TGrille::AddLine(const std::string& aLine) {
  auto it = std::lower_bound(fLines.begin(), fLines.end(), aLine, TLineLess());
  if (it != fLines.end() && CompareTextNoCase(**it, aLine) == 0) return;
  it = fLines.insert(it, std::make_unique<const std::string>(aLine));
  IndexClientLine(**it);
}

void TGrille::LoadLines(std::vector<std::string> aLines) {
  Clear();
  // A stable sort keeps the first of equal lines in front, which the de-duplication then keeps.
  StableSortNoCase(aLines);
  auto last = std::unique(aLines.begin(), aLines.end(), [](const std::string& a, const std::string& b) {
    return CompareTextNoCase(a, b) == 0;
  });
  aLines.erase(last, aLines.end());
  fLines.reserve(aLines.size());
  for (std::string& line : aLines) fLines.push_back(std::make_unique<const std::string>(std::move(line)));
  IndexClients();
}

// In listing order, each line goes at the end of its client's lines. A long listing (the invoices at
// start-up) is indexed on two threads, each taking the clients of one half of the hash values; the
// two indexes hold different clients and are joined without copying a line.
void TGrille::IndexClients() {
  // Both threads only read fLines and each fills its own map, so no lock is needed. Walking the
  // lines in listing order leaves each client's list already sorted, as the binary searches on it
  // require.
  const auto indexHalf = [this](std::size_t aHalf, TLinesByClient& anIndex) {
    const std::hash<std::string> hash;
    for (const auto& line : fLines) {
      std::string client = SM.GetField(*line, 3, ';');
      if (hash(client) % 2 == aHalf) anIndex[std::move(client)].push_back(line.get());
    }
  };
  if (fLines.size() < kLinesIndexedOnTwoThreads) {
    for (const auto& line : fLines) fLinesByClient[SM.GetField(*line, 3, ';')].push_back(line.get());
    return;
  }
  TLinesByClient otherHalf;
  platform::RunBeside([&indexHalf, &otherHalf] { indexHalf(1, otherHalf); },
                      [this, &indexHalf] { indexHalf(0, fLinesByClient); });
  // merge moves the nodes across. No client is in both maps, since its hash is either even or odd,
  // so nothing stays behind in otherHalf.
  fLinesByClient.merge(otherHalf);
}

// The lines of a code all begin with it, so they stand among the lines that begin with the code,
// ignoring case: starting at the code's sorted position, scan that run for an exact first field.
// The run also holds the lines of split pieces (code + digits), which sort after "code;".
int TGrille::PositionOfCode(const std::string& aCode) const {
  // Every line begins with an empty code, so the search would otherwise scan the listing from its
  // start.
  if (aCode.empty()) return -1;
  auto it = std::lower_bound(fLines.begin(), fLines.end(), aCode, TLineLess());
  for (; it != fLines.end() && BeginsCaseInsensitive(**it, aCode); ++it) {
    // The run ignores case but this test does not: searching "F12" passes over "f12;x" and goes on
    // to "F12;x".
    if (FirstFieldIs(**it, aCode)) return static_cast<int>(it - fLines.begin());
  }
  return -1;
}

void TGrille::RemoveLineOfCode(const std::string& aCode) {
  const int pos = PositionOfCode(aCode);
  if (pos < 0) return;
  // Must come before the erase, which frees the string that the client index points to and that
  // this call reads.
  UnindexClientLine(*fLines[static_cast<std::size_t>(pos)]);
  fLines.erase(fLines.begin() + pos);
}

// The pointer is good until that line is removed or replaced; null when the code has no line.
const std::string* TGrille::FindLineOfCode(const std::string& aCode) const {
  const int pos = PositionOfCode(aCode);
  return pos < 0 ? nullptr : fLines[static_cast<std::size_t>(pos)].get();
}

int TGrille::Count() const {
  return static_cast<int>(fLines.size());
}

// i must be from 0 to Count() - 1; it is not checked.
const std::string& TGrille::Line(int i) const {
  return *fLines[static_cast<std::size_t>(i)];
}

void TGrille::Clear() {
  fLines.clear();
  fLinesByClient.clear();
}

std::string TGrille::JoinedLines() const {
  // Adds up the length first, with one separator for each line, so that the result is allocated
  // once.
  std::size_t size = 0;
  for (const auto& line : fLines) size += line->size() + 1;
  std::string result;
  result.reserve(size);
  for (std::size_t i = 0; i < fLines.size(); ++i) {
    if (i > 0) result += ';';
    result += *fLines[i];
  }
  return result;
}

const TGrille::TClientLines* TGrille::LinesOfClient(const std::string& aClient) const {
  auto it = fLinesByClient.find(aClient);
  return it == fLinesByClient.end() ? nullptr : &it->second;
}

// Stores the address of aLine, so it must be given the string held by fLines, never a caller's
// copy.
void TGrille::IndexClientLine(const std::string& aLine) {
  TClientLines& lines = fLinesByClient[SM.GetField(aLine, 3, ';')];
  auto it = std::lower_bound(lines.begin(), lines.end(), aLine, TLineLess());
  if (it != lines.end() && CompareTextNoCase(**it, aLine) == 0) return;
  lines.insert(it, &aLine);
}

void TGrille::UnindexClientLine(const std::string& aLine) {
  auto client = fLinesByClient.find(SM.GetField(aLine, 3, ';'));
  if (client == fLinesByClient.end()) return;
  TClientLines& lines = client->second;
  auto it = std::lower_bound(lines.begin(), lines.end(), aLine, TLineLess());
  if (it != lines.end() && CompareTextNoCase(**it, aLine) == 0) lines.erase(it);
  // A client whose last line goes is removed too, so LinesOfClient answers null for it rather than
  // an empty list.
  if (lines.empty()) fLinesByClient.erase(client);
}

// Copies no line: it notes the length of each queue, and KeepForRollback saves the lines of a code
// when that code is first touched. A second call forgets what the first one kept.
void TGrille::Checkpoint() {
  fKeeping = true;
  fKeptLines.clear();
  fQueueLengths.clear();
  for (int i = 0; i < fUpdates.GetCount(); ++i) {
    if (const TPairStringStringList* queue = fUpdates.GetItem(i))
      fQueueLengths[queue->ValStr] = queue->ValStringList.size();
  }
}

// Must run before the listing changes. Only the first call for a code since the checkpoint counts,
// as a later one would save lines already changed. A code without a line gets an empty list, which
// tells Rollback to remove whatever was added under it.
void TGrille::KeepForRollback(const std::string& aCode) {
  if (!fKeeping || fKeptLines.count(aCode) != 0) return;
  std::vector<std::string>& kept = fKeptLines[aCode];
  if (aCode.empty()) return;
  auto it = std::lower_bound(fLines.begin(), fLines.end(), aCode, TLineLess());
  for (; it != fLines.end() && BeginsCaseInsensitive(**it, aCode); ++it)
    if (FirstFieldIs(**it, aCode)) kept.push_back(**it);
}

bool TGrille::Rollback() {
  if (!fKeeping) return true;
  for (const auto& [code, lines] : fKeptLines) {
    while (PositionOfCode(code) >= 0) RemoveLineOfCode(code);
    for (const std::string& line : lines) AddLine(line);
  }
  for (int i = 0; i < fUpdates.GetCount(); ++i) {
    TPairStringStringList* queue = fUpdates.GetItem(i);
    if (queue == nullptr) continue;
    auto length = fQueueLengths.find(queue->ValStr);
    // A queue absent from fQueueLengths was created after the checkpoint and is emptied. One that
    // held 3 entries then and holds 5 now is cut back to its first 3.
    const std::size_t before = length != fQueueLengths.end() ? length->second : 0;
    if (queue->ValStringList.size() > before) queue->ValStringList.resize(before);
  }
  fKeeping = false;
  fKeptLines.clear();
  return true;
}

void TGrille::PublishUpdate(const std::string& aCode, const std::string& aLine) {
  // The new line may carry another code than aCode, so the lines of both are kept. When the codes
  // are the same, the second call does nothing.
  KeepForRollback(aCode);
  KeepForRollback(SM.GetField(aLine, 1, ';'));
  QueueEntry(aLine);
  const int pos = PositionOfCode(aCode);
  if (pos >= 0) {
    // The new line usually takes the old one's place: replace it there rather than shifting the
    // whole listing twice.
    const std::size_t p = static_cast<std::size_t>(pos);
    TGrilleLineLess less;
    // A line at position 4 is compared with those at 3 and 5. Both comparisons are strict, so a
    // line equal to a neighbour, ignoring case, takes the slower way below, where AddLine drops
    // the duplicate.
    const bool fitsBefore = p == 0 || less(*fLines[p - 1], aLine);
    const bool fitsAfter = p + 1 == fLines.size() || less(aLine, *fLines[p + 1]);
    if (fitsBefore && fitsAfter) {
      // The old string leaves the index before the assignment frees it, and the new one is indexed
      // from its place in fLines, since aLine belongs to the caller.
      UnindexClientLine(*fLines[p]);
      fLines[p] = std::make_unique<const std::string>(aLine);
      IndexClientLine(*fLines[p]);
      return;
    }
  }
  // Does nothing when the code has no line, so an update of an unknown code adds its line.
  RemoveLineOfCode(aCode);
  AddLine(aLine);
}

void TGrille::PublishNew(const std::string& aLine) {
  KeepForRollback(SM.GetField(aLine, 1, ';'));
  QueueEntry(aLine);
  AddLine(aLine);
}

void TGrille::PublishDeletion(const std::string& aCode) {
  KeepForRollback(aCode);
  // Pollers receive a deletion as the code followed by "del", for example "F12;del".
  QueueEntry(aCode + ";del");
  RemoveLineOfCode(aCode);
}

// Reaches the queues that exist now. An address that has not polled yet has none, and gets the
// entries published after its first poll.
void TGrille::QueueEntry(const std::string& anEntry) {
  for (int i = 0; i < fUpdates.GetCount(); ++i) {
    if (TPairStringStringList* queue = fUpdates.GetItem(i)) queue->ValStringList.push_back(anEntry);
  }
}

int TGrille::GetUpdateListIdx(const std::string& aSrcIP) {
  // Room is made only for an address with no poll on record. The loop leaves at least one place
  // free, so the queue added below does not take the list past its limit.
  if (fLastPoll.find(aSrcIP) == fLastPoll.end()) {
    while (fUpdates.GetCount() >= CONST_MAX_CLIENT_QUEUES) DropLeastRecentlyPolledQueue();
  }
  fLastPoll[aSrcIP] = fClock();
  return ::GetUpdateListIdx(aSrcIP, fUpdates);
}

void TGrille::DropIdleQueues(std::chrono::steady_clock::duration anIdleLimit) {
  const auto now = fClock();
  // Goes from the end, since deleting a queue shifts those after it. A queue idle for exactly the
  // limit stays, and one with no poll on record goes.
  for (int i = fUpdates.GetCount() - 1; i >= 0; --i) {
    const TPairStringStringList* queue = fUpdates.GetItem(i);
    auto polled = queue != nullptr ? fLastPoll.find(queue->ValStr) : fLastPoll.end();
    if (polled == fLastPoll.end() || now - polled->second > anIdleLimit) DropQueue(i);
  }
}

void TGrille::ClearQueues() {
  fUpdates.ClearAndFreeEachObject();
  fLastPoll.clear();
}

// The queue and its poll time go together: a time left behind would make GetUpdateListIdx treat
// the address as known and skip making room for it.
void TGrille::DropQueue(int anIndex) {
  std::unique_ptr<TPairStringStringList> queue = fUpdates.Delete(anIndex);
  if (queue != nullptr) fLastPoll.erase(queue->ValStr);
}

void TGrille::DropLeastRecentlyPolledQueue() {
  int oldest = -1;
  std::chrono::steady_clock::time_point oldestPoll{};
  for (int i = 0; i < fUpdates.GetCount(); ++i) {
    const TPairStringStringList* queue = fUpdates.GetItem(i);
    auto polled = queue != nullptr ? fLastPoll.find(queue->ValStr) : fLastPoll.end();
    // A queue with no poll on record (put in the list from outside) counts as the oldest.
    if (polled == fLastPoll.end()) {
      oldest = i;
      break;
    }
    // The strict comparison leaves the earlier queue in the list as the choice when two were
    // polled at the same time.
    if (oldest < 0 || polled->second < oldestPoll) {
      oldest = i;
      oldestPoll = polled->second;
    }
  }
  if (oldest >= 0) DropQueue(oldest);
}

std::string TGrille::TakeUpdates(const std::string& aSrcIP) {
  // The first call of an address creates its queue and so returns an empty text. Each call also
  // renews the poll time, which protects the queue from being dropped as idle.
  TPairStringStringList* queue = fUpdates.GetItem(GetUpdateListIdx(aSrcIP));
  if (queue == nullptr) return "";
  std::size_t size = 0;
  for (const std::string& entry : queue->ValStringList) size += entry.size() + 1;
  std::string result;
  result.reserve(size);
  for (std::size_t i = 0; i < queue->ValStringList.size(); ++i) {
    if (i > 0) result += ';';
    result += queue->ValStringList[i];
  }
  // Emptied as it is handed over, so an entry is given once to each address. "F1;a" and "F2;del"
  // come out as "F1;a;F2;del".
  queue->ValStringList.clear();
  return result;
}

// Finds the queue of the address, or adds an empty one at the end and returns its position. That
// position holds until a queue is deleted.
int GetUpdateListIdx(const std::string& aSrcIP, TGrilleUpdates& anUpdate) {
  for (int i = 0; i < anUpdate.GetCount(); ++i) {
    const TPairStringStringList* queue = anUpdate.GetItem(i);
    if (queue != nullptr && queue->ValStr == aSrcIP) return i;
  }
  auto queue = std::make_unique<TPairStringStringList>();
  queue->ValStr = aSrcIP;
  return anUpdate.Add(std::move(queue));
}
