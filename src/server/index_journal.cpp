/*
 * Encodes the changes of the indexes as checksummed frames and reads them back at a start. Reading
 * has two layers: Frames cuts the text into payloads by length and CRC, then TPayloadReader parses
 * each payload, and the first one that does not read ends the journal. RecoverIndexJournal works
 * on the files: it finishes the renames a marker names, then makes the journal match.
 * ReplayIndexJournal works on opened stores instead and works out, for each index, which records
 * its file lacks. Both compare sequence numbers, which must rise strictly from the base through
 * the records.
 */
#include "server/index_journal.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>

#include "platform/file_store.h"
#include "platform/file_transaction.h"
#include "platform/files.h"
#include "platform/spare_files.h"

namespace {

constexpr std::size_t kFrameHeader = 8;  // length, then CRC-32, each 4 bytes, lowest byte first
// A record longer than this is no record of ours (a damaged length): the journal is read up to it.
constexpr std::uint32_t kMaxRecordBytes = 256u * 1024 * 1024;
// The first byte of a payload tells its kind. A base counts only as the first frame of a journal,
// and a checkpoint payload is accepted only in the marker, so a marker's frame found in a journal
// ends the reading there.
constexpr char kBase = 'B';
constexpr char kRequest = 'R';
constexpr char kCheckpoint = 'C';

std::uint32_t Crc(std::string_view aBytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most 4 GB at once; a record is far smaller.
  crc = crc32(crc, reinterpret_cast<const Bytef*>(aBytes.data()), static_cast<uInt>(aBytes.size()));
  return static_cast<std::uint32_t>(crc);
}

// Shifts rather than copies memory, so the bytes do not depend on the machine's byte order: 300
// (0x12C) is written 2C 01 00 00.
void AppendWord(std::string& out, std::uint32_t aWord) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((aWord >> (8 * i)) & 0xFF);
}

// The caller makes sure that four bytes follow anOffset. Each goes through unsigned char first: a
// plain char of 0x80 or more may be negative, and its sign bits would spill over the higher bytes
// of the word.
std::uint32_t WordAt(std::string_view aText, std::size_t anOffset) {
  std::uint32_t word = 0;
  for (int i = 0; i < 4; ++i)
    word |=
        static_cast<std::uint32_t>(static_cast<unsigned char>(aText[anOffset + static_cast<std::size_t>(i)]))
        << (8 * i);
  return word;
}

// The CRC covers the payload and not the length. A damaged length is still noticed in nearly all
// cases, because the CRC is then computed over a different run of bytes.
std::string Framed(const std::string& aPayload) {
  std::string frame;
  frame.reserve(kFrameHeader + aPayload.size());
  AppendWord(frame, static_cast<std::uint32_t>(aPayload.size()));
  AppendWord(frame, Crc(aPayload));
  frame += aPayload;
  return frame;
}

// The length in front lets a path hold any byte, ':' and line ends included, without escaping:
// "a.xml" becomes "5:a.xml".
void AppendText(std::string& out, std::string_view aText) {
  out += std::to_string(aText.size());
  out += ':';
  out += aText;
}

// Reads the payload of a record, from its first byte after the kind; every read moves on.
class TPayloadReader {
 public:
  explicit TPayloadReader(std::string_view aPayload) : fText(aPayload) {}
  bool AtEnd() const { return fPos == fText.size(); }
  // Reads the digits up to aEnd and moves past it. No digits, a sign, any other character or a
  // value beyond 64 bits gives nothing, and the position then stays where it was.
  std::optional<std::uint64_t> Number(char aEnd) {
    const std::size_t end = fText.find(aEnd, fPos);
    if (end == std::string_view::npos || end == fPos) return std::nullopt;
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(fText.data() + fPos, fText.data() + end, value);
    if (ec != std::errc() || ptr != fText.data() + end) return std::nullopt;
    fPos = end + 1;
    return value;
  }
  std::optional<char> Byte() {
    if (fPos >= fText.size()) return std::nullopt;
    return fText[fPos++];
  }
  std::optional<std::string> Text() {
    const std::optional<std::uint64_t> length = Number(':');
    // Number leaves fPos at most at the end of the text, so the subtraction cannot wrap. The
    // length is checked before it is used, so a false one is refused rather than silently
    // shortened by substr.
    if (!length || *length > fText.size() - fPos) return std::nullopt;
    std::string text(fText.substr(fPos, static_cast<std::size_t>(*length)));
    fPos += static_cast<std::size_t>(*length);
    return text;
  }
  // For a number with no end mark, as in the base record: the digits must fill all that remains,
  // so "41" reads as 41 and "41x" as nothing.
  std::optional<std::uint64_t> NumberToEnd() {
    std::uint64_t value = 0;
    if (AtEnd()) return std::nullopt;
    const auto [ptr, ec] = std::from_chars(fText.data() + fPos, fText.data() + fText.size(), value);
    if (ec != std::errc() || ptr != fText.data() + fText.size()) return std::nullopt;
    fPos = fText.size();
    return value;
  }

