#pragma once
// The history of the requests served, for the operator: one entry per request (when, the client's
// address, the id, the message and the start of the reply, how long it took), the last
// CONST_MAX_ENTRIES within CONST_MAX_BYTES kept in memory to be searched, and written to
// ./Data/Requetes/requetes.log, which moves to requetes.log.1 and .2 every CONST_ENTRIES_PER_FILE
// entries, so that a restart finds them again. Recording appends to a buffer; the buffer is written
// by Flush (once a second, off the reply's path), never with a flush to disk.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

inline constexpr const char* CONST_SERVED_REQUESTS_REP = "./Data/Requetes";

struct TServedRequest {
  std::uint64_t fNumber = 0;  // in order of arrival, across restarts
  std::time_t fTime = 0;
  std::string fTimeText;  // as the request log writes dates
  std::string fAddress;
  std::string fId;
  std::string fMessage;  // cut to CONST_MAX_MESSAGE_BYTES
  std::string fReply;    // cut to CONST_MAX_REPLY_BYTES
  double fMilliseconds = 0;

  // One line of the history file and of a download (fields separated by tabs).
  std::string Line() const;
  static bool FromLine(std::string_view aLine, TServedRequest* anEntry);
};

struct TServedRequestFilter {
  std::string fText;     // found in the id, the message or the reply (any case)
  std::string fId;       // the request id, exactly (any case)
  std::string fAddress;  // the client's address, exactly
  bool Matches(const TServedRequest& anEntry) const;
};

class TServedRequests {
 public:
  static constexpr std::size_t CONST_MAX_ENTRIES = 100000;
  static constexpr std::size_t CONST_MAX_BYTES = 48 * 1024 * 1024;
  static constexpr std::size_t CONST_MAX_MESSAGE_BYTES = 256;
  static constexpr std::size_t CONST_MAX_REPLY_BYTES = 128;
  static constexpr std::size_t CONST_ENTRIES_PER_FILE = 50000;
  static constexpr int CONST_FILES_KEPT = 3;  // requetes.log, .1, .2
  // What waits for a file that cannot be written; beyond, entries are kept in memory only.
  static constexpr std::size_t CONST_MAX_PENDING_BYTES = 8 * 1024 * 1024;

  using TPoster = std::function<void(std::function<void()>)>;

  // Kept in aFolder, written through aFiles.
  explicit TServedRequests(platform::TFiles& aFiles, std::string aFolder = CONST_SERVED_REQUESTS_REP);

  // Reads back what the files hold, one file per step handed to aPost (all at once without one); the
  // entries recorded meanwhile stay after them.
  void Load(TPoster aPost = {});
  bool Loaded() const { return fLoaded; }

  // Called when something waits to be written: Flush should run soon (the window arms a timer).
  void SetFlushScheduler(std::function<void()> aSchedule) { fScheduleFlush = std::move(aSchedule); }

  void Record(std::string_view anAddress, std::string_view anId, std::string_view aMessage,
              std::string_view aReply, std::string aTimeText, double aMilliseconds,
              std::time_t aTime = std::time(nullptr));
  // Writes what was recorded since the last flush; false when the file could not be written (the
  // entries stay in memory and are tried again).
  bool Flush();

  struct TPage {
    std::vector<const TServedRequest*> fEntries;  // newest first
    std::uint64_t fNextBefore = 0;                // 0: nothing older matches
    std::size_t fScanned = 0;
  };
  // Up to aCount entries that match, newest first, among those numbered below aBefore (0: from the
  // newest).
  TPage Search(const TServedRequestFilter& aFilter, std::uint64_t aBefore, std::size_t aCount) const;
  std::size_t Count() const { return fEntries.size(); }

  // The requests of one minute: how many, and their mean time.
  struct TMinute {
    std::time_t fStart = 0;
    std::uint64_t fRequests = 0;
    double fMeanMilliseconds = 0;
  };
  // The last CONST_MINUTES_KEPT minutes up to aNow, oldest first (minutes without requests included).
  std::vector<TMinute> LastHour(std::time_t aNow = std::time(nullptr)) const;
  static constexpr int CONST_MINUTES_KEPT = 60;
  std::uint64_t LastNumber() const { return fNextNumber - 1; }

 private:
  platform::TFiles& fFiles;
  std::string FilePath(int anAge) const;
  void LoadStep(int anAge);
  void LoadFile(int anAge, std::vector<TServedRequest>& aRead);
  void Adopt(std::vector<TServedRequest> aRead);
  void Keep(TServedRequest anEntry);
  void Bound();

  std::string fFolder;
  std::deque<TServedRequest> fEntries;  // oldest first
  std::size_t fBytes = 0;
  std::uint64_t fNextNumber = 1;
  std::string fPending;
  std::size_t fEntriesInFile = 0;
  // The newest file ends in a line cut by a crash: the next append begins a line of its own.
  bool fTornTail = false;
  bool fLoaded = false;
  bool fLoading = false;
  TPoster fLoadPost;
  std::vector<TServedRequest> fLoadRead;
  std::function<void()> fScheduleFlush;
  struct TBucket {
    std::time_t fMinute = -1;
    std::uint64_t fRequests = 0;
    double fMilliseconds = 0;
  };
  TBucket fMinutes[CONST_MINUTES_KEPT];
};
