/*
 * Keeps recent requests in a deque, copies them to a few rotating text files and counts them per
 * minute in a ring of buckets. Record numbers an entry and passes it to Keep, which drops the
 * oldest beyond the limits; once the files are read it also puts the entry's line in fPending,
 * which Flush appends to the newest file. Nothing is written until Load has gone through LoadStep,
 * LoadFile and Adopt. No lock is taken, so calls must not overlap.
 */
#include "server/served_requests.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "platform/file_store.h"

namespace {

// Tabs and line ends of the clients' bytes become spaces: one entry is one line.
std::string Flat(std::string_view aText, std::size_t aMax) {
  std::string text(aText.substr(0, aMax));
  for (char& c : text)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return text;
}

// An empty aWhat is found in a non-empty text but not in an empty one, so Matches tests for empty
// criteria first. The casts keep bytes above 127 within what std::tolower accepts.
bool ContainsNoCase(std::string_view aText, std::string_view aWhat) {
  return std::search(aText.begin(), aText.end(), aWhat.begin(), aWhat.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         }) != aText.end();
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ContainsNoCase(a, b);
}

// The number must fill the field: "12" is read, while "12x", an empty field or a value too large
// for T gives false.
template <typename T>
bool Number(std::string_view aText, T* aValue) {
  const auto res = std::from_chars(aText.data(), aText.data() + aText.size(), *aValue);
  return res.ec == std::errc() && res.ptr == aText.data() + aText.size();
}

// Keep adds this and Bound subtracts it, so an entry's texts must not change while it is in
// fEntries, or fBytes drifts.
std::size_t Weight(const TServedRequest& anEntry) {
  return sizeof(TServedRequest) + anEntry.fTimeText.size() + anEntry.fAddress.size() + anEntry.fId.size() +
         anEntry.fMessage.size() + anEntry.fReply.size();
}

}  // namespace

std::string TServedRequest::Line() const {
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.3f", fMilliseconds);
  return std::to_string(fNumber) + "\t" + std::to_string(static_cast<long long>(fTime)) + "\t" + fTimeText +
         "\t" + fAddress + "\t" + fId + "\t" + fMessage + "\t" + fReply + "\t" + ms;
}

// The eight fields are read in the order Line writes them. On false anEntry may already hold a
// number, so LoadFile discards it.
bool TServedRequest::FromLine(std::string_view aLine, TServedRequest* anEntry) {
  std::string_view fields[8];
  for (int i = 0; i < 8; ++i) {
    const std::size_t tab = i < 7 ? aLine.find('\t') : aLine.size();
    if (tab == std::string_view::npos) return false;
    fields[i] = aLine.substr(0, tab);
    // After the eighth field tab + 1 is one past the line's size; the minimum keeps remove_prefix
    // in range.
    aLine.remove_prefix(std::min(tab + 1, aLine.size()));
  }
  long long time = 0;
  if (!Number(fields[0], &anEntry->fNumber) || !Number(fields[1], &time)) return false;
  anEntry->fTime = static_cast<std::time_t>(time);
  anEntry->fTimeText = fields[2];
  anEntry->fAddress = fields[3];
  anEntry->fId = fields[4];
  anEntry->fMessage = fields[5];
  anEntry->fReply = fields[6];
  anEntry->fMilliseconds = std::atof(std::string(fields[7]).c_str());
  return true;
}

bool TServedRequestFilter::Matches(const TServedRequest& anEntry) const {
  if (!fAddress.empty() && anEntry.fAddress != fAddress) return false;
  if (!fId.empty() && !EqualNoCase(anEntry.fId, fId)) return false;
  return fText.empty() || ContainsNoCase(anEntry.fId, fText) || ContainsNoCase(anEntry.fMessage, fText) ||
         ContainsNoCase(anEntry.fReply, fText);
}

TServedRequests::TServedRequests(platform::TFiles& aFiles, std::string aFolder)
    : fFiles(aFiles), fFolder(std::move(aFolder)) {}

std::string TServedRequests::FilePath(int anAge) const {
  return platform::JoinPath(fFolder, anAge == 0 ? "requetes.log" : "requetes.log." + std::to_string(anAge));
}

