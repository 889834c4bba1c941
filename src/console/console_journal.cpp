/*
 * Keeps the latest events in a deque under rising numbers, within one limit on their count and one
 * on their bytes. Publish adds at the back and drops from the front; After turns an event id back
 * into a number, which AfterNumber checks against what is still kept.
 */
#include "console/console_journal.h"

#include <charconv>

TConsoleJournal::TConsoleJournal(std::string aRun) : fRun(std::move(aRun)) {}

const TConsoleEvent& TConsoleJournal::Publish(std::string aName, std::string aData) {
  fBytes += aName.size() + aData.size();
  fEvents.push_back(TConsoleEvent{fNextNumber++, std::move(aName), std::move(aData)});
  // The newest event stays even when it alone exceeds the byte limit, so the reference returned
  // has an element to point to.
  while (fEvents.size() > 1 && (fEvents.size() > CONST_MAX_EVENTS || fBytes > CONST_MAX_BYTES)) {
    fBytes -= fEvents.front().fName.size() + fEvents.front().fData.size();
    fEvents.pop_front();
  }
  return fEvents.back();
}

void TConsoleJournal::Forget() {
  fEvents.clear();
  fBytes = 0;
  // With events up to 5, the next number goes from 6 to 7, so AfterNumber(5) finds 6 < 7 and gives
  // nullopt.
  ++fNextNumber;
}

std::optional<std::vector<const TConsoleEvent*>> TConsoleJournal::After(std::string_view aLastEventId) const {
  const std::string prefix = fRun + "-";
  if (aLastEventId.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view digits = aLastEventId.substr(prefix.size());
  std::uint64_t last = 0;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), last);
  if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return std::nullopt;
  return AfterNumber(last);
}

std::optional<std::vector<const TConsoleEvent*>> TConsoleJournal::AfterNumber(std::uint64_t last) const {
  // The last number itself is accepted and gives an empty list, not nullopt.
  if (last > LastNumber()) return std::nullopt;
  // Every event after `last` must still be kept.
  const std::uint64_t oldestKept = fEvents.empty() ? fNextNumber : fEvents.front().fNumber;
  if (last + 1 < oldestKept) return std::nullopt;
  std::vector<const TConsoleEvent*> missed;
  for (const TConsoleEvent& event : fEvents)
    if (event.fNumber > last) missed.push_back(&event);
  return missed;
}

std::string TConsoleJournal::IdOf(std::uint64_t aNumber) const {
  return fRun + "-" + std::to_string(aNumber);
}

std::string TConsoleJournal::WireText(const TConsoleEvent& anEvent) const {
  return WireText(anEvent.fNumber, anEvent.fName, anEvent.fData);
}

std::string TConsoleJournal::WireText(std::uint64_t aNumber, std::string_view aName,
                                      std::string_view aData) const {
  std::string text;
  text.reserve(aData.size() + aName.size() + 48);
  text += "id: ";
  text += IdOf(aNumber);
  text += "\nevent: ";
  text += aName;
  text += "\ndata: ";
  text += aData;
  // The blank line ends the event, so a line break inside aData would break the framing.
  text += "\n\n";
  return text;
}
