/*
 * Turns reports into lines of the trace window's memo and mirrors that memo to a text file. A
 * report made on a thread whose reports are held back is queued as a closure that calls the same
 * method again later. Otherwise warnings and notices go through MessText line by line, then Save,
 * which appends just the new lines when memo and file are still as the last save left them. The
 * window is a global pointer that may be null, and each creation raises a serial number that Save
 * compares.
 */
#include "common/ltrace_unit.h"

#include "common/ltrace_held_back.h"
#include "platform/files.h"
#include "platform/operator_notices.h"
#include "platform/repaint.h"

TMessenger M;

TMessenger::TMessenger() = default;
TMessenger::~TMessenger() = default;

platform::TFiles& TMessenger::Files() {
  if (!fFiles) fFiles = std::make_unique<platform::TFiles>();
  return *fFiles;
}

void TMessenger::UseFileSystem(platform::TFileSystem& fs) {
  Files().UseSystem(fs);
  fSavedForm = nullptr;  // the next save rewrites the file whole
}
TTrace_Form* Trace_Form = nullptr;

namespace {
// Tells trace windows apart even when a new one reuses the address of a freed one.
std::uint64_t gTraceFormSerial = 0;
}  // namespace

TTrace_Form::TTrace_Form() {
  for (std::size_t i = 0; i < fLabels.size(); ++i) fLabels[i].SetCaption("Label" + std::to_string(i + 1));
}

platform::TLabel* TTrace_Form::Label(int number) {
  if (number < 1 || number > static_cast<int>(fLabels.size())) return nullptr;
  return &fLabels[static_cast<std::size_t>(number - 1)];
}

const platform::TLabel* TTrace_Form::Label(int number) const {
  // Casting const away is harmless here: the other overload only checks the number and takes an
  // address.
  return const_cast<TTrace_Form*>(this)->Label(number);
}

void TTrace_Form::Button1Click() {
  Trace_Memo.Clear();
}

TTrace_Form* CreateTrace_Form() {
  // Frees the previous window first, so pointers to it or to its labels must not be kept across
  // this call.
  FreeTrace_Form();
  Trace_Form = new TTrace_Form();
  ++gTraceFormSerial;
  return Trace_Form;
}

void FreeTrace_Form() {
  delete Trace_Form;
  Trace_Form = nullptr;
}

std::string JoinMessageValues(const std::string* values, std::size_t count) {
  if (count == 0) return std::string();
  std::string text = values[0];
  for (std::size_t i = 1; i < count; ++i) {
    // Only further values are skipped when empty; an empty first value still gets the space after
    // it: "", "a" gives " a".
    if (values[i].empty()) continue;
    text += ' ';
    text += values[i];
  }
  return text;
}

std::string CutForEcho(std::string_view value, std::size_t maxBytes) {
  if (value.size() <= maxBytes) return std::string(value);
  // With maxBytes 3, "abé" (4 bytes) would be cut inside "é"; the loop steps back to 2 and the
  // result is "ab [... coupe : 4 octets]". The marker comes on top of maxBytes.
  std::size_t cut = maxBytes;
  // Back to the start of a UTF-8 character, so that the echo stays valid text.
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  return std::string(value.substr(0, cut)) + " [... coupe : " + std::to_string(value.size()) + " octets]";
}

// Each kind of report from a thread whose reports are held back is kept, to be made later as it is now.
void TMessenger::MessText(std::string_view text) {
  // The closure owns a copy of the text, since the caller's view may be gone by the time it runs.
  if (TReportsHeldBack* held = TReportsHeldBack::OfThisThread())
    return held->Keep([this, t = std::string(text)] { MessText(t); });
  if (Trace_Form == nullptr) return;
  platform::TTextView& memo = Trace_Form->Trace_Memo;
  // One text gets at most a quarter of the memo's byte limit, plus the marker, so a huge report
  // cannot push out all the others.
  memo.Append(CutForEcho(text, CONST_MAX_TRACE_BYTES / 4));
  if (memo.LineCount() > CONST_MAX_TRACE_LINES) memo.DropOldest(memo.LineCount() - CONST_MAX_TRACE_LINES);
  while (memo.ByteCount() > CONST_MAX_TRACE_BYTES && memo.LineCount() > 1) memo.DropOldest(1);
}

