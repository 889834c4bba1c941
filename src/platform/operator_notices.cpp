/*
 * Turns reports into a bounded list of pending notices and counts repeats in the notice already
 * there. Add looks up the report's key in fGroups, which gives an id, and that id finds the notice
 * in fPending. A notice leaving the list must take its key along, so removals go through Forget or
 * clear both containers.
 */
#include "platform/operator_notices.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"
#include "platform/service_manager.h"

namespace platform {

namespace {
thread_local const TNoticeSender* tSender = nullptr;
// Current returns a reference, so the empty answer needs a string that outlives the call.
const std::string kNoSender;
}  // namespace

TOperatorNotices::TOperatorNotices(TClock aClock) : fClock(std::move(aClock)) {}

std::string TOperatorNotices::GroupKey(std::string_view kind, std::string_view sender,
                                       std::string_view text) {
  std::string key;
  key.reserve(kind.size() + sender.size() + text.size() + 2);
  // The NUL separators keep the fields apart: "ab" with "c" and "a" with "bc" give different keys.
  key.append(kind).append(1, '\0').append(sender).append(1, '\0').append(text);
  return key;
}

void TOperatorNotices::Print(std::string_view kind, std::string_view sender, std::string_view text) const {
  if (!fPrint) return;
  const std::string from = sender.empty() ? std::string() : " (" + std::string(sender) + ")";
  WriteStandardError(kind == "ERROR" ? TJournalLevel::Error : TJournalLevel::Notice,
                     "[" + std::string(kind) + "]" + from + " " + std::string(text));
}

// A repeated report changes only its notice's count and last time, and is not printed again: the
// trace keeps every one of them.
void TOperatorNotices::Add(std::string_view kind, std::string_view text) {
  const auto now = fClock();
  const std::string& sender = TNoticeSender::Current();
  std::string key = GroupKey(kind, sender, text);
  ++fRevision;
  if (auto group = fGroups.find(key); group != fGroups.end()) {
    // Ids grow along the list, so the notice is found by a binary search.
    auto it = std::lower_bound(fPending.begin(), fPending.end(), group->second,
                               [](const TNotice& n, std::uint64_t id) { return n.fId < id; });
    // The period runs from the first report, not the latest: with reports at 0, 50 and 70 seconds,
    // the second is counted and the third starts a new notice.
    if (it != fPending.end() && it->fId == group->second && now - it->fFirstAt < CONST_GROUPING_PERIOD) {
      ++it->fCount;
      it->fLastTime = NowText();
      return;
    }
    // The older notice stays pending; its key is freed for the new one.
    fGroups.erase(group);
  }
  Print(kind, sender, text);
  if (fPending.size() >= CONST_MAX_PENDING_NOTICES) {
    ++fDropped;
    // Dropping a notice that counted 5 reports adds 1 to fDropped and 5 here.
    fFoldedReports += fPending.front().fCount;
    Forget(fPending.front());
    fPending.pop_front();
  }
  const std::string time = NowText();
  fPending.push_back(TNotice{fNextId, std::string(kind), std::string(text), time, sender, 1, time, now});
  fGroups[std::move(key)] = fNextId++;
}

void TOperatorNotices::Forget(const TNotice& aNotice) {
  auto group = fGroups.find(GroupKey(aNotice.fKind, aNotice.fSender, aNotice.fText));
  // The key may already belong to a newer notice with the same text, which must keep it.
  if (group != fGroups.end() && group->second == aNotice.fId) fGroups.erase(group);
}

bool TOperatorNotices::Acknowledge(std::uint64_t id) {
  auto it = std::find_if(fPending.begin(), fPending.end(), [id](const TNotice& n) { return n.fId == id; });
  if (it == fPending.end()) return false;
  Forget(*it);
  fPending.erase(it);
  ++fRevision;
  return true;
}

void TOperatorNotices::AcknowledgeAll() {
  fPending.clear();
  fGroups.clear();
  ++fRevision;
}

TOperatorNotices& OperatorNotices() {
  static TOperatorNotices notices;
  return notices;
}

TNoticeSender::TNoticeSender(std::string aSender) : fSender(std::move(aSender)), fPrevious(tSender) {
  tSender = this;
}

TNoticeSender::~TNoticeSender() {
  // Nested senders must end in reverse order, on the thread that made them.
  tSender = fPrevious;
}

const std::string& TNoticeSender::Current() {
  return tSender != nullptr ? tSender->fSender : kNoSender;
}

}  // namespace platform
