#include "server/recall/recall_index.h"

#include <charconv>

#include "platform/file_store.h"
#include "platform/text_file.h"
#include "server/exports/delivery_notes.h"
#include "server/recall/product_codes.h"

namespace {

constexpr std::string_view kFileExtension = ".db";

// Field aNumber (1-based) of a ';' line; empty past its last field.
std::string_view Field(std::string_view aLine, int aNumber) {
  for (int i = 1; i < aNumber; ++i) {
    const std::size_t at = aLine.find(';');
    if (at == std::string_view::npos) return {};
    aLine.remove_prefix(at + 1);
  }
  return aLine.substr(0, aLine.find(';'));
}

std::int32_t WholeNumber(std::string_view aText) {
  while (!aText.empty() && aText.front() == ' ') aText.remove_prefix(1);
  while (!aText.empty() && aText.back() == ' ') aText.remove_suffix(1);
  if (!aText.empty() && aText.front() == '+') aText.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(aText.data(), aText.data() + aText.size(), value);
  return error == std::errc() && end == aText.data() + aText.size() ? value : 0;
}

// The data lines of a table file: every line but the first (the header).
std::vector<std::string> DataLines(const std::string& aText) {
  std::vector<std::string> lines = platform::SplitLines(aText);
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

}  // namespace

TTextPool::TId TTextPool::Intern(std::string_view aText) {
  if (auto it = fIds.find(aText); it != fIds.end()) return it->second;
  const TId id = static_cast<TId>(fTexts.size());
  fTexts.emplace_back(aText);
  fIds.emplace(fTexts.back(), id);
  return id;
}

std::optional<TTextPool::TId> TTextPool::Find(std::string_view aText) const {
  if (auto it = fIds.find(aText); it != fIds.end()) return it->second;
  return std::nullopt;
}

std::string LotKey(std::string_view aLot) {
  std::string key(TrimmedValue(aLot));
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

void TRecallIndex::SetInvoice(const std::string& aFactNum, const std::optional<std::string>& aLineFile) {
  if (auto it = fInvoices.find(aFactNum); it != fInvoices.end()) {
    fInvoiceLines -= it->second.size();
    fInvoices.erase(it);
  }
  if (!aLineFile) return;
  std::vector<TRecallInvoiceLine>& lines = fInvoices[aFactNum];
  for (const std::string& line : DataLines(*aLineFile)) {
    const std::string_view code = Field(line, 1);
    lines.push_back({fTexts.Intern(code), fTexts.Intern(ProductKey(code)), fTexts.Intern(Field(line, 2)),
                     WholeNumber(Field(line, 3))});
  }
  lines.shrink_to_fit();
  fInvoiceLines += lines.size();
}

void TRecallIndex::SetNote(const std::string& aNoteName, const std::optional<std::string>& aNoteFile) {
  if (auto it = fNotes.find(aNoteName); it != fNotes.end()) {
    fLotLines -= it->second.size();
    fNotes.erase(it);
  }
  if (!aNoteFile) return;
  std::vector<TRecallLotLine>& lines = fNotes[aNoteName];
  for (const std::string& line : DataLines(*aNoteFile)) {
    const std::string_view code = Field(line, 1);
    const std::string_view lot = Field(line, 3);
    lines.push_back({fTexts.Intern(code), fTexts.Intern(ProductKey(code)), fTexts.Intern(Field(line, 2)),
                     fTexts.Intern(lot), fTexts.Intern(LotKey(lot)), fTexts.Intern(Field(line, 4))});
  }
  lines.shrink_to_fit();
  fLotLines += lines.size();
}

TRecallIndex BuildRecallIndex(const std::string& aFacturesFolder, const std::string& aNotesFolder,
                              const std::atomic<bool>& aStop) {
  platform::TFileSystem& fs = platform::RealFileSystem();
  TRecallIndex index;
  for (const std::string& name : fs.ListFileNames(aFacturesFolder)) {
    if (aStop.load(std::memory_order_relaxed)) return index;
    if (const std::string code = TableFileStem(name); !code.empty())
      index.SetInvoice(code, fs.ReadWholeFile(platform::JoinPath(aFacturesFolder, name)));
  }
  for (const std::string& name : fs.ListFileNames(aNotesFolder)) {
    if (aStop.load(std::memory_order_relaxed)) return index;
    if (const std::string note = TableFileStem(name); !note.empty())
      index.SetNote(note, fs.ReadWholeFile(platform::JoinPath(aNotesFolder, name)));
  }
  return index;
}

std::string TableFileStem(std::string_view aFileName) {
  if (aFileName.size() <= kFileExtension.size() ||
      aFileName.substr(aFileName.size() - kFileExtension.size()) != kFileExtension)
    return {};
  return std::string(aFileName.substr(0, aFileName.size() - kFileExtension.size()));
}

std::string FactureOfNote(std::string_view aNoteName) {
  return "FA" + std::string(aNoteName.size() > 2 ? aNoteName.substr(2) : std::string_view());
}

std::string NoteOfFacture(std::string_view aFactNum) {
  return TableFileStem(BonDeLivraisonFileName(std::string(aFactNum)));
}
