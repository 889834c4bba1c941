/*
 * Walks the history's entries in order, checking numbers, links and digests, then compares the
 * state last recorded for each subject with what the indexes and files hold now. The walk comes
 * first because it fills fLast, which the comparison reads. Findings are gathered as text in one
 * THistoryVerification, and an empty problem list means success. A caller may pass its own
 * indexes, or have them loaded from the data folder and brought up to date from the index journal;
 * this second way runs once more if the first pass finds a problem.
 */
#include "server/history/history_verification.h"

#include <algorithm>
#include <map>
#include <memory>

#include "common/lxmldbmanager_unit.h"
#include "platform/clock.h"
#include "platform/file_store.h"
#include "server/data_files.h"
#include "server/index_journal.h"

namespace {

struct TLastState {
  std::vector<std::string> fDigests;
  std::uint64_t fEntry = 0;
};

// Good for one check: Run moves fResult out, and fLast is not reset. The file system is held by
// reference and must outlive it.
class TVerifier {
 public:
  TVerifier(platform::TFileSystem& aFs, const THistoryStores& aStores, std::string aFolder)
      : fFs(aFs), fStores(aStores), fFolder(std::move(aFolder)) {}

  THistoryVerification Run() {
    fResult.fTime = platform::NowText();
    WalkChain();
    CompareSubjects();
    return std::move(fResult);
  }

 private:
  void Problem(std::string aText) { fResult.fProblems.push_back(std::move(aText)); }

  void WalkChain() {
    platform::TFileSystem& fs = fFs;
    std::vector<std::string> names;
    // previous and expected carry over from one file to the next, so the names have to be listed
    // in the order the entries were written.
    for (std::string& name : fs.ListFileNames(fFolder))
      if (IsHistoryFileName(name)) names.push_back(std::move(name));
    if (names.empty()) Problem("Historique absent : aucun fichier historique-*.log dans " + fFolder);
    std::string previous = CONST_HISTORY_NO_PREVIOUS;
    std::uint64_t expected = 1;
    for (const std::string& name : names) {
      const std::optional<std::string> content = fs.ReadWholeFile(platform::JoinPath(fFolder, name));
      if (!content) {
        Problem(name + " : illisible");
        // An empty previous turns off the link check for the next entry, whose predecessor is
        // unknown. expected is kept, so entries lost with the file still show as a jump in the
        // numbers.
        previous.clear();
        continue;
      }
      std::size_t start = 0;
      for (std::size_t line = 1; start < content->size(); ++line) {
        const std::size_t end = content->find('\n', start);
        // A line counts only with its newline; text left after the last one is reported and not
        // parsed.
        if (end == std::string::npos) {
          Problem(name + " ligne " + std::to_string(line) + " : entree incomplete");
          break;
        }
        CheckLine(name, line, std::string_view(*content).substr(start, end - start), previous, expected);
        start = end + 1;
      }
    }
  }

  // Checks one entry, then takes it as the new reference, right or wrong, so that one fault is not
  // repeated on every later line. With entries 1, 2, 4, 5, entry 4 is reported because 3 was
  // expected; anExpected then becomes 5 and entry 5 has the right number.
  void CheckLine(const std::string& aName, std::size_t aLine, std::string_view aText, std::string& aPrevious,
                 std::uint64_t& anExpected) {
    const std::string where = aName + " ligne " + std::to_string(aLine);
    const std::optional<THistoryEntry> entry = ParseEntryLine(aText);
    if (!entry) {
      Problem(where + " : entree illisible");
      aPrevious.clear();
      return;
    }
    ++fResult.fEntries;
    const std::string number = std::to_string(entry->fNumber);
    if (entry->fNumber != anExpected)
      Problem(where + " : entree " + number + " trouvee, " + std::to_string(anExpected) +
              " attendue (entree supprimee, ajoutee ou deplacee)");
    if (!aPrevious.empty() && entry->fPrevious != aPrevious)
      Problem(where + " : lien rompu, l'entree " + number + " ne suit pas l'entree qui la precede");
    if (EntryDigest(*entry) != entry->fDigest) Problem(where + " : entree " + number + " modifiee");
    aPrevious = entry->fDigest;
    anExpected = entry->fNumber + 1;
    // Later entries overwrite earlier ones, so after the walk fLast holds each subject's most
    // recent state.
    for (const THistorySubject& subject : entry->fSubjects)
      fLast[subject.fKey] = {subject.fDigests, entry->fNumber};
  }

  std::vector<std::string> DigestsNow(const std::string& aKey) const {
    const std::size_t colon = aKey.find(':');
    const std::string kind = aKey.substr(0, colon);
    const std::string code = aKey.substr(colon + 1);
    const auto read = [this](const std::string& path) { return fFs.ReadWholeFile(path); };
    for (std::size_t k = 0; k < fStores.size(); ++k)
      if (kind == HistoryDocumentKinds()[k].fKind)
        return DocumentDigests(*fStores[k], HistoryDocumentKinds()[k], code, read);
    // Whatever is not one of the indexed kinds is read as a delivery note; CompareSubjects keeps
    // reservation keys from getting here.
    return {ContentDigest(read(DeliveryNotePath(code)))};
  }

