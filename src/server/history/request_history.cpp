/*
 * Works out which subjects a request changes, with their new digests, and appends them as one
 * entry. The new state is read through fFiles, which sees the open transaction, and the old one
 * straight from the disk, so the comparison only works before the transaction takes effect. The
 * order of calls is BeginRequest, the request itself, RecordRequest, then RequestStored or
 * RequestNotStored. fUnconfirmed holds the subjects of the entry just written until the outcome is
 * known, and fAnnulmentOwed remembers an annulment that could not be written.
 */
#include "server/history/request_history.h"

#include <algorithm>
#include <set>

#include "common/lxmldbmanager_unit.h"
#include "platform/clock.h"
#include "platform/file_store.h"
#include "platform/file_transaction.h"
#include "server/document_files.h"

namespace {

// The name of a file "<folder><name>.db" directly inside aFolder, or nullopt.
std::optional<std::string> DbFileNameIn(const std::string& aPath, const std::string& aFolder) {
  if (!aPath.starts_with(aFolder) || !aPath.ends_with(".db")) return std::nullopt;
  // The 3 is the length of ".db": for the folder "x/", the path "x/12.db" gives 7 - 2 - 3 = 2
  // characters, "12".
  const std::string name = aPath.substr(aFolder.size(), aPath.size() - aFolder.size() - 3);
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  return name;
}

// The codes of the lines "code;ip" of a reservations file (its first line is the header).
std::set<std::string> ReservationLines(const std::string& aText) {
  // Keeps whole lines, not just codes, so a code whose ip changes counts as changed. Text without
  // a newline is all header and gives an empty set; a last line without a newline is still taken.
  std::set<std::string> lines;
  std::size_t start = aText.find('\n');
  while (start != std::string::npos && start + 1 < aText.size()) {
    const std::size_t end = aText.find('\n', start + 1);
    std::string line =
        aText.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.insert(std::move(line));
    start = end;
  }
  return lines;
}

}  // namespace

TRequestHistory::TRequestHistory(platform::TFiles& aFiles, THistoryStores aStores,
                                 std::string aReservationsFile, std::string aFolder)
    : fFiles(aFiles),
      fStores(aStores),
      fReservationsFile(std::move(aReservationsFile)),
      fHistory(aFiles.System(), std::move(aFolder)) {}

std::optional<std::string> TRequestHistory::ReadFromDisk(const std::string& aPath) const {
  return fFiles.System().ReadWholeFile(aPath);
}

bool TRequestHistory::Complete() {
  if (!fHistory.HasEntries())
    return fHistory.Append({0, platform::NowText(), "-", CONST_HISTORY_GENESIS,
                            CurrentSubjects(fFiles.System(), fStores), "", ""});
  const THistoryEntry& last = *fHistory.LastEntry();
  // These two kinds of entry record what was already stored, so there is nothing to annul.
  if (last.fRequest == CONST_HISTORY_GENESIS || last.fRequest == CONST_HISTORY_ANNULMENT) return true;
  std::vector<THistorySubject> now;
  for (const THistorySubject& subject : last.fSubjects) {
    now.push_back({subject.fKey, DigestsNow(subject.fKey)});
    // One subject that matches its recorded digests is enough to keep the entry; an annulment is
    // written only when none does.
    if (now.back() == subject) return true;  // the request's changes were made
  }
  return now.empty() || AppendAnnulment(now);
}

void TRequestHistory::BeginRequest() {
  for (TXMLDBManager* store : fStores) store->ForgetChangedCodes();
}

// Records come from the indexes in memory and files from the disk, past any open transaction.
// After a refusal the indexes must therefore be put back before this is called.
std::vector<std::string> TRequestHistory::DigestsNow(const std::string& aKey) const {
  const std::size_t colon = aKey.find(':');
  const std::string kind = aKey.substr(0, colon);
  const std::string code = aKey.substr(colon + 1);
  for (std::size_t k = 0; k < fStores.size(); ++k)
    if (kind == HistoryDocumentKinds()[k].fKind)
      return DocumentDigests(*fStores[k], HistoryDocumentKinds()[k], code,
                             [this](const std::string& aPath) { return ReadFromDisk(aPath); });
  if (kind == CONST_HISTORY_DELIVERY_NOTE) return {ContentDigest(ReadFromDisk(DeliveryNotePath(code)))};
  return {ContentDigest(ReadFromDisk(fReservationsFile))};
}

