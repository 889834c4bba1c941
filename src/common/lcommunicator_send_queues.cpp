/*
 * Queues replies per destination and sends them round robin within a byte budget. Add charges a
 * reply to the global and per-address totals; StartStep opens a step, then Serve sends for the
 * destination at the front of fTurns and EndTurn moves it to the back or removes it. The charge is
 * given back part by part, the remainder when DropFrontReply removes the reply. A destination must
 * be in fTurns exactly while it has an entry in fQueues.
 */
#include "common/lcommunicator_send_queues.h"

#include <algorithm>

#include "common/lcommunicator_framing.h"
#include "common/ltrace_unit.h"

namespace {

// Bookkeeping counted with each waiting datagram, so that a flood of tiny replies is bounded too.
constexpr std::size_t kDatagramOverhead = 64;
// Replies from this size on are shared between destinations when their texts are equal.
constexpr std::size_t kShareFrom = 64 * 1024;

std::size_t HeaderBytes(const std::string& id) {
  return id.size() + 32;
}

}  // namespace

// At least one byte per step is granted, since Serve sends nothing on a zero budget. 24 MiB per
// second with a 10 ms step gives 251658 bytes.
TSendQueues::TSendQueues(TSendLimits limits, int stepMs)
    : fLimits(limits),
      fBytesPerStep(std::max<long long>(1, static_cast<long long>(limits.fBytesPerSecond) * stepMs / 1000)),
      fBudget(fBytesPerStep) {}

bool TSendQueues::Add(std::string id, std::string body, const std::string& address, unsigned short port) {
  TReply reply;
  reply.fParts = ReplyPartCount(body.size());
  // A 45000-byte body with a 4-byte id makes 3 parts and is charged 45000 + 3 * (36 + 64) = 45300
  // bytes.
  reply.fHeld = body.size() + reply.fParts * (HeaderBytes(id) + kDatagramOverhead);
  const std::size_t cap = body.size() <= fLimits.fShortReplyBytes
                              ? fLimits.fMaxBytes
                              : fLimits.fMaxBytes - fLimits.fMaxBytes / 16;
  if (fBytes + reply.fHeld > cap) {
    M.Error("TServerCommunicator.SendWithLengthManagement: file d'envoi pleine, reponse abandonnee :", id,
            address);
    return false;
  }
  reply.fId = std::move(id);
  reply.fBody = Shared(std::move(body), reply.fHash);
  fBytes += reply.fHeld;
  fBytesByAddress[address] += reply.fHeld;
  const TKey key{address, port};
  auto [it, created] = fQueues.try_emplace(key);
  if (created) {
    fTurns.push_back(key);
    // A queue that emptied and returned within one step is marked served, or it would get a second
    // datagram.
    if (fServedAndGone.count(key)) it->second.fServedStep = fStep;
  }
  it->second.fReplies.push_back(std::move(reply));
  return true;
}

std::shared_ptr<const std::string> TSendQueues::Shared(std::string body, std::size_t& hash) {
  if (body.size() < kShareFrom) return std::make_shared<const std::string>(std::move(body));
  hash = std::hash<std::string>{}(body);
  std::weak_ptr<const std::string>& slot = fSharedBodies[hash];
  // Equal hashes do not prove equal texts, so the bodies are compared; on a collision the live
  // entry stays and the new copy goes unshared.
  if (std::shared_ptr<const std::string> existing = slot.lock(); existing && *existing == body)
    return existing;
  auto created = std::make_shared<const std::string>(std::move(body));
  if (slot.expired()) slot = created;
  return created;
}

void TSendQueues::StartStep() {
  ++fStep;
  fServedAndGone.clear();
  // Unused budget is not saved up, but an overrun is carried: from -5000 with 250000 per step, the
  // next step has 245000.
  fBudget = std::min(fBudget + fBytesPerStep, fBytesPerStep);
}

void TSendQueues::Serve(const TSend& send) {
  while (!fTurns.empty() && fBudget > 0) {
    auto it = fQueues.find(fTurns.front());
    TQueue& queue = it->second;
    if (queue.fServedStep == fStep) return;  // every waiting destination has had its turn
    const std::string& address = it->first.first;
    const unsigned short port = it->first.second;
    TReply& reply = queue.fReplies.front();
    const std::string datagram = ReplyDatagram(reply.fId, *reply.fBody, reply.fNextPart, reply.fParts);
    const int sent = send(datagram, address, port);
    // Leaves the destination at the front, so the same datagram is tried first on the next call.
    if (sent == 0 && ++queue.fAttempts < fLimits.fMaxSendAttempts) return;  // the endpoint is full for now
    queue.fServedStep = fStep;
    queue.fAttempts = 0;
    // Gives up the whole reply, its remaining parts included, not just this datagram.
    if (sent <= 0) {
      M.Error("TServerCommunicator.OnCanS: envoi impossible, datagramme abandonne :", address, port);
      DropFrontReply(it);
    } else {
      fBudget -= static_cast<long long>(datagram.size());
      if (reply.fNextPart == reply.fParts) {
        DropFrontReply(it);
      } else {
        // A part's real size may be below what Add charged for it; the difference is released with
        // the last part.
        const std::size_t share = datagram.size() + kDatagramOverhead;
        const std::size_t released = std::min(share, reply.fHeld);
        reply.fHeld -= released;
        Release(address, released);
        ++reply.fNextPart;
      }
    }
    EndTurn(it);
  }
}

void TSendQueues::DropFrontReply(std::map<TKey, TQueue>::iterator it) {
  TReply& reply = it->second.fReplies.front();
  Release(it->first.first, reply.fHeld);
  // Must precede the pop: a use count of 1 means this reply is the last holder of the text, so its
  // sharing entry goes too.
  if (reply.fBody->size() >= kShareFrom && reply.fBody.use_count() == 1) {
    auto shared = fSharedBodies.find(reply.fHash);
    if (shared != fSharedBodies.end() && shared->second.lock() == reply.fBody) fSharedBodies.erase(shared);
  }
  it->second.fReplies.pop_front();
}

// Expects the destination at the front of fTurns; the iterator is invalid afterwards if its queue
// was empty.
void TSendQueues::EndTurn(std::map<TKey, TQueue>::iterator it) {
  fTurns.pop_front();
  if (!it->second.fReplies.empty()) {
    fTurns.push_back(it->first);
    return;
  }
  if (it->second.fServedStep == fStep) fServedAndGone.insert(it->first);
  fQueues.erase(it);
}

void TSendQueues::Release(const std::string& address, std::size_t bytes) {
  fBytes -= bytes;
  auto it = fBytesByAddress.find(address);
  if (it == fBytesByAddress.end()) return;
  it->second -= std::min(bytes, it->second);
  // Forgets addresses with nothing waiting, so the map does not grow with each address answered.
  if (it->second == 0) fBytesByAddress.erase(it);
}

std::size_t TSendQueues::WaitingBytesOf(const std::string& address) const {
  auto it = fBytesByAddress.find(address);
  return it == fBytesByAddress.end() ? 0 : it->second;
}

// A reply of 3 parts whose next part is 2 counts as 2 datagrams.
std::size_t TSendQueues::PendingDatagrams() const {
  std::size_t count = 0;
  for (const auto& [key, queue] : fQueues)
    for (const TReply& reply : queue.fReplies) count += reply.fParts - reply.fNextPart + 1;
  return count;
}
