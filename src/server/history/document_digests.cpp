/*
 * Gives documents the digests that the history records. A document combines the hash of its index
 * text with that of its line file, and a delivery note has the hash of its file alone.
 * CurrentSubjects does this for the whole office: it lists the items on the calling thread, then
 * shares the reading and hashing among threads, each result going to the slot of its item.
 */
#include "server/history/document_digests.h"

#include <algorithm>
#include <thread>

#include "common/lxmldbmanager_unit.h"
#include "platform/file_store.h"
#include "server/document_files.h"
#include "server/history/sha256.h"

namespace {

constexpr std::size_t kMaxThreads = 4;
// Below twice this number a single thread does the work: 3999 items give 1 thread, 5000 give 2,
// and 8000 or more give 4 if the machine has as many.
constexpr std::size_t kItemsPerThread = 2000;

// Runs aWork(i) for every i below aCount, spread over a few threads.
void ForEachInParallel(platform::TFileSystem& aFs, std::size_t aCount,
                       const std::function<void(std::size_t)>& aWork) {
  // A test's file system is not made to be called from several threads.
  const bool realDisk = &aFs == &platform::RealFileSystem();
  // hardware_concurrency may return 0 when it cannot tell. The floor of 1 keeps the upper bound of
  // the clamp below from falling under its lower bound, which std::clamp does not allow.
  const std::size_t hardware = realDisk ? std::max<std::size_t>(1, std::thread::hardware_concurrency()) : 1;
  const std::size_t threads =
      std::clamp<std::size_t>(aCount / kItemsPerThread, 1, std::min(kMaxThreads, hardware));
  std::vector<std::thread> workers;
  for (std::size_t t = 1; t < threads; ++t)
    workers.emplace_back([&aWork, aCount, threads, t] {
      // Shares are interleaved, so no index is done twice: with 3 threads and 8 items, the calling
      // thread does 0, 3, 6, the others 1, 4, 7 and 2, 5.
      for (std::size_t i = t; i < aCount; i += threads) aWork(i);
    });
  for (std::size_t i = 0; i < aCount; i += threads) aWork(i);
  // The workers use aWork by reference, along with what it captures from the caller, so they must
  // end before this returns.
  for (std::thread& worker : workers) worker.join();
}

}  // namespace

// The order is a contract: CurrentSubjects pairs the store at position k with the kind at position
// k. The array is static, so pointers to its elements stay valid.
const std::array<THistoryDocumentKind, 3>& HistoryDocumentKinds() {
  static const std::array<THistoryDocumentKind, 3> kinds = {{
      {"facture", "factures", "facture", CONST_FACTURES_REP},
      {"devis", "devis", "devis", CONST_DEVIS_REP},
      {"avoir", "avoirs", "avoir", CONST_AVOIRS_REP},
  }};
  return kinds;
}

// An empty file is not an absent one: it gets the hash of zero bytes.
std::string ContentDigest(const std::optional<std::string>& aContent) {
  return aContent ? Sha256Hex(*aContent) : std::string(CONST_HISTORY_DELETED);
}

std::string RecordDigest(const TXMLDBManager& aStore, const THistoryDocumentKind& aKind,
                         const std::string& aCode) {
  const std::string text = aStore.RecordsText(aKind.fContainer, aKind.fRecord, aCode);
  return text.empty() ? std::string(CONST_HISTORY_DELETED) : Sha256Hex(text);
}

std::vector<std::string> DocumentDigests(const TXMLDBManager& aStore, const THistoryDocumentKind& aKind,
                                         const std::string& aCode, const TContentReader& aRead) {
  const std::optional<std::string> path = DocumentFilePath(aKind.fFolder, aCode);
  // The order is fixed, record then line file, and both are present even when one is "deleted". A
  // code that cannot name a file counts as having no line file.
  return {RecordDigest(aStore, aKind, aCode), ContentDigest(path ? aRead(*path) : std::nullopt)};
}

std::string DeliveryNotePath(const std::string& aName) {
  return std::string(CONST_BONSDELIVRAISON_REP) + aName + ".db";
}

std::vector<THistorySubject> CurrentSubjects(platform::TFileSystem& aFs, const THistoryStores& aStores) {
  struct TItem {
    const TXMLDBManager* fStore;  // null: a delivery note
    const THistoryDocumentKind* fKind;
    std::string fCode;
  };
  std::vector<TItem> items;
  for (std::size_t k = 0; k < aStores.size(); ++k) {
    const THistoryDocumentKind& kind = HistoryDocumentKinds()[k];
    for (std::string& code : aStores[k]->RecordCodes(kind.fContainer, kind.fRecord))
      items.push_back({aStores[k], &kind, std::move(code)});
  }
  for (const std::string& name : aFs.ListFileNames(CONST_BONSDELIVRAISON_REP))
    if (name.size() > 3 && name.ends_with(".db"))
      items.push_back({nullptr, nullptr, name.substr(0, name.size() - 3)});

  // Sized before the threads start: each writes only its own element, so no lock is needed,
  // nothing is reallocated, and the order is that of items whichever thread finishes first.
  std::vector<THistorySubject> subjects(items.size());
  const auto read = [&aFs](const std::string& aPath) { return aFs.ReadWholeFile(aPath); };
  ForEachInParallel(aFs, items.size(), [&read, &items, &subjects](std::size_t i) {
    const TItem& item = items[i];
    if (item.fStore == nullptr) {
      subjects[i] = {SubjectKey(CONST_HISTORY_DELIVERY_NOTE, item.fCode),
                     {ContentDigest(read(DeliveryNotePath(item.fCode)))}};
      return;
    }
    subjects[i] = {SubjectKey(item.fKind->fKind, item.fCode),
                   DocumentDigests(*item.fStore, *item.fKind, item.fCode, read)};
  });
  return subjects;
}
