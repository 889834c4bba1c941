#pragma once
// The check of the history of changes: its chain walked from the first entry of the first month to the
// last (each entry numbered after the one before, naming its digest, and holding the digest of its own
// text), then every document and delivery note compared with its last entry.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_store.h"
#include "server/history/change_history.h"
#include "server/history/document_digests.h"

struct THistoryVerification {
  std::vector<std::string> fProblems;
  std::uint64_t fEntries = 0;
  std::size_t fChecked = 0;  // documents and delivery notes compared
  std::string fTime;         // when it ran, "dd/mm/yyyy HH:MM:SS"
  bool Ok() const { return fProblems.empty(); }
  // "Verification de l'historique : <n> entrees, <m> documents et bons de livraison, aucune anomalie"
  // (or "<k> anomalie(s)").
  std::string Summary() const;
};

// aStores: the indexes as their files hold them; the history and the files are read through aFs.
THistoryVerification VerifyHistory(platform::TFileSystem& aFs, const THistoryStores& aStores,
                                   const std::string& aFolder = CONST_HISTORY_FOLDER);
// The same with the indexes read from ./Data, as the command line does, the server running or not: a
// mismatch met while a request was being stored is checked a second time.
THistoryVerification VerifyHistoryOfDataFolder(platform::TFileSystem& aFs);
