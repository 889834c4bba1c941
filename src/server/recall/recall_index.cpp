/*
 * Builds and updates an in-memory index of invoice lines and delivery note lots, read from their
 * ';' table files. BuildRecallIndex goes through both folders and hands each file to SetInvoice or
 * SetNote, which replace what was held under that name. Texts are stored once in a pool and lines
 * hold their numbers, so equal texts compare as equal numbers. KeyOf and LotKey add the normalised
 * product code and lot that let differently written lines meet.
 */
#include "server/recall/recall_index.h"

#include <charconv>

#include "platform/file_store.h"
#include "server/exports/delivery_notes.h"
#include "server/recall/product_codes.h"

namespace {

constexpr std::string_view kFileExtension = ".db";

// Field aNumber (1-based) of a ';' line; empty past its last field.
std::string_view Field(std::string_view aLine, int aNumber) {
  // Each turn cuts off one field with its ';'. For "A;B;C" and number 2, "B;C" is left and the cut
  // at the next ';' gives "B"; the last field runs to the end of the line.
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
  // from_chars does not accept a leading plus sign, so it is removed here.
  if (!aText.empty() && aText.front() == '+') aText.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(aText.data(), aText.data() + aText.size(), value);
  // The whole text must be a number that fits 32 bits: "12,5", an empty text or an overflow counts
  // as 0.
  return error == std::errc() && end == aText.data() + aText.size() ? value : 0;
}

// Calls aLine with each data line of a table file: every line but the first (the header), cut at CR,
// LF or CR LF.
template <class TLine>
void ForEachDataLine(std::string_view aText, TLine&& aLine) {
  bool header = true;
  std::size_t start = 0;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const char c = aText[i];
    if (c != '\r' && c != '\n') continue;
    if (!header) aLine(aText.substr(start, i - start));
    header = false;
    // Steps over the LF of a CR LF pair, which would otherwise be passed on as an extra empty
    // line.
    if (c == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A last line without a line end still counts, unless it is the header alone.
  if (start < aText.size() && !header) aLine(aText.substr(start));
}

}  // namespace

TTextPool::TId TTextPool::Intern(std::string_view aText) {
  if (auto it = fIds.find(aText); it != fIds.end()) return it->second;
  // The number is the text's place in fTexts, given in order of first sight. Removing an invoice
  // or a note leaves its texts in the pool, so numbers held elsewhere stay valid.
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

TTextPool::TId TRecallIndex::KeyOf(TTextPool::TId aCode, std::string_view aCodeText) {
  // All bits set marks a code whose key has not been worked out; 0 would not do, being the number
  // of the first text. ProductKey thus runs once per distinct code and not once per line.
  constexpr TTextPool::TId kNotYet = ~TTextPool::TId{0};
  if (aCode >= fKeyOfCode.size()) fKeyOfCode.resize(aCode + 1, kNotYet);
  if (fKeyOfCode[aCode] == kNotYet) fKeyOfCode[aCode] = fTexts.Intern(ProductKey(aCodeText));
  return fKeyOfCode[aCode];
}

std::uint32_t TRecallIndex::ProductOf(std::string_view aCode, std::string_view aDesignation) {
  // The texts are interned in the order of the line's fields, the key after the code: the queries
  // order what ties by the texts' numbers.
  const TTextPool::TId code = fTexts.Intern(aCode);
  const TTextPool::TId key = KeyOf(code, aCode);
  const TTextPool::TId designation = fTexts.Intern(aDesignation);
  // Code number in the high 32 bits, designation number in the low 32, so two different pairs
  // cannot share an entry.
  const std::uint64_t both = (std::uint64_t{code} << 32) | designation;
  if (auto it = fProductIds.find(both); it != fProductIds.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(fProducts.size());
  fProducts.push_back({code, key, designation});
  fProductIds.emplace(both, id);
  return id;
}

void TRecallIndex::SetInvoice(const std::string& aFactNum, const std::optional<std::string_view>& aLineFile) {
  if (auto it = fInvoices.find(aFactNum); it != fInvoices.end()) {
    // The old line count is taken off before the entry goes, which keeps fInvoiceLines the sum
    // over the invoices held even when one is set again.
    fInvoiceLines -= it->second.size();
    fInvoices.erase(it);
  }
  // No file means the invoice is simply gone; a file with only its header still leaves an entry
  // with no lines.
  if (!aLineFile) return;
  fReadInvoiceLines.clear();
  ForEachDataLine(*aLineFile, [this](std::string_view aLine) {
    fReadInvoiceLines.push_back({ProductOf(Field(aLine, 1), Field(aLine, 2)), WholeNumber(Field(aLine, 3))});
  });
  // Copied, not moved, so the reading buffer keeps its capacity for the next file.
  fInvoices[aFactNum].assign(fReadInvoiceLines.begin(), fReadInvoiceLines.end());
  fInvoiceLines += fReadInvoiceLines.size();
}

void TRecallIndex::SetNote(const std::string& aNoteName, const std::optional<std::string_view>& aNoteFile) {
  if (auto it = fNotes.find(aNoteName); it != fNotes.end()) {
    fLotLines -= it->second.size();
    fNotes.erase(it);
  }
  if (!aNoteFile) return;
  fReadLotLines.clear();
  ForEachDataLine(*aNoteFile, [this](std::string_view aLine) {
    const std::string_view codeText = Field(aLine, 1);
    const std::string_view lot = Field(aLine, 3);
    const TTextPool::TId code = fTexts.Intern(codeText);
    const TTextPool::TId key = KeyOf(code, codeText);
    // A braced list is evaluated from left to right, so new texts are numbered as designation,
    // lot, lot key, then expiry. Plain function arguments would not promise that order.
    fReadLotLines.push_back({code, key, fTexts.Intern(Field(aLine, 2)), fTexts.Intern(lot),
                             fTexts.Intern(LotKey(lot)), fTexts.Intern(Field(aLine, 4))});
  });
  fNotes[aNoteName].assign(fReadLotLines.begin(), fReadLotLines.end());
  fLotLines += fReadLotLines.size();
}

TRecallIndex BuildRecallIndex(const std::string& aFacturesFolder, const std::string& aNotesFolder,
                              const std::atomic<bool>& aStop) {
  platform::TFileSystem& fs = platform::RealFileSystem();
  TRecallIndex index;
  // One buffer for every file: the files are read one after the other.
  std::string text;
  // The view returned points into the shared buffer and lasts until the next read. That is enough
  // because SetInvoice and SetNote put the texts they keep in the pool before returning.
  const auto read = [&fs, &text](const std::string& aPath) -> std::optional<std::string_view> {
    if (!fs.ReadFile(aPath, text)) return std::nullopt;
    return text;
  };
  for (const std::string& name : fs.ListFileNames(aFacturesFolder)) {
    // On a stop the index comes back partly filled with nothing to mark it, so the caller has to
    // look at aStop before using it.
    if (aStop.load(std::memory_order_relaxed)) return index;
    if (const std::string code = TableFileStem(name); !code.empty())
      index.SetInvoice(code, read(platform::JoinPath(aFacturesFolder, name)));
  }
  for (const std::string& name : fs.ListFileNames(aNotesFolder)) {
    if (aStop.load(std::memory_order_relaxed)) return index;
    if (const std::string note = TableFileStem(name); !note.empty())
      index.SetNote(note, read(platform::JoinPath(aNotesFolder, name)));
  }
  return index;
}

std::string TableFileStem(std::string_view aFileName) {
  // A file named just ".db" gives the empty text too, which BuildRecallIndex takes as a file to
  // skip.
  if (aFileName.size() <= kFileExtension.size() ||
      aFileName.substr(aFileName.size() - kFileExtension.size()) != kFileExtension)
    return {};
  return std::string(aFileName.substr(0, aFileName.size() - kFileExtension.size()));
}

std::string FactureOfNote(std::string_view aNoteName) {
  // The first two characters are replaced whatever they are: "XX123" gives "FA123", and a name of
  // two characters or fewer gives "FA".
  return "FA" + std::string(aNoteName.size() > 2 ? aNoteName.substr(2) : std::string_view());
}

std::string NoteOfFacture(std::string_view aFactNum) {
  // Taken from the function that names the note files, so the two cannot drift apart.
  return TableFileStem(BonDeLivraisonFileName(std::string(aFactNum)));
}