 private:
  std::string_view fText;
  std::size_t fPos = 0;
};

std::optional<TIndexJournalRecord> ReadRequestRecord(std::string_view aPayload) {
  TPayloadReader reader(aPayload);
  TIndexJournalRecord record;
  // For the payload "R7\n0P5:a.xml" the text here starts at the 7: the sequence is 7, then index
  // 0, a Put, and the path "a.xml".
  const std::optional<std::uint64_t> sequence = reader.Number('\n');
  if (!sequence) return std::nullopt;
  record.fSequence = *sequence;
  while (!reader.AtEnd()) {
    const std::optional<char> index = reader.Byte();
    const std::optional<char> kind = reader.Byte();
    // With three indexes the digit must be '0', '1' or '2'. The check also guards the array access
    // below, which does not test its subscript. One bad change refuses the whole record, so no
    // request is replayed in part.
    if (!index || !kind || *index < '0' || *index >= static_cast<char>('0' + CONST_INDEX_COUNT) ||
        (*kind != 'P' && *kind != 'D'))
      return std::nullopt;
    std::optional<std::string> path = reader.Text();
    if (!path) return std::nullopt;
    record.fChanges[static_cast<std::size_t>(*index - '0')].push_back({*kind == 'D', std::move(*path)});
  }
  return record;
}

// The payloads of the whole frames at the start of aText, and the bytes they fill.
std::vector<std::string_view> Frames(std::string_view aText, std::size_t& aRead) {
  std::vector<std::string_view> frames;
  aRead = 0;
  while (aText.size() - aRead >= kFrameHeader) {
    const std::uint32_t length = WordAt(aText, aRead);
    const std::uint32_t crc = WordAt(aText, aRead + 4);
    // The length is compared with what is left after the header, which the loop condition keeps
    // from going below zero. A frame cut short stops here, before its payload is read.
    if (length > kMaxRecordBytes || length > aText.size() - aRead - kFrameHeader) break;
    const std::string_view payload = aText.substr(aRead + kFrameHeader, length);
    // The CRC-32 of no bytes is 0, so eight zero bytes would otherwise pass as a whole empty frame
    // and a tail of zeros as many of them. Refusing empty payloads also lets the callers read
    // payload[0] without a test.
    if (payload.empty() || Crc(payload) != crc) break;
    frames.push_back(payload);
    aRead += kFrameHeader + length;
  }
  return frames;
}

// A checkpoint's new file is a temporary or a spare (that of the index, or of a small file of its folder).
bool IsBesideAndOurs(const std::string& aNewFile, const std::string& anIndex) {
  if (platform::FolderOf(aNewFile) != platform::FolderOf(anIndex)) return false;
  // Without a '/', find_last_of gives npos, and adding 1 wraps to 0, so the whole name is taken.
  const std::string name = aNewFile.substr(aNewFile.find_last_of('/') + 1);
  return platform::IsTemporaryFileName(name) || platform::IsSpareFileName(name);
}

}  // namespace

std::string EncodeIndexRecord(const TIndexJournalRecord& aRecord) {
  std::string payload(1, kRequest);
  payload += std::to_string(aRecord.fSequence);
  payload += '\n';
  // Changes are grouped by index and keep their order within each one, which replay depends on: a
  // Put then a Delete of one path does not end like the reverse. The order between two indexes is
  // not recorded.
  for (std::size_t k = 0; k < CONST_INDEX_COUNT; ++k) {
    for (const TXMLDBManager::TChange& change : aRecord.fChanges[k]) {
      payload += static_cast<char>('0' + k);
      payload += change.fDelete ? 'D' : 'P';
      AppendText(payload, change.fPath);
    }
  }
  return Framed(payload);
}

