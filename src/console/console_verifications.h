#pragma once
// The console's view of the consistency checks' reports: GET /api/verifications lists the reports kept
// (newest first, without their problems) and says whether a check runs; GET /api/verification?name=N
// gives one report with its problems, and with format=texte the same as a text file to download.
#include <optional>
#include <string_view>

#include "console/console_reply.h"

class TBorvanServer_Form;

std::optional<TConsoleReply> VerificationRoute(const TBorvanServer_Form& aForm, std::string_view aPath,
                                               const TConsoleParams& aParams);