void TRequestHistory::AddReservationSubjects(const std::string& aBefore, const std::string& anAfter,
                                             std::vector<THistorySubject>& aSubjects) const {
  const std::set<std::string> before = ReservationLines(aBefore);
  const std::set<std::string> after = ReservationLines(anAfter);
  std::set<std::string> codes;
  // A line found on one side only marks its code. If "A;1" becomes "A;2", both lines differ but
  // the set keeps A once.
  for (const auto* lines : {&before, &after})
    for (const std::string& line : *lines)
      if ((lines == &before ? after : before).count(line) == 0) codes.insert(line.substr(0, line.find(';')));
  // Every changed code gets the digest of the whole file, not of its own line.
  const std::string digest = ContentDigest(anAfter);
  for (const std::string& code : codes)
    aSubjects.push_back({SubjectKey(CONST_HISTORY_RESERVATION, code), {digest}});
}

std::vector<THistorySubject> TRequestHistory::ChangedSubjects(
    const platform::TFileTransaction& aFiles) const {
  std::vector<THistorySubject> subjects;
  const std::vector<std::string> paths = aFiles.ChangedPaths();
  for (std::size_t k = 0; k < fStores.size(); ++k) {
    const THistoryDocumentKind& kind = HistoryDocumentKinds()[k];
    const std::vector<std::string> recordsChanged = fStores[k]->ChangedCodes();
    std::set<std::string> codes(recordsChanged.begin(), recordsChanged.end());
    for (const std::string& path : paths)
      if (std::optional<std::string> code = DbFileNameIn(path, kind.fFolder)) codes.insert(*code);
    for (const std::string& code : codes) {
      THistorySubject subject{SubjectKey(kind.fKind, code),
                              DocumentDigests(*fStores[k], kind, code, [this](const std::string& aPath) {
                                return fFiles.ReadWholeFile(aPath);
                              })};
      // binary_search needs ChangedCodes to return its codes in ascending order.
      const bool recordChanged = std::binary_search(recordsChanged.begin(), recordsChanged.end(), code);
      const std::optional<std::string> path = DocumentFilePath(kind.fFolder, code);
      // A changed record is enough; otherwise the file of lines must differ from the disk, so
      // rewriting it with the same bytes adds nothing.
      if (recordChanged || (path && ContentDigest(ReadFromDisk(*path)) != subject.fDigests[1]))
        subjects.push_back(std::move(subject));
    }
  }
  for (const std::string& path : paths) {
    if (std::optional<std::string> name = DbFileNameIn(path, CONST_BONSDELIVRAISON_REP)) {
      const std::string digest = ContentDigest(fFiles.ReadWholeFile(path));
      if (digest != ContentDigest(ReadFromDisk(path)))
        subjects.push_back({SubjectKey(CONST_HISTORY_DELIVERY_NOTE, *name), {digest}});
    } else if (path == fReservationsFile) {
      AddReservationSubjects(ReadFromDisk(path).value_or(""), fFiles.ReadWholeFile(path).value_or(""),
                             subjects);
    }
  }
  return subjects;
}

bool TRequestHistory::AppendAnnulment(const std::vector<THistorySubject>& aSubjects) {
  fAnnulmentOwed =
      !fHistory.Append({0, platform::NowText(), "-", CONST_HISTORY_ANNULMENT, aSubjects, "", ""});
  return !fAnnulmentOwed;
}

void TRequestHistory::RequestNotStored() {
  if (!fUnconfirmed) return;
  std::vector<THistorySubject> now;
  for (const THistorySubject& subject : *fUnconfirmed)
    now.push_back({subject.fKey, DigestsNow(subject.fKey)});
  // Kept with the present digests so that RecordRequest can write the same annulment later if this
  // append fails.
  fUnconfirmed = now;
  if (AppendAnnulment(now)) fUnconfirmed.reset();
}

bool TRequestHistory::RecordRequest(const std::string& anId, const std::string& anAddress,
                                    const platform::TFileTransaction& aFiles) {
  // An owed annulment has to go in before any new entry; while it cannot be written, this request
  // is refused too.
  if (fAnnulmentOwed && fUnconfirmed && !AppendAnnulment(*fUnconfirmed)) return false;
  // Cleared before the early returns: if this request changes nothing or its entry fails,
  // RequestNotStored has nothing to annul.
  fUnconfirmed.reset();
  std::vector<THistorySubject> subjects = ChangedSubjects(aFiles);
  if (subjects.empty()) return true;
  if (!fHistory.Append({0, platform::NowText(), anAddress, anId, subjects, "", ""})) return false;
  fUnconfirmed = std::move(subjects);
  return true;
}
