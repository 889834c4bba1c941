#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace platform {

// What a modal message box becomes on a server: the text is printed on standard error and kept as a
// pending notice until an operator interface (or a test) acknowledges it. The server never waits.
struct TNotice {
  std::uint64_t fId;
  std::string fKind;  // "ERROR" or "Show"
  std::string fText;
  std::string fTime;  // when it was raised, as the request log writes dates
};

class TOperatorNotices {
 public:
  // At most this many notices stay pending; older ones are dropped (and counted) so that a server
  // with nobody at the screen does not grow without bound.
  static constexpr std::size_t CONST_MAX_PENDING_NOTICES = 1000;

  void Add(std::string_view kind, std::string_view text);
  const std::deque<TNotice>& Pending() const { return fPending; }
  // Acknowledges the notice of that id; false when no pending notice has it.
  bool Acknowledge(std::uint64_t id);
  void AcknowledgeAll() { fPending.clear(); }
  std::uint64_t DroppedCount() const { return fDropped; }
  // Standard error printing can be silenced (tests that provoke many notices).
  void SetPrintOnStandardError(bool print) { fPrint = print; }

 private:
  std::deque<TNotice> fPending;
  std::uint64_t fNextId = 1;
  std::uint64_t fDropped = 0;
  bool fPrint = true;
};

// The process-wide list that M.Error and M.Show fill.
TOperatorNotices& OperatorNotices();

}  // namespace platform
