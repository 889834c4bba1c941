#pragma once
// A count of datagrams the transport turned away, with the last address concerned, reported to the
// operator as one warning in the trace at most once a minute however many arrive.
#include <chrono>
#include <cstdint>
#include <string>

class TDropReport {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kReportPeriod{60};

  // `what` opens the trace line, such as "TServerCommunicator: datagrammes refuses".
  explicit TDropReport(std::string what) : fWhat(std::move(what)) {}

  // Counts one more, reporting now when the last report is a minute old (or there was none).
  void Count(const std::string& address, Clock::time_point now);
  // Reports what was counted since the last report, once that is a minute old.
  void ReportIfDue(Clock::time_point now);

  std::uint64_t Total() const { return fTotal; }
  const std::string& LastAddress() const { return fLastAddress; }

 private:
  std::string fWhat;
  std::uint64_t fTotal = 0;
  std::uint64_t fReported = 0;
  std::string fLastAddress;
  bool fEverReported = false;
  Clock::time_point fLastReport{};
};
