/*
 * Rebuilds a long request from its numbered parts. AddPart finds or creates the sender's slot
 * table, stores the chunk in the slot of its number and, once no slot is empty, joins them in
 * order and forgets the sender. The byte count of a message and the total over all senders move
 * together, because Drop and EnforceLimits subtract the message's own count from the total when
 * they erase it. EnforceLimits evicts other senders and spares the one being served.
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
  // Eighteen characters fit a long long, so the conversion below cannot overflow and its result
  // needs no check.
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
  // Part 1 starts a new message, so what the sender left unfinished is discarded and the part
  // count is read afresh.
  if (partNumber == "1") Drop(senderKey);

  auto it = fMessages.find(senderKey);
  if (it == fMessages.end()) {
    // The count is taken from the first part seen and fixes the number of slots; later parts do
    // not change it.
    long long count = 0;
    const std::string_view countField = DatagramField(datagram, 3);
    if (!ReadPartCount(countField, count)) return false;
    if (count < 1 || count > CONST_MAX_PARTS) {
      M.Error(CONST_APPLICATION_NAME, ":TServerCommunicator.OnRe: 3eme Champ :", Echo(countField),
              "doit etre un nombre de parties compris entre 1 et", CONST_MAX_PARTS);
      return false;
    }
    it = fMessages.emplace(senderKey, TMessage{}).first;
    it->second.fSlots.resize(static_cast<std::size_t>(count));
  }
  TMessage& message = it->second;
  message.fLastActivity = ++fActivityClock;

  // Part 1 keeps its id and the others lose it, so the joined text reads as a whole request:
  // "partiel;1;2;42;ab" and "partiel;2;2;42;cd" give "42;ab" and "cd", hence "42;abcd".
  const std::string_view contribution = DatagramFromField(datagram, partNumber == "1" ? 4 : 5);
  long long k = 0;
  const long long slotCount = static_cast<long long>(message.fSlots.size());
  if (!IsIntegerText(partNumber, k) || k < 1 || k > slotCount) {
    M.Error(CONST_APPLICATION_NAME, ":TServerCommunicator.OnRe: 2eme Champ :", Echo(partNumber),
            "doit etre un entier compris entre 0 et", slotCount - 1);
    // The entry may have just been created for this refused part, so the sender limit is checked
    // here too.
    EnforceLimits(senderKey);
    return false;
  }
  std::string& slot = message.fSlots[static_cast<std::size_t>(k - 1)];
  // A repeated part replaces the earlier one; its old size leaves both counts first, so it is not
  // counted twice.
  message.fBytes -= slot.size();
  fBytes -= slot.size();
  slot.assign(contribution);
  message.fBytes += slot.size();
  fBytes += slot.size();
  if (message.fBytes > CONST_MAX_REASSEMBLY_BYTES) {
    M.Error(CONST_APPLICATION_NAME,
            ":TServerCommunicator.OnRe: message en plusieurs parties trop long, abandonne :", senderKey);
    Drop(senderKey);
    return false;
  }

  for (const std::string& part : message.fSlots)
    if (part.empty()) {
      EnforceLimits(senderKey);
      return false;
    }
  completed.clear();
  completed.reserve(message.fBytes);
  for (const std::string& part : message.fSlots) completed += part;
  Drop(senderKey);
  return true;
}

void TMessageReassembly::Drop(const std::string& senderKey) {
  auto it = fMessages.find(senderKey);
  if (it == fMessages.end()) return;
  fBytes -= it->second.fBytes;
  fMessages.erase(it);
}

void TMessageReassembly::EnforceLimits(const std::string& keep) {
  // The byte limit does not evict the last remaining message, which AddPart already holds to its
  // own smaller cap.
  while (fMessages.size() > CONST_MAX_REASSEMBLY_SENDERS ||
         (fBytes > CONST_MAX_TOTAL_REASSEMBLY_BYTES && fMessages.size() > 1)) {
    auto oldest = fMessages.end();
    for (auto it = fMessages.begin(); it != fMessages.end(); ++it) {
      if (it->first == keep) continue;
      if (oldest == fMessages.end() || it->second.fLastActivity < oldest->second.fLastActivity) oldest = it;
    }
    if (oldest == fMessages.end()) return;
    fBytes -= oldest->second.fBytes;
    fMessages.erase(oldest);
  }
}
