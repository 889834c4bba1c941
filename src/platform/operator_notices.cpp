/*
 * Keeps a bounded queue of notices, oldest first, and optionally echoes new ones to standard
 * error. Add gives each notice an id, by which Acknowledge later finds and removes it.
 */
#include "platform/operator_notices.h"

#include <algorithm>
#include <cstdio>

#include "platform/service_manager.h"

namespace platform {

void TOperatorNotices::Add(std::string_view kind, std::string_view text) {
  if (fPrint) {
    const std::string level = JournalPrefix(kind == "ERROR" ? TJournalLevel::Error : TJournalLevel::Notice);
    // The views need not end in a null character, so their lengths are passed.
    std::fprintf(stderr, "%s[%.*s] %.*s\n", level.c_str(), static_cast<int>(kind.size()), kind.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
  }
  if (fPending.size() >= CONST_MAX_PENDING_NOTICES) {
    fPending.pop_front();
    ++fDropped;
  }
  // Ids keep rising and are not reused after a removal.
  fPending.push_back(TNotice{fNextId++, std::string(kind), std::string(text)});
}

bool TOperatorNotices::Acknowledge(std::uint64_t id) {
  auto it = std::find_if(fPending.begin(), fPending.end(), [id](const TNotice& n) { return n.fId == id; });
  if (it == fPending.end()) return false;
  fPending.erase(it);
  return true;
}

TOperatorNotices& OperatorNotices() {
  static TOperatorNotices notices;
  return notices;
}

}  // namespace platform
