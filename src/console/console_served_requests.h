#pragma once
// The console's search of the requests served: GET /api/requetes gives a page of the entries that
// match (texte: in the id, message or reply; id: the request id; adresse: the client's address),
// newest first, and the number to ask for the next, older, page (avant); GET
// /api/requetes/telecharger gives every entry that matches as a text file, oldest first.
#include <optional>
#include <string_view>

#include "console/console_reply.h"

class TServedRequests;

std::optional<TConsoleReply> ServedRequestsRoute(const TServedRequests& aHistory, std::string_view aPath,
                                                 const TConsoleParams& aParams);
