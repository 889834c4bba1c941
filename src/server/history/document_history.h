#pragma once
// The entries of the history of changes that name one code (a document, a delivery note or a
// reservation of that code), oldest first.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/file_store.h"
#include "server/history/change_history.h"
#include "server/history/history_entry.h"

// At most aMax entries, the latest ones, read through fs; each holds only the subjects of that code.
std::vector<THistoryEntry> EntriesNaming(platform::TFileSystem& fs, const std::string& aCode,
                                         std::size_t aMax, const std::string& aFolder = CONST_HISTORY_FOLDER);
