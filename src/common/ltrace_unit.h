#pragma once
// The trace channel: every unit reports its diagnostics through the messenger M, which writes lines into
// the trace window's memo and copies it to ./trace.txt after each warning, error or notice.
#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/label.h"
#include "platform/locale_format.h"
#include "platform/text_view.h"

namespace platform {
class TFileSystem;
class TFiles;
}  // namespace platform

// The trace window, headless: its memo, the ten follow-up labels and the "clear" button.
class TTrace_Form {
 public:
  TTrace_Form();
  virtual ~TTrace_Form() = default;

  // Label1 .. Label10 by number; nullptr for any other number.
  platform::TLabel* Label(int number);
  const platform::TLabel* Label(int number) const;
  // "clear": empties the memo.
  void Button1Click();
  bool Visible() const { return fVisible; }
  // Closing only hides the window; the messenger keeps writing to the hidden memo.
  void Close() { fVisible = false; }
  const std::string& Caption() const { return fCaption; }

  platform::TTextView Trace_Memo;

 private:
  std::string fCaption = "Trace";
  std::array<platform::TLabel, 10> fLabels;
  bool fVisible = true;
};

// The single trace window; nullptr until start-up creates it with CreateTrace_Form.
extern TTrace_Form* Trace_Form;
TTrace_Form* CreateTrace_Form();
void FreeTrace_Form();

// Text of one messenger value: texts as they are, integers in decimal, floating-point numbers in the
// business's format ("12,5"), booleans "True"/"False".
inline std::string MessageValueText(std::string_view value) {
  return std::string(value);
}
inline std::string MessageValueText(const std::string& value) {
  return value;
}
inline std::string MessageValueText(const char* value) {
  return value != nullptr ? value : "";
}
inline std::string MessageValueText(char value) {
  return std::string(1, value);
}
inline std::string MessageValueText(bool value) {
  return value ? "True" : "False";
}
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) std::string MessageValueText(T value) {
  return std::to_string(value);
}
template <std::floating_point T>
std::string MessageValueText(T value) {
  return platform::FloatToText(static_cast<double>(value));
}

// Limits that keep months of reports level: the memo keeps its last lines, the file rotates.
constexpr std::size_t CONST_MAX_TRACE_LINES = 10000;
constexpr std::size_t CONST_MAX_TRACE_BYTES = 4 * 1024 * 1024;
// Past this size ./trace.txt becomes ./trace.txt.1 (replacing it) and a new file starts.
constexpr std::uint64_t CONST_MAX_TRACE_FILE_BYTES = 10 * 1024 * 1024;
// Longest value a report or a log line echoes; a longer one is cut and marked.
constexpr std::size_t CONST_MAX_ECHOED_VALUE = 4096;

// The value, or its first bytes (cut before a character that does not fit) followed by
// " [... coupe : <n> octets]" when it is longer than maxBytes.
std::string CutForEcho(std::string_view value, std::size_t maxBytes = CONST_MAX_ECHOED_VALUE);

// Value 1, then " " + each further value whose text is not empty.
std::string JoinMessageValues(const std::string* values, std::size_t count);

template <typename... Ts>
concept MessengerValues = sizeof...(Ts) >= 1 && sizeof...(Ts) <= 9;

// The text the messenger reports for those values: a failure built where it happens, reported later
// with ErrorText, reads as the same call of Error would have.
template <typename... Ts>
requires MessengerValues<Ts...> std::string MessageText(const Ts&... values) {
  const std::string texts[] = {CutForEcho(MessageValueText(values))...};
  return JoinMessageValues(texts, sizeof...(Ts));
}

// Each call joins its values (JoinMessageValues) into one text. Nothing is written while no trace window
// exists, but errors and notices still reach the operator.
//   Mess: one line in the trace window.
//   Warning: "---Warning---" and the text in the trace window, then trace.txt saved.
//   Error / Show: an empty line, "----------ERROR----------" / "-----Show-----" and the text in the trace
//   window, trace.txt saved, and the text added to the pending operator notices
//   (platform/operator_notices.h, which also print it on standard error).
// Errors and notices never hold the server: the call returns at once.
class TMessenger {
 public:
  TMessenger();
  ~TMessenger();
  TMessenger(const TMessenger&) = delete;
  TMessenger& operator=(const TMessenger&) = delete;

  template <typename... Ts>
  requires MessengerValues<Ts...>
  void Mess(const Ts&... values) { MessText(Join(values...)); }
  template <typename... Ts>
  requires MessengerValues<Ts...>
  void Warning(const Ts&... values) { WarningText(Join(values...)); }
  template <typename... Ts>
  requires MessengerValues<Ts...>
  void Error(const Ts&... values) { ErrorText(Join(values...)); }
  template <typename... Ts>
  requires MessengerValues<Ts...>
  void Show(const Ts&... values) { ShowText(Join(values...)); }
  // Channels 1 to 10 set the caption of Label1 .. Label10; any other channel changes no label.
  template <typename... Ts>
  requires MessengerValues<Ts...>
  void Suivi(int channel, const Ts&... values) { SuiviText(channel, Join(values...)); }

  // Writes the memo's new lines to trace.txt (each ended by CR LF). The file is rewritten whole, as
  // the memo's text, only when the memo was cleared or the file is not what the last save left;
  // else the lines since the last save are appended, after moving a file that would pass
  // CONST_MAX_TRACE_FILE_BYTES to trace.txt.1. Does nothing while no trace window exists. A failed
  // write is not reported (the trace is where it would go): the next save rewrites the file whole.
  void Save();
  // Repaints the trace window, when there is one.
  void Refresh();

  // Folder of trace.txt; empty (the default) means the working directory. The next save rewrites the
  // file there whole.
  void SetTraceFolder(std::string folder);
  // The path of trace.txt: "./trace.txt", or trace.txt inside the folder set.
  std::string TraceFileName() const;
  // The file system trace.txt is written through (the real one unless a test gives its own; not owned).
  // The trace has files of its own: it is no part of a request's changes, kept or undone with them.
  void UseFileSystem(platform::TFileSystem& fs);

  // The same as Mess, Warning, Error, Show and Suivi, for a text already joined.
  void MessText(std::string_view text);
  void WarningText(std::string_view text);
  void ErrorText(std::string_view text);
  void ShowText(std::string_view text);
  void SuiviText(int channel, std::string_view text);

 private:
  template <typename... Ts>
  static std::string Join(const Ts&... values) {
    return MessageText(values...);
  }
  void Notice(std::string_view header, std::string_view kind, std::string_view text);

  platform::TFiles& Files();

  std::string fTraceFolder;
  std::unique_ptr<platform::TFiles> fFiles;  // made at the first save
  // What the last save left on disk, to append instead of rewriting.
  const TTrace_Form* fSavedForm = nullptr;
  std::uint64_t fSavedFormSerial = 0;
  std::uint64_t fSavedRewriteCount = 0;
  std::uint64_t fSavedEnd = 0;  // DroppedCount() + LineCount() of the memo at the last save
  std::uint64_t fSavedBytes = 0;
  std::string fSavedPath;
};

extern TMessenger M;