std::string EncodeIndexJournalBase(std::uint64_t aBase) {
  return Framed(std::string(1, kBase) + std::to_string(aBase));
}

std::string EncodeCheckpointMarker(std::uint64_t aSequence,
                                   const std::vector<std::pair<std::string, std::string>>& aRenames) {
  std::string payload(1, kCheckpoint);
  payload += std::to_string(aSequence);
  payload += '\n';
  for (const auto& [newFile, index] : aRenames) {
    AppendText(payload, newFile);
    AppendText(payload, index);
  }
  return Framed(payload);
}

TIndexJournalText ReadIndexJournal(std::string_view aText) {
  TIndexJournalText journal;
  std::size_t read = 0;
  const std::vector<std::string_view> frames = Frames(aText, read);
  std::size_t accepted = 0;
  std::uint64_t last = 0;
  // A whole frame may still be refused here for its content, so accepted is counted apart from the
  // bytes Frames read. A base "B41" (8 + 3 bytes) followed by "R42\n0P5:a.xml" (8 + 13) gives
  // fReadBytes 32.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::string_view payload = frames[i];
    if (i == 0 && payload[0] == kBase) {
      std::optional<std::uint64_t> base = TPayloadReader(payload.substr(1)).NumberToEnd();
      if (!base) break;
      journal.fBase = last = *base;
      journal.fHasBase = true;
    } else {
      std::optional<TIndexJournalRecord> record =
          payload[0] == kRequest ? ReadRequestRecord(payload.substr(1)) : std::nullopt;
      // The records follow one another: one that does not is read as the end of the journal.
      if (!record || record->fSequence <= last) break;
      last = record->fSequence;
      journal.fRecords.push_back(std::move(*record));
    }
    accepted += kFrameHeader + payload.size();
  }
  journal.fReadBytes = accepted;
  return journal;
}

std::optional<TCheckpointMarker> ReadCheckpointMarker(std::string_view aText) {
  std::size_t read = 0;
  const std::vector<std::string_view> frames = Frames(aText, read);
  // An empty marker file has no frame and reads as no marker, which is the state
  // RecoverIndexJournal creates. Two whole frames are refused as well.
  if (frames.size() != 1 || frames[0][0] != kCheckpoint) return std::nullopt;
  TPayloadReader reader(frames[0].substr(1));
  TCheckpointMarker marker;
  const std::optional<std::uint64_t> sequence = reader.Number('\n');
  if (!sequence) return std::nullopt;
  marker.fSequence = *sequence;
  while (!reader.AtEnd()) {
    std::optional<std::string> newFile = reader.Text();
    std::optional<std::string> index = newFile ? reader.Text() : std::nullopt;
    if (!index) return std::nullopt;
    marker.fRenames.emplace_back(std::move(*newFile), std::move(*index));
  }
  return marker;
}

bool TIndexJournalRecovery::Changes(std::size_t anIndex) const {
  return std::any_of(fRecords.begin(), fRecords.end(),
                     [anIndex](const TIndexJournalRecord& r) { return !r.fChanges[anIndex].empty(); });
}

void ReplayIndexJournal(platform::TFileSystem& aFs, const std::string& aJournalPath,
                        const std::string& aMarkerPath,
                        const std::array<std::string, CONST_INDEX_COUNT>& aIndexPaths,
                        const std::array<TXMLDBManager*, CONST_INDEX_COUNT>& aStores) {
  // A journal that cannot be read counts as empty: its base is 0 and nothing is replayed, but the
  // stores are still set as journaled.
  const TIndexJournalText journal = ReadIndexJournal(aFs.ReadWholeFile(aJournalPath).value_or(""));
  const std::optional<TCheckpointMarker> marker =
      ReadCheckpointMarker(aFs.ReadWholeFile(aMarkerPath).value_or(""));
  for (std::size_t k = 0; k < CONST_INDEX_COUNT; ++k) {
    // An index that an unfinished checkpoint did not write, or did rename, holds its changes up to it.
    std::uint64_t base = journal.fBase;
    // With a journal base of 40 and a marker at 45, an index whose new file is still there has not
    // been renamed and needs records 41 onwards. One whose new file is gone, or that the marker
    // does not name, already holds them up to 45 and starts at 46.
    if (marker && marker->fSequence > base) {
      const auto renamed = std::find_if(marker->fRenames.begin(), marker->fRenames.end(),
                                        [&](const auto& rename) { return rename.second == aIndexPaths[k]; });
      if (renamed == marker->fRenames.end() || !aFs.FileExists(renamed->first)) base = marker->fSequence;
    }
    aStores[k]->SetJournaled(true);
    for (const TIndexJournalRecord& record : journal.fRecords)
      if (record.fSequence > base) aStores[k]->Replay(record.fChanges[k]);
  }
}

