#pragma once
// The one line that "systemctl status borvan-server" shows beside the unit's state: the clients heard
// from in the last ten minutes, the requests of the last minute and the last backup.
#include <cstddef>
#include <cstdint>
#include <string>

struct TBackupStatus;
class TBorvanServer_Form;

// aBackups is null when the server keeps no backups.
std::string ServiceStatusText(std::size_t aRecentClients, std::uint64_t aRequestsPerMinute,
                              const TBackupStatus* aBackups);
// The same, from the window's counters at this instant.
std::string ServiceStatusText(const TBorvanServer_Form& aForm);