void TServedRequests::LoadFile(int anAge, std::vector<TServedRequest>& aRead) {
  const std::optional<std::string> text = fFiles.ReadWholeFile(FilePath(anAge));
  if (!text) return;
  std::vector<TServedRequest> entries;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;  // an append cut by a crash: no entry
    TServedRequest entry;
    if (TServedRequest::FromLine(rest.substr(0, end), &entry)) entries.push_back(std::move(entry));
    rest.remove_prefix(end + 1);
  }
  if (anAge == 0) {
    fEntriesInFile = entries.size();
    fTornTail = !rest.empty();
  }
  // Older files come first.
  entries.insert(entries.end(), std::make_move_iterator(aRead.begin()), std::make_move_iterator(aRead.end()));
  aRead = std::move(entries);
}

void TServedRequests::Load(TPoster aPost) {
  if (fLoaded || fLoading) return;
  fLoading = true;
  fLoadPost = std::move(aPost);
  LoadStep(0);
}

// Reads ages 0, 1 and 2, then adopts at 3. With a poster that defers its steps, Record can run
// between two files.
void TServedRequests::LoadStep(int anAge) {
  if (anAge >= CONST_FILES_KEPT) {
    fLoadPost = nullptr;
    Adopt(std::move(fLoadRead));
    fLoadRead.clear();
    return;
  }
  LoadFile(anAge, fLoadRead);
  if (fLoadPost)
    fLoadPost([this, anAge] { LoadStep(anAge + 1); });
  else
    LoadStep(anAge + 1);
}

// What the files held goes before what was recorded while they were read; numbers go on after theirs.
void TServedRequests::Adopt(std::vector<TServedRequest> aRead) {
  // If the files end at number 120, two entries recorded meanwhile as 1 and 2 become 121 and 122.
  // Their lines are made here, after the renumbering, because Record left them out of fPending.
  std::deque<TServedRequest> recorded = std::move(fEntries);
  fEntries.clear();
  fBytes = 0;
  std::uint64_t next = 1;
  for (TServedRequest& entry : aRead) {
    next = std::max(next, entry.fNumber + 1);
    Keep(std::move(entry));
  }
  for (TServedRequest& entry : recorded) {
    entry.fNumber = next++;
    fPending += entry.Line() + "\n";
    Keep(std::move(entry));
  }
  if (!fPending.empty() && fScheduleFlush) fScheduleFlush();
  fNextNumber = next;
  fLoaded = true;
  fLoading = false;
}

void TServedRequests::Keep(TServedRequest anEntry) {
  // Weighed before the move, which may leave the texts empty.
  fBytes += Weight(anEntry);
  fEntries.push_back(std::move(anEntry));
  Bound();
}

void TServedRequests::Bound() {
  while (!fEntries.empty() && (fEntries.size() > CONST_MAX_ENTRIES || fBytes > CONST_MAX_BYTES)) {
    fBytes -= Weight(fEntries.front());
    fEntries.pop_front();
  }
}

void TServedRequests::Record(std::string_view anAddress, std::string_view anId, std::string_view aMessage,
                             std::string_view aReply, std::string aTimeText, double aMilliseconds,
                             std::time_t aTime) {
  TServedRequest entry;
  entry.fNumber = fNextNumber++;
  entry.fTime = aTime;
  entry.fTimeText = std::move(aTimeText);
  entry.fAddress = Flat(anAddress, 64);
  entry.fId = Flat(anId, 64);
  entry.fMessage = Flat(aMessage, CONST_MAX_MESSAGE_BYTES);
  entry.fReply = Flat(aReply, CONST_MAX_REPLY_BYTES);
  entry.fMilliseconds = aMilliseconds;
  // Minutes 65 and 125 share slot 5; a slot still holding another minute is started afresh before
  // counting.
  TBucket& bucket = fMinutes[(aTime / 60) % CONST_MINUTES_KEPT];
  if (bucket.fMinute != aTime / 60) bucket = TBucket{aTime / 60, 0, 0};
  ++bucket.fRequests;
  bucket.fMilliseconds += aMilliseconds;
  // Entries recorded before the files are read are numbered again once they are.
  if (fLoaded && fPending.size() < CONST_MAX_PENDING_BYTES) {
    if (fPending.empty() && fScheduleFlush) fScheduleFlush();
    fPending += entry.Line() + "\n";
  }
  Keep(std::move(entry));
}

