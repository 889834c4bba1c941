/*
 * Rebuilds long messages from numbered parts, one message at a time per sender. AddPart finds or
 * opens the sender's entry, stores the chunk under its number, and joins the chunks once as many
 * non-empty ones are held as were announced. Byte totals and the recency list must change together
 * with the entries, so removals go through Erase; EnforceLimits runs when an entry is left
 * waiting.
 */
#include "common/lcommunicator_reassembly.h"

#include <charconv>
#include <string_view>

#include "common/lcommunicator_framing.h"
#include "common/ltrace_unit.h"

namespace {

// Longest echo of a malformed field in an error report.
constexpr std::size_t kMaxEchoedField = 64;

// "0", or an optional minus sign and digits without a leading zero, at most 18 characters.
bool IsIntegerText(std::string_view text, long long& value) {
  // Eighteen characters fit a long long, so the from_chars result below needs no check.
  if (text.empty() || text.size() > 18) return false;
  std::string_view digits = text[0] == '-' ? text.substr(1) : text;
  if (digits.empty() || (digits[0] == '0' && text != "0")) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return true;
}

// The part count of a multi-part message: a decimal number, leading zeros and a sign allowed.
bool ReadPartCount(std::string_view text, long long& value) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string Echo(std::string_view field) {
  if (field.size() <= kMaxEchoedField) return std::string(field);
  return std::string(field.substr(0, kMaxEchoedField)) + "...";
}

}  // namespace

bool TMessageReassembly::AddPart(const std::string& datagram, const std::string& senderKey,
                                 std::string& completed) {
  const std::string_view partNumber = DatagramField(datagram, 2);
  // Part 1 starts afresh, discarding an unfinished message and any parts that came ahead of it.
  if (partNumber == "1") Drop(senderKey);

  auto it = fMessages.find(senderKey);
  // The announced count is read only when the entry is opened; later parts do not change it.
  if (it == fMessages.end()) {
    long long count = 0;
    const std::string_view countField = DatagramField(datagram, 3);
    if (!ReadPartCount(countField, count)) return false;
    if (count < 1 || count > CONST_MAX_PARTS) {
      M.Error(CONST_APPLICATION_NAME, ":TServerCommunicator.OnRe: 3eme Champ :", Echo(countField),
              "doit etre un nombre de parties compris entre 1 et", CONST_MAX_PARTS);
      return false;
    }
    it = fMessages.emplace(senderKey, TMessage{}).first;
    it->second.fCount = static_cast<std::size_t>(count);
    it->second.fRecency = fRecency.insert(fRecency.end(), senderKey);
  } else {
    // splice moves the node without invalidating the iterator kept in the entry.
    fRecency.splice(fRecency.end(), fRecency, it->second.fRecency);
  }
  TMessage& message = it->second;

  // Part 1 keeps the id field, the others only their chunk: "partiel;1;2;7;ab" then
  // "partiel;2;2;7;cd" complete as "7;abcd".
  const std::string_view contribution = DatagramFromField(datagram, partNumber == "1" ? 4 : 5);
  long long k = 0;
  const long long slotCount = static_cast<long long>(message.fCount);
  if (!IsIntegerText(partNumber, k) || k < 1 || k > slotCount) {
    M.Error(CONST_APPLICATION_NAME, ":TServerCommunicator.OnRe: 2eme Champ :", Echo(partNumber),
            "doit etre un entier compris entre 0 et", slotCount - 1);
    // This refused part may have just opened the entry, so the caps apply here too.
    EnforceLimits(senderKey);
    return false;
  }
  // A repeated part replaces the earlier chunk, so the old size and filled mark come off before
  // the new ones are added.
  std::string& slot = message.fParts[static_cast<std::size_t>(k)];
  if (!slot.empty()) --message.fFilled;
  message.fBytes -= slot.size();
  fBytes -= slot.size();
  slot.assign(contribution);
  if (!slot.empty()) ++message.fFilled;
  message.fBytes += slot.size();
  fBytes += slot.size();
  if (message.fBytes > CONST_MAX_REASSEMBLY_BYTES) {
    M.Error(CONST_APPLICATION_NAME,
            ":TServerCommunicator.OnRe: message en plusieurs parties trop long, abandonne :", senderKey);
    Erase(it);
    return false;
  }
  if (message.fFilled < message.fCount) {
    EnforceLimits(senderKey);
    return false;
  }
  completed.clear();
  completed.reserve(message.fBytes);
  // The map iterates by number, so part 3 arriving before part 2 still joins in order.
  for (const auto& [number, part] : message.fParts) completed += part;
  Erase(it);
  return true;
}

void TMessageReassembly::Drop(const std::string& senderKey) {
  auto it = fMessages.find(senderKey);
  if (it != fMessages.end()) Erase(it);
}

// The entry is read before it is erased; the caller's iterator and references to it are dead
// afterwards.
void TMessageReassembly::Erase(TMessages::iterator it) {
  fBytes -= it->second.fBytes;
  fRecency.erase(it->second.fRecency);
  fMessages.erase(it);
}

// A lone sender is kept even past the total byte cap.
void TMessageReassembly::EnforceLimits(const std::string& keep) {
  while (fMessages.size() > CONST_MAX_REASSEMBLY_SENDERS ||
         (fBytes > CONST_MAX_TOTAL_REASSEMBLY_BYTES && fMessages.size() > 1)) {
    auto oldest = fRecency.begin();
    if (*oldest == keep) ++oldest;  // the sender just heard is the most recent: never both first and kept
    if (oldest == fRecency.end()) return;
    Erase(fMessages.find(*oldest));
  }
}