TIndexJournalRecovery RecoverIndexJournal(platform::TFiles& aFiles, const std::string& aJournalPath,
                                          const std::string& aMarkerPath,
                                          const std::array<std::string, CONST_INDEX_COUNT>& aIndexPaths) {
  TIndexJournalRecovery recovery;
  const std::optional<std::string> text = aFiles.ReadWholeFile(aJournalPath);
  TIndexJournalText journal = ReadIndexJournal(text.value_or(""));
  recovery.fBase = journal.fBase;
  if (text && journal.fReadBytes < text->size())
    recovery.fNotes.push_back("journal des index : " + std::to_string(text->size() - journal.fReadBytes) +
                              " octets en fin de " + aJournalPath +
                              " ne forment pas un enregistrement entier (ecriture interrompue) : ignores");
  const std::optional<std::string> markerText = aFiles.ReadWholeFile(aMarkerPath);
  const std::optional<TCheckpointMarker> marker = ReadCheckpointMarker(markerText.value_or(""));
  // A marker at or below the base belongs to a checkpoint the journal already takes into account,
  // so its renames are not looked at.
  if (marker && marker->fSequence > journal.fBase) {
    // The new files were whole and flushed before the marker was written: the checkpoint is completed.
    for (const auto& [newFile, index] : marker->fRenames) {
      const bool known = std::find(aIndexPaths.begin(), aIndexPaths.end(), index) != aIndexPaths.end();
      if (!known || !IsBesideAndOurs(newFile, index)) {
        recovery.fFailures.push_back(aMarkerPath + " nomme " + newFile + " et " + index +
                                     ", qui ne sont pas des fichiers du serveur");
        // This return, like the one after a failed rename, comes before the journal is rewritten:
        // its records stay on disk, and the caller learns of it through fFailures.
        return recovery;
      }
      // A missing new file was renamed before the interruption. Skipping it lets a start that was
      // itself interrupted be repeated.
      if (!aFiles.FileExists(newFile)) continue;
      if (!aFiles.RenameFile(newFile, index)) {
        recovery.fFailures.push_back("impossible de renommer " + newFile + " en " + index);
        return recovery;
      }
      recovery.fNotes.push_back("index " + index + " mis a jour depuis " + newFile +
                                " (ecriture des index interrompue)");
    }
    // Reached once no rename is left to do. From a base of 40 with records 41 to 45 and a marker
    // at 43, records 44 and 45 remain to be replayed.
    recovery.fBase = marker->fSequence;
  }
  for (TIndexJournalRecord& record : journal.fRecords)
    if (record.fSequence > recovery.fBase) recovery.fRecords.push_back(std::move(record));
  // The journal is left alone when it already says exactly this: a base, no stray tail and no
  // record dropped. The records moved out above still count in journal.fRecords, so comparing the
  // sizes is valid.
  const bool exact = text && journal.fHasBase && journal.fBase == recovery.fBase &&
                     journal.fReadBytes == text->size() &&
                     recovery.fRecords.size() == journal.fRecords.size();
  if (!exact) {
    std::string rewritten = EncodeIndexJournalBase(recovery.fBase);
    for (const TIndexJournalRecord& record : recovery.fRecords) rewritten += EncodeIndexRecord(record);
    if (!aFiles.ReplaceFileDurably(aJournalPath, rewritten))
      recovery.fFailures.push_back("impossible d'ecrire " + aJournalPath);
  }
  // An existing marker is not emptied. Once the journal is rewritten with the marker's sequence as
  // its base, the next start no longer finds the marker past the base and passes over it.
  if (!markerText && !(aFiles.ReplaceFileDurably(aMarkerPath, "")))
    recovery.fFailures.push_back("impossible d'ecrire " + aMarkerPath);
  return recovery;
}
