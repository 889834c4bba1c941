#pragma once
// The console's view of the history of changes: GET /api/historique gives the last verification of the
// history (null when none ran since the start) and the number of its last entry; POST
// /api/historique/verifier runs a verification now, between two requests, and answers the same; GET
// /api/historique/document?code=C gives the last entries that name the code C (its record and line file
// digests, or its delivery note's or reservation's), oldest first.
#include <optional>
#include <string_view>

#include "console/console_reply.h"

class TBorvanServer_Form;

inline constexpr std::string_view CONST_HISTORY_VERIFY_PATH = "/api/historique/verifier";

std::optional<TConsoleReply> HistoryRoute(const TBorvanServer_Form& aForm, std::string_view aPath,
                                          const TConsoleParams& aParams);
TConsoleReply RunHistoryVerification(TBorvanServer_Form& aForm);