  void Compare(const std::string& aKey, const std::vector<std::string>& aNow) {
    ++fResult.fChecked;
    const std::string subject = aKey.substr(0, aKey.find(':')) + " " + aKey.substr(aKey.find(':') + 1);
    const auto last = fLast.find(aKey);
    if (last == fLast.end()) {
      Problem(subject + " : absent de l'historique");
      return;
    }
    struct TPart {
      const char* fName;
      const char* fChanged;
      const char* fDeleted;
      const char* fCreated;
    };
    static const TPart kRecord{"fiche", "modifiee", "supprimee", "ajoutee"};
    static const TPart kFile{"fichier", "modifie", "supprime", "ajoute"};
    static const TPart kLineFile{"fichier de lignes", "modifie", "supprime", "ajoute"};
    // Two digests mean a document, the record first and its file of lines second; a delivery note
    // has one.
    const bool document = aNow.size() == 2;
    for (std::size_t i = 0; i < aNow.size() && i < last->second.fDigests.size(); ++i) {
      const std::string& then = last->second.fDigests[i];
      if (aNow[i] == then) continue;
      const TPart& part = !document ? kFile : i == 0 ? kRecord : kLineFile;
      const char* what = aNow[i] == CONST_HISTORY_DELETED ? part.fDeleted
                         : then == CONST_HISTORY_DELETED  ? part.fCreated
                                                          : part.fChanged;
      Problem(subject + " : " + part.fName + " " + what + " hors du serveur (derniere entree " +
              std::to_string(last->second.fEntry) + ")");
    }
  }

  void CompareSubjects() {
    std::map<std::string, std::vector<std::string>> now;
    for (THistorySubject& subject : CurrentSubjects(fFs, fStores))
      now[subject.fKey] = std::move(subject.fDigests);
    // Adds the subjects known only to the history. One recorded as deleted and still absent is
    // left out and not counted. Reservations are skipped: their digest covers the whole
    // reservations file, so a later change to another code puts it out of date.
    for (const auto& [key, state] : fLast) {
      if (key.starts_with(std::string(CONST_HISTORY_RESERVATION) + ":") || now.count(key) != 0) continue;
      const bool absentThen = std::all_of(state.fDigests.begin(), state.fDigests.end(),
                                          [](const std::string& d) { return d == CONST_HISTORY_DELETED; });
      std::vector<std::string> digests = DigestsNow(key);
      if (!absentThen || digests != state.fDigests) now[key] = std::move(digests);
    }
    for (const auto& [key, digests] : now) Compare(key, digests);
  }

  platform::TFileSystem& fFs;
  THistoryStores fStores;
  std::string fFolder;
  std::map<std::string, TLastState> fLast;
  THistoryVerification fResult;
};

THistoryVerification VerifyOnce(platform::TFileSystem& aFs) {
  THistoryVerification failed;
  failed.fTime = platform::NowText();
  std::array<std::unique_ptr<TXMLDBManager>, 3> stores;
  platform::TFiles readFiles(aFs);
  const char* const files[] = {CONST_FACTURES_XML, CONST_DEVIS_XML, CONST_AVOIRS_XML};
  for (std::size_t k = 0; k < stores.size(); ++k) {
    std::string error;
    stores[k] = TXMLDBManager::Create(readFiles, files[k], &error);
    if (!stores[k]) failed.fProblems.push_back(error);
  }
  // The replay and the check are handed all three indexes, so each must have loaded.
  if (!failed.Ok()) return failed;
  // The index files are checkpoints: their journal holds the changes made since they were written.
  ReplayIndexJournal(aFs, CONST_INDEX_JOURNAL_FILE, CONST_INDEX_CHECKPOINT_FILE,
                     {files[0], files[1], files[2]}, {stores[0].get(), stores[1].get(), stores[2].get()});
  return VerifyHistory(aFs, {stores[0].get(), stores[1].get(), stores[2].get()});
}

}  // namespace

std::string THistoryVerification::Summary() const {
  const std::string problems = fProblems.empty() ? "aucune anomalie"
                                                 : std::to_string(fProblems.size()) +
                                                       (fProblems.size() == 1 ? " anomalie" : " anomalies");
  return "Verification de l'historique : " + std::to_string(fEntries) + " entrees, " +
         std::to_string(fChecked) + " documents et bons de livraison, " + problems;
}

THistoryVerification VerifyHistory(platform::TFileSystem& aFs, const THistoryStores& aStores,
                                   const std::string& aFolder) {
  return TVerifier(aFs, aStores, aFolder).Run();
}

THistoryVerification VerifyHistoryOfDataFolder(platform::TFileSystem& aFs) {
  THistoryVerification result = VerifyOnce(aFs);
  // The second pass loads the indexes again, and its result is returned whatever it finds.
  return result.Ok() ? result : VerifyOnce(aFs);
}
