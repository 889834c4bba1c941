#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

// What a modal message box becomes on a server: the text is printed on standard error and kept as a
// pending notice until an operator interface (or a test) acknowledges it. The server never waits.
// The same report (kind and text) from the same sender within CONST_GROUPING_PERIOD of a pending
// notice's first report is counted in that notice instead of making a new one.
struct TNotice {
  std::uint64_t fId;
  std::string fKind;  // "ERROR" or "Show"
  std::string fText;
  std::string fTime;  // when it was first raised, as the request log writes dates
  // "address:port" of the datagram whose handling raised it; empty when no datagram did.
  std::string fSender;
  std::uint64_t fCount = 1;  // reports counted in it
  std::string fLastTime;     // when the last of them was raised
  std::chrono::steady_clock::time_point fFirstAt{};
};

class TOperatorNotices {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  // At most this many notices stay pending; the oldest ones fold into counts (DroppedCount notices,
  // FoldedReports reports) so that a server with nobody at the screen, or a flood of bad datagrams,
  // keeps the list short.
  static constexpr std::size_t CONST_MAX_PENDING_NOTICES = 100;
  static constexpr std::chrono::seconds CONST_GROUPING_PERIOD{60};

  explicit TOperatorNotices(TClock aClock = [] { return std::chrono::steady_clock::now(); });

  void Add(std::string_view kind, std::string_view text);
  const std::deque<TNotice>& Pending() const { return fPending; }
  // Acknowledges the notice of that id; false when no pending notice has it.
  bool Acknowledge(std::uint64_t id);
  void AcknowledgeAll();
  std::uint64_t DroppedCount() const { return fDropped; }
  std::uint64_t FoldedReports() const { return fFoldedReports; }
  // Grows with every change of the list (a notice added, counted, acknowledged or folded).
  std::uint64_t Revision() const { return fRevision; }
  // Standard error printing can be silenced (tests that provoke many notices).
  void SetPrintOnStandardError(bool print) { fPrint = print; }
  void SetClock(TClock aClock) { fClock = std::move(aClock); }

 private:
  static std::string GroupKey(std::string_view kind, std::string_view sender, std::string_view text);
  void Print(std::string_view kind, std::string_view sender, std::string_view text) const;
  void Forget(const TNotice& aNotice);

  TClock fClock;
  std::deque<TNotice> fPending;
  // Pending notices by kind, sender and text, to count a repeated report in its notice.
  std::unordered_map<std::string, std::uint64_t> fGroups;
  std::uint64_t fNextId = 1;
  std::uint64_t fDropped = 0;
  std::uint64_t fFoldedReports = 0;
  std::uint64_t fRevision = 0;
  bool fPrint = true;
};

// The process-wide list that M.Error and M.Show fill.
TOperatorNotices& OperatorNotices();

// While one lives, the notices raised on the calling thread name aSender ("address:port"): the
// transport sets it around the handling of each datagram.
class TNoticeSender {
 public:
  explicit TNoticeSender(std::string aSender);
  ~TNoticeSender();
  TNoticeSender(const TNoticeSender&) = delete;
  TNoticeSender& operator=(const TNoticeSender&) = delete;
  // The sender of the innermost one alive on this thread; empty when none.
  static const std::string& Current();

 private:
  std::string fSender;
  const TNoticeSender* fPrevious;
};

}  // namespace platform
