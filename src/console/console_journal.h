#pragma once
// The numbered events the console page receives (server-sent events). The latest ones are kept so that
// a page that lost its connection gets, on reconnecting with the id of the last event it saw, exactly
// the events it missed; a page that comes back too late (or to another run of the server) is given a
// whole new picture instead.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TConsoleEvent {
  std::uint64_t fNumber;
  std::string fName;
  std::string fData;  // one line of JSON
};

class TConsoleJournal {
 public:
  static constexpr std::size_t CONST_MAX_EVENTS = 4096;
  static constexpr std::size_t CONST_MAX_BYTES = 8 * 1024 * 1024;

  // aRun tells this run of the server from the previous ones in event ids.
  explicit TConsoleJournal(std::string aRun);

  const TConsoleEvent& Publish(std::string aName, std::string aData);
  // The events after the one of that id, in order; nullopt when they are no longer all kept or the id
  // is not one of this run.
  std::optional<std::vector<const TConsoleEvent*>> After(std::string_view aLastEventId) const;
  std::optional<std::vector<const TConsoleEvent*>> AfterNumber(std::uint64_t aLast) const;
  std::uint64_t LastNumber() const { return fNextNumber - 1; }
  // Drops every event kept and skips a number, so that no page can resume from an id given before:
  // used when nothing was recorded for a while (no page was open) and only a new picture is right.
  void Forget();

  // The id the page sees ("<run>-<number>") and the wire form of an event, ready for the stream.
  std::string IdOf(std::uint64_t aNumber) const;
  std::string WireText(const TConsoleEvent& anEvent) const;
  std::string WireText(std::uint64_t aNumber, std::string_view aName, std::string_view aData) const;

 private:
  std::string fRun;
  std::deque<TConsoleEvent> fEvents;
  std::size_t fBytes = 0;
  std::uint64_t fNextNumber = 1;
};
