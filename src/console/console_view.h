#pragma once
// What the console page shows, as JSON: the window's small controls (Label1, progress bar, the trace
// window's follow-up labels), the pending notices, the buttons, and the status panel.
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>

class TBorvanServer_Form;
class TTrace_Form;
namespace platform {
class TTextView;
struct TNotice;
}  // namespace platform

// Dump without failing on bytes that are not UTF-8 (request messages are the clients' bytes).
std::string JsonText(const nlohmann::json& aValue);

// The lines of a view from aFrom (0-based) to its end.
nlohmann::json ViewLines(const platform::TTextView& aView, std::size_t aFrom = 0);

// Label1, the progress bar, the trace window's ten labels, whether a consistency check runs.
nlohmann::json WindowState(const TBorvanServer_Form& aForm, const TTrace_Form* aTrace);
// One notice as the page shows it (id, kind, time, text).
nlohmann::json NoticeJson(const platform::TNotice& aNotice);
// The pending notices and how many were dropped unseen.
nlohmann::json PendingNotices();
// The buttons' captions, in the window's order.
nlohmann::json OperatorActionList();

struct TBackupStatus;
// The backup status: the one running, the last one, the last good one, and whether it is so old
// (at aNow) that the operator must be warned.
nlohmann::json BackupPanel(const TBackupStatus& aStatus, std::time_t aNow);

struct TConsoleStart {
  std::string fStartedAt;  // as the request log writes dates
  std::chrono::steady_clock::time_point fSteadyStart;
};
// Start time and uptime, UDP port, document counts, recent clients, request rate, the last
// consistency check, the free space of the disk that holds ./Data, and the backups (null when the
// server keeps none).
nlohmann::json StatusPanel(const TBorvanServer_Form& aForm, const TConsoleStart& aStart);
