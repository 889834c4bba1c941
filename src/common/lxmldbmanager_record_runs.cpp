// A save of an index where only a few records changed since the last one, made from the last save's
// runs instead of the tree. Walking the tree to find the records in order waits on memory at every
// record (tens of thousands of them, scattered over the tree's pages); the runs lie end to end in one
// array, and the records changed, removed or added since are known.
#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "common/lxmldbmanager_unit.h"

namespace {

using TNode = pugi::xml_node_struct*;
constexpr std::size_t kRecordDepth = 2;  // root, container, record

// A one-word sieve over the few records touched since the last save: most records are ruled out by
// one bit test, without a hash lookup.
class TTouchedSieve {
 public:
  explicit TTouchedSieve(const std::unordered_set<TNode>& touched) {
    for (TNode node : touched) fBits |= Bit(node);
  }
  bool MayHold(TNode node) const { return (fBits & Bit(node)) != 0; }

 private:
  static std::uint64_t Bit(TNode node) {
    return std::uint64_t{1} << ((reinterpret_cast<std::uintptr_t>(node) >> 6) & 63);
  }
  std::uint64_t fBits = 0;
};

}  // namespace

void TXMLDBManager::NoteAddedRecord(pugi::xml_node Container, pugi::xml_node Record) {
  if (fRemovedRecords.count(Record.internal_object()) != 0) fRecordsTangled = true;
  fAddedRecords.emplace_back(Container.internal_object(), Record.internal_object());
}

void TXMLDBManager::NoteRemovedRecord(pugi::xml_node Record) {
  TNode node = Record.internal_object();
  if (std::any_of(fAddedRecords.begin(), fAddedRecords.end(),
                  [node](const auto& added) { return added.second == node; }))
    fRecordsTangled = true;
  fRemovedRecords.insert(node);
}

std::optional<std::vector<TXMLDBManager::TPendingRun>> TXMLDBManager::RunsFromLastSave(
    std::string& text) const {
  if (!fRecordTextCacheEnabled || fWrittenTextStale || fRecordsTangled || fWrittenRuns.empty())
    return std::nullopt;
  std::unordered_map<TNode, std::vector<TNode>> added;  // container -> records added at its end, in order
  std::unordered_set<TNode> addedSet;
  for (const auto& [container, record] : fAddedRecords) {
    added[container].push_back(record);
    addedSet.insert(record);
  }
  // The records changed in place, each to be met once among the runs.
  std::size_t changedInPlace = 0;
  for (TNode node : fTouchedRecords)
    if (fRemovedRecords.count(node) == 0 && addedSet.count(node) == 0) ++changedInPlace;

  const TTouchedSieve sieve(fTouchedRecords);
  std::vector<TPendingRun> runs;
  runs.reserve(fWrittenRuns.size() + fAddedRecords.size());
  const auto write = [&](TNode record, TNode container) {
    const std::size_t offset = text.size();
    AppendSubtree(text, pugi::xml_node(record), kRecordDepth, nullptr);
    runs.push_back({record, container, nullptr, offset, text.size() - offset});
  };
  std::size_t changedMet = 0, removedMet = 0, addedWritten = 0, recordsInContainer = 0;
  for (std::size_t i = 0; i < fWrittenRuns.size(); ++i) {
    const TTextRun& run = fWrittenRuns[i];
    if (run.fNode == nullptr) {
      runs.push_back({nullptr, nullptr, run.fData, 0, run.fLength});
      continue;
    }
    if (!sieve.MayHold(run.fNode) || fTouchedRecords.count(run.fNode) == 0) {
      runs.push_back({run.fNode, run.fContainer, run.fData, 0, run.fLength});
      ++recordsInContainer;
    } else if (fRemovedRecords.count(run.fNode) != 0) {
      ++removedMet;
    } else {
      write(run.fNode, run.fContainer);
      ++changedMet;
      ++recordsInContainer;
    }
    // The end of the container's records: those added since go after them.
    const bool lastOfContainer =
        i + 1 == fWrittenRuns.size() || fWrittenRuns[i + 1].fContainer != run.fContainer;
    if (!lastOfContainer) continue;
    if (auto it = added.find(run.fContainer); it != added.end()) {
      for (TNode record : it->second) write(record, run.fContainer);
      recordsInContainer += it->second.size();
      addedWritten += it->second.size();
    }
    if (recordsInContainer == 0) return std::nullopt;  // an emptied container is written as an empty tag
    recordsInContainer = 0;
  }
  // Anything changed outside the records the last save wrote one by one needs the walk.
  if (changedMet != changedInPlace || removedMet != fRemovedRecords.size() ||
      addedWritten != fAddedRecords.size())
    return std::nullopt;
  return runs;
}
