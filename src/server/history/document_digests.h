#pragma once
// What the history of changes hashes, so that a verification can compute it again from the files:
// - a document's record: the text that the index file holds for the records of its code (every record
//   whose code attribute is the code, in file order, each from its start tag to its end tag, indented
//   two blanks per level with the record at depth 2, lines ended by CR LF, values escaped as in the
//   file), as TXMLDBManager::RecordsText gives it; "deleted" when there is none;
// - a document's line file, a delivery note, the reservations file: the file's bytes; "deleted" when
//   the file is absent.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_store.h"
#include "server/history/history_entry.h"

class TXMLDBManager;

struct THistoryDocumentKind {
  const char* fKind;       // the subject kind of the history
  const char* fContainer;  // where its records lie in the index
  const char* fRecord;
  const char* fFolder;  // its line files
};
inline constexpr const char* CONST_HISTORY_DELIVERY_NOTE = "bl";
inline constexpr const char* CONST_HISTORY_RESERVATION = "reserve";

// Invoices, quotes, credit notes, in that order.
const std::array<THistoryDocumentKind, 3>& HistoryDocumentKinds();

// The three indexes, in the order of HistoryDocumentKinds.
using THistoryStores = std::array<TXMLDBManager*, 3>;
// How a file's content is read (nullopt: absent).
using TContentReader = std::function<std::optional<std::string>(const std::string& aPath)>;

std::string ContentDigest(const std::optional<std::string>& aContent);
std::string RecordDigest(const TXMLDBManager& aStore, const THistoryDocumentKind& aKind,
                         const std::string& aCode);
// The digests of a document: its record, its line file.
std::vector<std::string> DocumentDigests(const TXMLDBManager& aStore, const THistoryDocumentKind& aKind,
                                         const std::string& aCode, const TContentReader& aRead);
// The delivery note "<name>.db" of the delivery-note folder.
std::string DeliveryNotePath(const std::string& aName);

// Every document of the indexes and every delivery note on disk, with their digests, documents kind by
// kind in index order then delivery notes by name. Files are read straight from the file system, on
// several threads at once (the indexes are only read meanwhile).
std::vector<THistorySubject> CurrentSubjects(platform::TFileSystem& aFs, const THistoryStores& aStores);