bool TServedRequests::Flush() {
  if (!fLoaded) return true;
  if (fPending.empty()) return true;
  // A file that cannot be written is tried again later; meanwhile the entries are kept in memory.
  if ((!fFiles.DirectoryExists(fFolder) && !fFiles.CreateDirectory(fFolder)) ||
      !fFiles.AppendToFile(FilePath(0), fTornTail ? "\n" + fPending : fPending)) {
    // Record asks for a flush only when fPending is empty, so the retry has to be asked for here.
    if (fScheduleFlush) fScheduleFlush();
    return false;
  }
  fEntriesInFile += static_cast<std::size_t>(std::count(fPending.begin(), fPending.end(), '\n'));
  fPending.clear();
  fTornTail = false;
  // Checked after the append, so a file may pass the limit by part of a batch: 49990 entries plus
  // 30 make 50020 before it moves.
  if (fEntriesInFile < CONST_ENTRIES_PER_FILE) return true;
  // A file that cannot be moved on keeps its entries: the next full file tries the rotation again.
  fFiles.RemoveFile(FilePath(CONST_FILES_KEPT - 1)).IgnoreFailure();
  // Oldest first: .1 becomes .2 before requetes.log becomes .1, so no file takes the name of one
  // still to be moved.
  for (int age = CONST_FILES_KEPT - 1; age > 0; --age)
    if (fFiles.FileExists(FilePath(age - 1)))
      fFiles.RenameFile(FilePath(age - 1), FilePath(age)).IgnoreFailure();
  fEntriesInFile = 0;
  return true;
}

std::vector<TServedRequests::TMinute> TServedRequests::LastHour(std::time_t aNow) const {
  std::vector<TMinute> minutes;
  for (std::time_t minute = aNow / 60 - CONST_MINUTES_KEPT + 1; minute <= aNow / 60; ++minute) {
    const TBucket& bucket = fMinutes[minute % CONST_MINUTES_KEPT];
    TMinute shown{minute * 60, 0, 0};
    // A slot not reused since an earlier hour holds another minute and is shown as zero.
    if (bucket.fMinute == minute && bucket.fRequests > 0) {
      shown.fRequests = bucket.fRequests;
      shown.fMeanMilliseconds = bucket.fMilliseconds / static_cast<double>(bucket.fRequests);
    }
    minutes.push_back(shown);
  }
  return minutes;
}

// The page points into fEntries: a pointer holds until Bound drops its entry or Adopt rebuilds the
// deque.
TServedRequests::TPage TServedRequests::Search(const TServedRequestFilter& aFilter, std::uint64_t aBefore,
                                               std::size_t aCount) const {
  TPage page;
  auto it = fEntries.rbegin();
  if (aBefore != 0) {
    // Numbers grow along the deque: the first entry below aBefore is found by bisection.
    auto below = std::lower_bound(fEntries.begin(), fEntries.end(), aBefore,
                                  [](const TServedRequest& e, std::uint64_t n) { return e.fNumber < n; });
    // A reverse iterator refers to the entry before its base: with 5, 6, 7 and aBefore 7, the scan
    // starts at 6.
    it = std::make_reverse_iterator(below);
  }
  for (; it != fEntries.rend(); ++it) {
    ++page.fScanned;
    if (!aFilter.Matches(*it)) continue;
    // One match beyond a full page proves there is more. With aCount 2 and matches 9, 7, 4, the
    // page holds 9 and 7, and fNextBefore 7 makes the next search start below 7.
    if (page.fEntries.size() == aCount) {
      page.fNextBefore = page.fEntries.back()->fNumber;
      break;
    }
    page.fEntries.push_back(&*it);
  }
  return page;
}
