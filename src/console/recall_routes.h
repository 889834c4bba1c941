#pragma once
// The console's recall and expiry watch, for its page (rappel.html) and for scripts:
// "GET /api/recall?cip=<CIP7 or CIP13>&lot=<lot>[&format=csv]" and "GET /api/peremptions?jours=<days>".
// Whoever may read the status panel may ask them (a session or the Bearer token).
#include <nlohmann/json.hpp>
#include <string_view>

#include "console/console_reply.h"
#include "platform/locale_format.h"
#include "server/recall/recall_query.h"

class TBorvanServer_Form;

// Days after today by which a client must have returned a recalled lot.
inline constexpr int CONST_JOURS_RETOUR_RAPPEL = 15;
// Widest span of days the expiry watch may be asked for.
inline constexpr int CONST_MAX_JOURS_PEREMPTION = 3660;

bool IsRecallRoute(std::string_view aPath);
// The answer of a recall route (IsRecallRoute) on aToday: 400 for a query that asks nothing or asks it
// wrongly, 503 while the index is built after the start.
TConsoleReply RecallRoute(TBorvanServer_Form& aForm, std::string_view aPath, const TConsoleParams& aParams,
                          platform::TDateTime aToday);

// A recall's answer as the API gives it, with the date by which the clients must return the goods.
nlohmann::json RecallJson(const TRecallResult& aResult, platform::TDateTime aToday);
