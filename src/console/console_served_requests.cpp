/*
 * Answers the console's two read-only routes over the history of served requests.
 * ServedRequestsRoute turns the query's parameters into a filter, lets aHistory.Search pick the
 * entries, and gives them back as a JSON page or as tab-separated text to download. A path that is
 * neither route gives nullopt, so the caller can try its next group of routes.
 */
#include "console/console_served_requests.h"

#include <algorithm>
#include <charconv>

#include "server/served_requests.h"

using nlohmann::json;

namespace {

constexpr std::size_t kDefaultPage = 200;
constexpr std::size_t kMaxPage = 1000;

// Gives aDefault unless the whole text is a decimal number that fits: "50" gives 50, while "",
// "-5", "50x" and a number too large for size_t all give aDefault.
std::size_t Unsigned(const TConsoleParams& aParams, const std::string& aName, std::size_t aDefault) {
  const std::string text = ParamOr(aParams, aName);
  std::size_t value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  return text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size() ? aDefault : value;
}

TServedRequestFilter FilterOf(const TConsoleParams& aParams) {
  return TServedRequestFilter{ParamOr(aParams, "texte"), ParamOr(aParams, "id"), ParamOr(aParams, "adresse")};
}

json EntryJson(const TServedRequest& anEntry) {
  return {{"n", anEntry.fNumber},       {"time", anEntry.fTimeText},   {"address", anEntry.fAddress},
          {"id", anEntry.fId},          {"message", anEntry.fMessage}, {"reply", anEntry.fReply},
          {"ms", anEntry.fMilliseconds}};
}

}  // namespace

std::optional<TConsoleReply> ServedRequestsRoute(const TServedRequests& aHistory, std::string_view aPath,
                                                 const TConsoleParams& aParams) {
  if (aPath == "/api/requetes") {
    // nombre=0 becomes 1 and nombre=5000 becomes 1000, so a page is never asked for with no
    // entries or with more than kMaxPage.
    const std::size_t count = std::clamp<std::size_t>(Unsigned(aParams, "nombre", kDefaultPage), 1, kMaxPage);
    const TServedRequests::TPage page =
        aHistory.Search(FilterOf(aParams), Unsigned(aParams, "avant", 0), count);
    json entries = json::array();
    for (const TServedRequest* entry : page.fEntries) entries.push_back(EntryJson(*entry));
    return TConsoleReply::Json({{"entries", entries},
                                {"nextBefore", page.fNextBefore},
                                {"kept", aHistory.Count()},
                                {"loaded", aHistory.Loaded()}});
  }
  if (aPath == "/api/requetes/telecharger") {
    const TServedRequests::TPage page =
        aHistory.Search(FilterOf(aParams), 0, TServedRequests::CONST_MAX_ENTRIES);
    std::string text = "numero\tsecondes\tdate\tadresse\tid\tmessage\treponse\tms\r\n";
    // The page holds the newest entry first, so it is walked backwards to write the oldest first.
    for (auto it = page.fEntries.rbegin(); it != page.fEntries.rend(); ++it) text += (*it)->Line() + "\r\n";
    return TConsoleReply::Download("requetes.txt", "text/plain; charset=utf-8", std::move(text));
  }
  return std::nullopt;
}
