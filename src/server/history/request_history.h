#pragma once
// The server's side of the history of changes: at start, the history opened (and begun with the digests
// of every document when there is none yet); for each request that changes a document, a delivery
// note or a code reservation, one entry appended and flushed before the request's files take effect;
// should they then not be stored, an entry that puts those subjects back as they are.
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "server/history/change_history.h"
#include "server/history/document_digests.h"

namespace platform {
class TFileTransaction;
}

class TRequestHistory {
 public:
  // aReservationsFile: the file of the code reservations; aFiles: the server's, whose open transaction
  // holds the request's changes.
  TRequestHistory(platform::TFiles& aFiles, THistoryStores aStores, std::string aReservationsFile,
                  std::string aFolder = CONST_HISTORY_FOLDER);

  // Opens the history. When it is empty, writes the entry of every document stored; when its last entry
  // is a request whose changes are all absent from the files (a crash before they were made), writes
  // its annulment. False, with Error(), when the history cannot be read or written.
  bool Start() { return Open() && Complete(); }
  // Start in two steps: Open reads the history's own files only (it may run beside other work on the
  // documents' files), Complete does the rest.
  bool Open() { return fHistory.Open(); }
  bool Complete();
  // Before a request runs: the indexes forget the records they noted as changed.
  void BeginRequest();
  // Once the request has run and before its files take effect: appends its entry when it changes
  // anything. False (Error() says why) when the entry could not be written: the request must be refused.
  bool RecordRequest(const std::string& anId, const std::string& anAddress,
                     const platform::TFileTransaction& aFiles);
  // The request's files took effect.
  void RequestStored() { fUnconfirmed.reset(); }
  // They did not (the request was refused, memory put back): the subjects of its entry are recorded again
  // as they are, now or before the next entry.
  void RequestNotStored();
  const std::string& Error() const { return fHistory.Error(); }
  const TChangeHistory& History() const { return fHistory; }

  // The subjects a request changes, with their new digests (what RecordRequest writes).
  std::vector<THistorySubject> ChangedSubjects(const platform::TFileTransaction& aFiles) const;

 private:
  std::vector<std::string> DigestsNow(const std::string& aKey) const;
  bool AppendAnnulment(const std::vector<THistorySubject>& aSubjects);
  void AddReservationSubjects(const std::string& aBefore, const std::string& anAfter,
                              std::vector<THistorySubject>& aSubjects) const;

  // What the disk holds (before the request's changes take effect).
  std::optional<std::string> ReadFromDisk(const std::string& aPath) const;

  platform::TFiles& fFiles;
  THistoryStores fStores;
  std::string fReservationsFile;
  TChangeHistory fHistory;
  // The subjects of the last entry while its request's files are not known to be stored.
  std::optional<std::vector<THistorySubject>> fUnconfirmed;
  bool fAnnulmentOwed = false;
};
