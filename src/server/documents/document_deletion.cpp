/*
 * Deletes a document in a fixed order: index record, line file, then listing and client queues.
 * The three public operations check that the record exists and share DeleteDocument; invoices then
 * have their look-alikes recomputed. A line file that cannot be moved does not stop the later
 * steps: its failure is carried to the end and returned.
 */
#include "server/documents/document_deletion.h"

#include <cstdio>

#include "common/ltrace_unit.h"
#include "common/lxmldbmanager_unit.h"
#include "platform/file_store.h"
#include "server/document_files.h"
#include "server/listings/grille.h"
#include "server/similarity/similarity.h"

std::tm ReadLocalClock() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string TrashFilePath(const std::string& aCode, const std::tm& aDate, const std::tm& aTime) {
  char stamp[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections. 5 March 2024 at
  // 09:07:02 gives "-2024-03-5-09-07-02.db".
  std::snprintf(stamp, sizeof stamp, "-%04d-%02d-%d-%02d-%02d-%02d.db", aDate.tm_year + 1900,
                aDate.tm_mon + 1, aDate.tm_mday, aTime.tm_hour, aTime.tm_min, aTime.tm_sec);
  return std::string(CONST_POUBELLE_REP) + aCode + stamp;
}

std::string FreeTrashFilePath(platform::TFiles& aFiles, const std::string& aCode, const std::tm& aDate,
                              const std::tm& aTime) {
  const std::string path = TrashFilePath(aCode, aDate, aTime);
  const std::string stem = path.substr(0, path.size() - 3);  // without ".db"
  std::string free = path;
  // Numbering starts at 2, the unnumbered file counting as the first: if "X-2024-03-5-09-07-02.db"
  // is taken, "X-2024-03-5-09-07-02-2.db" is tried, then "-3", until a name is free.
  for (int n = 2; aFiles.EntryExists(free); ++n) free = stem + "-" + std::to_string(n) + ".db";
  return free;
}

TDocumentDeletion::TDocumentDeletion(TDocumentKind aFactures, TDocumentKind aDevis, TDocumentKind aAvoirs,
                                     TSimilarity& aSimilarity, TLocalClock aClock)
    : fFactures(aFactures),
      fDevis(aDevis),
      fAvoirs(aAvoirs),
      fSimilarity(aSimilarity),
      fClock(std::move(aClock)) {}

platform::TStatus TDocumentDeletion::DeleteDocument(const TDocumentKind& aKind, const std::string& aCode,
                                                    const char* anOperation) {
  aKind.Store.Delete(RecordPath(aKind, aCode));
  platform::TStatus status;

  // The path comes from the code alone, so it can still be worked out once the record is gone. A
  // code that cannot name a file gives no path, and only the record and the listing line are
  // removed.
  std::optional<std::string> path = DocumentFilePath(aKind.Folder, aCode);
  if (path && aKind.Files.EntryExists(*path)) {
    const std::tm date = fClock();
    const std::tm time = fClock();
    const std::string trash = FreeTrashFilePath(aKind.Files, aCode, date, time);
    const platform::TStatus moved = aKind.Files.RenameFileSyncingInBackground(*path, trash);
    if (!moved) {
      status = platform::TStatus::Failure(MessageText(
          std::string("TBorvanServer_Form.") + anOperation + " : impossible de deplacer le fichier", *path,
          "vers", trash));
    }
  }

  // Reached even when the move failed: the record has already left the index, so the clients and
  // the listing must hear of it.
  aKind.Grille.PublishDeletion(aCode);
  return status;
}

platform::TStatus TDocumentDeletion::DeleteFacture(const std::string& aFactNum) {
  TOperationMarker marker("TBorvanServer_Form.DeleteFacture");
  if (!RecordExists(fFactures, aFactNum)) return platform::TStatus::Ok();
  platform::TStatus deleted = DeleteDocument(fFactures, aFactNum, "DeleteFacture");
  // Runs after the deletion is published, because the look-alikes are worked out over the invoice
  // listing, which must no longer hold this invoice.
  fSimilarity.UpdateSimilarity(aFactNum);
  return deleted;
}

platform::TStatus TDocumentDeletion::DeleteDevis(const std::string& aDevisNum) {
  return RecordExists(fDevis, aDevisNum) ? DeleteDocument(fDevis, aDevisNum, "DeleteDevis")
                                         : platform::TStatus::Ok();
}

platform::TStatus TDocumentDeletion::DeleteAvoir(const std::string& aAvoirNum) {
  return RecordExists(fAvoirs, aAvoirNum) ? DeleteDocument(fAvoirs, aAvoirNum, "DeleteAvoir")
                                          : platform::TStatus::Ok();
}