void TMessenger::WarningText(std::string_view text) {
  // Checked before the first line, so that a held warning is kept as one report, its save
  // included.
  if (TReportsHeldBack* held = TReportsHeldBack::OfThisThread())
    return held->Keep([this, t = std::string(text)] { WarningText(t); });
  MessText("---Warning---");
  MessText(text);
  Save();
}

// Does no check for held reports itself: ErrorText and ShowText do it before calling.
void TMessenger::Notice(std::string_view header, std::string_view kind, std::string_view text) {
  MessText("");
  MessText(header);
  MessText(text);
  Save();
  platform::OperatorNotices().Add(kind, text);
}

void TMessenger::ErrorText(std::string_view text) {
  if (TReportsHeldBack* held = TReportsHeldBack::OfThisThread())
    return held->Keep([this, t = std::string(text)] { ErrorText(t); });
  Notice("----------ERROR----------", "ERROR", text);
}

void TMessenger::ShowText(std::string_view text) {
  if (TReportsHeldBack* held = TReportsHeldBack::OfThisThread())
    return held->Keep([this, t = std::string(text)] { ShowText(t); });
  Notice("-----Show-----", "Show", text);
}

void TMessenger::SuiviText(int channel, std::string_view text) {
  if (TReportsHeldBack* held = TReportsHeldBack::OfThisThread())
    return held->Keep([this, channel, t = std::string(text)] { SuiviText(channel, t); });
  if (Trace_Form == nullptr) return;
  if (platform::TLabel* label = Trace_Form->Label(channel)) label->SetCaption(std::string(text));
  platform::Repaint("Trace");
}

void TMessenger::Refresh() {
  if (Trace_Form != nullptr) platform::Repaint("Trace_Memo");
}

void TMessenger::SetTraceFolder(std::string folder) {
  fTraceFolder = std::move(folder);
  fSavedForm = nullptr;
}

std::string TMessenger::TraceFileName() const {
  return fTraceFolder.empty() ? std::string("./trace.txt") : platform::JoinPath(fTraceFolder, "trace.txt");
}

void TMessenger::Save() {
  if (Trace_Form == nullptr) return;
  const platform::TTextView& memo = Trace_Form->Trace_Memo;
  const std::string path = TraceFileName();
  // Counts lines since the memo's start, dropped ones included, so it keeps growing while old
  // lines are dropped.
  const std::uint64_t end = memo.DroppedCount() + memo.LineCount();
  // The serial catches a new window at an old address, and the file size is asked for only when
  // all else matches.
  const bool onlyGrown = fSavedForm == Trace_Form && fSavedFormSerial == gTraceFormSerial &&
                         fSavedRewriteCount == memo.RewriteCount() && fSavedEnd <= end &&
                         fSavedPath == path && Files().FileSize(path) == fSavedBytes;
  bool ok;
  std::uint64_t bytes;
  if (onlyGrown) {
    // Lines dropped from the memo before they were saved are lost to the file too.
    const std::uint64_t from = fSavedEnd > memo.DroppedCount() ? fSavedEnd - memo.DroppedCount() : 0;
    // Example: 100 lines dropped, 50 present and fSavedEnd 120 give from = 20, so the last 30
    // lines are written.
    std::string added = memo.TextFrom(static_cast<std::size_t>(from));
    if (added.empty()) {
      ok = true;
      bytes = fSavedBytes;
    } else if (fSavedBytes > 0 && fSavedBytes + added.size() > CONST_MAX_TRACE_FILE_BYTES) {
      // If the rename fails, nothing is written and ok is false. After success the new file holds
      // only the added lines.
      ok = Files().RenameFile(path, path + ".1") && Files().ReplaceFileQuickly(path, added);
      bytes = added.size();
    } else {
      ok = Files().AppendToFile(path, added).IsOk();
      bytes = fSavedBytes + added.size();
    }
  } else {
    std::string whole = memo.Text();
    ok = Files().ReplaceFileQuickly(path, whole).IsOk();
    bytes = whole.size();
  }
  // After a failed write the file is in an unknown state: the next save rewrites it whole.
  fSavedForm = ok ? Trace_Form : nullptr;
  // These are stored even after a failure, which does no harm: the null fSavedForm alone rules out
  // appending.
  fSavedFormSerial = gTraceFormSerial;
  fSavedRewriteCount = memo.RewriteCount();
  fSavedEnd = end;
  fSavedBytes = bytes;
  fSavedPath = path;
}
