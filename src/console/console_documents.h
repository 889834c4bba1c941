#pragma once
// The console's look at one document, read-only: GET /api/document?code=<code> gives what the server
// holds for it, from its memory and its files: the record of the index, the line file, the listing's
// line, for an invoice its delivery note with the lots, and the look-alike pairs it is in with their
// score against the threshold and the product codes both share. It reads what a client's read
// request reads, a few files, nothing more.
#include <optional>
#include <string_view>

#include "console/console_reply.h"

class TBorvanServer_Form;

std::optional<TConsoleReply> DocumentRoute(TBorvanServer_Form& aForm, std::string_view aPath,
                                           const TConsoleParams& aParams);
