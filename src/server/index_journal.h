#pragma once
// The redo journal of the three XML indexes (./Data/Index.journal): what the requests changed in the
// indexes since their files were last written whole. Each record carries its length and a CRC-32 of
// its content; a record cut by a crash (the tail of the file) reads as nothing. The file begins with a
// base record naming the last change its indexes hold; each request that changed an index appends the
// record of its changes (a sequence number, then the Put and Delete calls of each index, in order).
//
// A checkpoint writes the indexes whole off the event loop: their new files are written and flushed,
// then the checkpoint marker (./Data/Index.checkpoint, one record of the same kind) names the change
// they hold and the new files, then the new files are renamed over the indexes. Once the folder is
// flushed the journal is rewritten with the records after that change. A start that finds a marker
// naming a change past the journal's base completes the renames (the new files that are still there),
// then drops the records the indexes now hold.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/lxmldbmanager_unit.h"

namespace platform {
class TFileSystem;
class TFiles;
}  // namespace platform

// The indexes in the order the journal numbers them: invoices, quotes, credit notes.
inline constexpr std::size_t CONST_INDEX_COUNT = 3;

struct TIndexJournalRecord {
  std::uint64_t fSequence = 0;
  std::array<std::vector<TXMLDBManager::TChange>, CONST_INDEX_COUNT> fChanges;
  bool operator==(const TIndexJournalRecord&) const = default;
};

// The framed bytes of a record, of the base record, and of a checkpoint marker naming its change and
// the new file of each index it writes (new file, index).
std::string EncodeIndexRecord(const TIndexJournalRecord& aRecord);
std::string EncodeIndexJournalBase(std::uint64_t aBase);
std::string EncodeCheckpointMarker(std::uint64_t aSequence,
                                   const std::vector<std::pair<std::string, std::string>>& aRenames);

// What a journal's bytes hold: its base (0 when it has none), its whole records in order, and how many
// bytes of the text they fill (the rest is a record cut short, or something that is no record).
struct TIndexJournalText {
  std::uint64_t fBase = 0;
  bool fHasBase = false;
  std::vector<TIndexJournalRecord> fRecords;
  std::size_t fReadBytes = 0;
};
TIndexJournalText ReadIndexJournal(std::string_view aText);

struct TCheckpointMarker {
  std::uint64_t fSequence = 0;
  std::vector<std::pair<std::string, std::string>> fRenames;
};
// The marker's content; nothing when it is not a whole marker.
std::optional<TCheckpointMarker> ReadCheckpointMarker(std::string_view aText);

// What a start finds: the change the indexes hold once an unfinished checkpoint is completed, the
// records to replay after it, and lines for the operator.
struct TIndexJournalRecovery {
  std::uint64_t fBase = 0;
  std::vector<TIndexJournalRecord> fRecords;
  std::vector<std::string> fNotes;
  std::vector<std::string> fFailures;
  // Whether the records change the index of that number.
  bool Changes(std::size_t anIndex) const;
};
// Makes again in aStores, opened from aIndexPaths, the changes of the journal that their files do not
// hold, writing nothing (a reader of the folder of a server stopped or running); the stores then never
// save themselves. The journal and the marker are read through aFs.
void ReplayIndexJournal(platform::TFileSystem& aFs, const std::string& aJournalPath,
                        const std::string& aMarkerPath,
                        const std::array<std::string, CONST_INDEX_COUNT>& aIndexPaths,
                        const std::array<TXMLDBManager*, CONST_INDEX_COUNT>& aStores);
// Completes an unfinished checkpoint (renames of aIndexPaths only, from new files beside them), then
// rewrites the journal with exactly its base and the records to replay (created when missing), and
// creates the marker when missing. Before the removal of the temporary files of interrupted saves.
TIndexJournalRecovery RecoverIndexJournal(platform::TFiles& aFiles, const std::string& aJournalPath,
                                          const std::string& aMarkerPath,
                                          const std::array<std::string, CONST_INDEX_COUNT>& aIndexPaths);
