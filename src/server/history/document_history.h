#pragma once
// The entries of the history of changes that name one code (a document, a delivery note or a
// reservation of that code), oldest first.
#include <cstddef>
#include <string>
#include <vector>

#include "server/history/change_history.h"
#include "server/history/history_entry.h"

// At most aMax entries, the latest ones; each holds only the subjects of that code.
std::vector<THistoryEntry> EntriesNaming(const std::string& aCode, std::size_t aMax,
                                         const std::string& aFolder = CONST_HISTORY_FOLDER);
