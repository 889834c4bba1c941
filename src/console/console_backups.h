#pragma once
// The console's page of the backups: GET /api/sauvegardes lists the archives of the backup folder
// (newest first: date, size, whether it is the last good one, the files of the last backup) with the
// commands that restore one; GET /api/sauvegarde?nom=<archive> downloads one of them.
#include <optional>
#include <string_view>

#include "console/console_reply.h"

class TBorvanServer_Form;

std::optional<TConsoleReply> BackupRoute(const TBorvanServer_Form& aForm, std::string_view aPath,
                                         const TConsoleParams& aParams);

// aText quoted for a POSIX shell: as one word, whatever it holds.
std::string ShellQuoted(std::string_view aText);
