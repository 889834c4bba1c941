/*
 * Picks the next free invoice, quote and credit-note numbers and keeps a code promised to one
 * client IP from going to another. At start-up each kind gets a counter worked out from the codes
 * in its store, and the reservations are read back from their file. A request for a code then
 * climbs from the counter, past stored and reserved codes, to the first free one. The reservation
 * list is shared by the three kinds and rewritten whole after a change, while checkpoint and
 * rollback deal only with the copy in memory.
 */
#include "server/documents/numbering.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <string_view>
#include <vector>

#include "common/ldebug_unit.h"
#include "common/lstring_manager_unit.h"
#include "common/ltrace_unit.h"
#include "common/lxmldbmanager_unit.h"
#include "platform/file_store.h"
#include "platform/text_file.h"
#include "server/document_files.h"
#include "server/record_schema.h"

namespace {

// How far the counter is set back behind the code just issued, so that a number given up a little
// earlier is tried again.
constexpr int kFactureWindow = 20;
constexpr int kDevisWindow = 5;
constexpr int kAvoirWindow = 5;
// Stored numbers above this are not taken as the counter: the search above it could not go on
// without leaving the 32-bit range.
constexpr long long kHighestUsableNumber = INT_MAX - 1000000LL;

// Number 36001, which is index 0 of the table built by HeldFactureNumbers.
constexpr long long kFirstFactureNumber = CONST_NUMERO_DEPART_FACTURES_2018 + 1;

// Which of the numbers from the first invoice number on the codes hold: a code holds n when it is
// "FA" + n written without leading zeros. With k codes at most k of the first k + 1 numbers are held,
// so the answer covers k + 1 numbers.
std::vector<bool> HeldFactureNumbers(const std::vector<std::string_view>& aCodes) {
  std::vector<bool> held(aCodes.size() + 1);
  for (std::string_view code : aCodes) {
    // A leading zero is refused because CreateNewCode never builds one: "FA036001" does not hold
    // 36001.
    if (code.size() < 3 || code[0] != 'F' || code[1] != 'A' || code[2] < '1' || code[2] > '9') continue;
    long long number = 0;
    // from_chars reports a number too large for long long, and the end test rejects trailing text
    // such as "FA36001B".
    const auto [last, error] = std::from_chars(code.data() + 2, code.data() + code.size(), number);
    if (error != std::errc() || last != code.data() + code.size() || number < kFirstFactureNumber) continue;
    // The difference cannot be negative here, so the unsigned cast is exact; numbers past the
    // table cannot change which one is the first free.
    if (static_cast<unsigned long long>(number - kFirstFactureNumber) < held.size())
      held[static_cast<std::size_t>(number - kFirstFactureNumber)] = true;
  }
  return held;
}

// The invoice counter: 20 below the first number that no code holds.
int FactureCounterFrom(const std::vector<std::string_view>& aCodes) {
  const std::vector<bool> held = HeldFactureNumbers(aCodes);
  std::size_t free = 0;
  while (free < held.size() && held[free]) ++free;
  // With FA36001, FA36002 and FA36004 stored, the table has 4 entries and free stops at 2, so n is
  // 36003; 20 less would be 35983, which the floor raises to 36000. With n at 36050 the counter is
  // 36030.
  const int n = static_cast<int>(kFirstFactureNumber + static_cast<long long>(free));
  return std::max(n - kFactureWindow, static_cast<int>(CONST_NUMERO_DEPART_FACTURES_2018));
}

}  // namespace

TNumbering::TNumbering(platform::TFiles& aFiles, TRequestCheckpoint& aCheckpoint,
                       TXMLDBManager& aFacturesXMLDBMgr, TXMLDBManager& aDevisXMLDBMgr,
                       TXMLDBManager& anAvoirsXMLDBMgr, std::string aReservationFile)
    : TRequestStateOwner(aCheckpoint),
      fFiles(aFiles),
      fFacturesXMLDBMgr(aFacturesXMLDBMgr),
      fDevisXMLDBMgr(aDevisXMLDBMgr),
      fAvoirsXMLDBMgr(anAvoirsXMLDBMgr),
      fReservationFile(std::move(aReservationFile)) {}

void TNumbering::LoadReservations() {
  std::vector<std::string> lines;
  if (fReservationFile.empty()) return;
  // Something else under its name (a symlink, a folder, another file) is neither read nor written over.
  const bool foreign = fFiles.EntryExists(fReservationFile) && !fFiles.FileExists(fReservationFile);
  if (foreign || (platform::LoadLines(fFiles, fReservationFile, lines) && !lines.empty() &&
                  lines[0] != CONST_ENTETE_RESERVATIONS)) {
    std::string aside;
    const platform::TStatus setAside = fFiles.SetAside(fReservationFile, aside);
    M.Error("TNumbering.LoadReservations :", fReservationFile,
            "n'est pas un fichier de codes reserves du serveur,",
            setAside ? "mis de cote sous " + aside : "impossible de le mettre de cote");
    return;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string code = SM.GetField(lines[i], 1, ';');
    const std::string ip = SM.GetField(lines[i], 2, ';');
    if (SM.FieldCount(lines[i], ';') != 2 || !IsSingleFileNameComponent(code) || ip.empty() ||
        fCodesPieceReserves.KeyExist(code)) {
      M.Warning("TNumbering.LoadReservations : ligne ignoree de", fReservationFile, ":", lines[i]);
      continue;
    }
    fCodesPieceReserves.AddKeyValue(code, ip);
  }
}

// Writes the whole list, not just the change. A failed write is reported but not returned, so the
// caller goes on with the list in memory.
void TNumbering::SaveReservations() {
  if (fReservationFile.empty()) return;
  std::string text = std::string(CONST_ENTETE_RESERVATIONS) + "\r\n";
  for (int i = 0; i < fCodesPieceReserves.GetCount(); ++i)
    if (const TPairOfStrings* pair = fCodesPieceReserves.GetItem(i))
      text += pair->Key + ";" + pair->Value + "\r\n";
  if (!fFiles.ReplaceFileDurably(fReservationFile, text))
    M.Error("TNumbering : impossible d'ecrire le fichier", fReservationFile);
}

void TNumbering::Checkpoint() {
  // Replaces the previous checkpoint; the empty braces start the reservation copy afresh before
  // the loop fills it.
  fKept = TKept{fNouveauNumeroDeFacture, fNouveauNumeroDeDevis, fNouveauNumeroDAvoir, {}};
  for (int i = 0; i < fCodesPieceReserves.GetCount(); ++i)
    if (const TPairOfStrings* pair = fCodesPieceReserves.GetItem(i))
      fKept->fReservations.emplace_back(pair->Key, pair->Value);
}

bool TNumbering::Rollback() {
  // With no checkpoint taken there is nothing to put back, and that counts as success. The kept
  // state is not cleared, so a second rollback restores the same values.
  if (!fKept) return true;
  fNouveauNumeroDeFacture = fKept->fFacture;
  fNouveauNumeroDeDevis = fKept->fDevis;
  fNouveauNumeroDAvoir = fKept->fAvoir;
  while (fCodesPieceReserves.GetCount() > 0) fCodesPieceReserves.Delete(0);
  for (const auto& [code, ip] : fKept->fReservations) fCodesPieceReserves.AddKeyValue(code, ip);
  return true;
}

void TNumbering::InitNumeroDeFacture() {
  // The stored codes are read once instead of one query per number.
  std::vector<std::string> codes;
  SM.FieldsToStringList(fFacturesXMLDBMgr.Get(CONST_FACTURE_RECORDS.FieldListPath("code"), -1), ';', &codes,
                        1);
  // The views point into codes, which must stay alive and unchanged until the call returns.
  fNouveauNumeroDeFacture = FactureCounterFrom(std::vector<std::string_view>(codes.begin(), codes.end()));
}

void TNumbering::InitNumeroDeFacture(const TGrille& aGrilleFactures) {
  std::vector<std::string_view> codes;
  codes.reserve(static_cast<std::size_t>(aGrilleFactures.Count()));
  for (int i = 0; i < aGrilleFactures.Count(); ++i) {
    const std::string_view line = aGrilleFactures.Line(i);
    // Without a ';' find gives npos and the whole line is taken as the code. The views refer to
    // the listing's own text, so nothing is copied.
    codes.push_back(line.substr(0, line.find(';')));
  }
  fNouveauNumeroDeFacture = FactureCounterFrom(codes);
}

// Unlike the invoice counter, this ignores gaps: with a floor of 7000 and DE7003 and DE7010 stored
// it returns 7010, so the first search tries 7011. Without a higher stored number the floor is
// returned.
int TNumbering::HighestStoredNumber(TXMLDBManager& aStore, const std::string& aCodesPath, int aFloor) {
  std::vector<std::string> codes;
  SM.FieldsToStringList(aStore.Get(aCodesPath, -1), ';', &codes, 1);
  int counter = aFloor;
  for (const std::string& code : codes) {
    // Drops the two prefix letters without checking them.
    const std::string number = SM.MyStrCopy(code, 3, static_cast<int>(code.size()));
    if (!SM.IsAInteger(number)) continue;
    long long value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) continue;
    // A number over the limit is passed over, not clamped, so one huge code does not hide the
    // normal ones.
    if (value > counter && value <= kHighestUsableNumber) counter = static_cast<int>(value);
  }
  return counter;
}

void TNumbering::InitNumeroDeDevis() {
  fNouveauNumeroDeDevis = HighestStoredNumber(fDevisXMLDBMgr, CONST_DEVIS_RECORDS.FieldListPath("code"),
                                              CONST_NUMERO_DEPART_DEVIS_2018);
}

void TNumbering::InitNumeroDAvoir() {
  fNouveauNumeroDAvoir = HighestStoredNumber(fAvoirsXMLDBMgr, CONST_AVOIR_RECORDS.FieldListPath("code"),
                                             CONST_NUMERO_DEPART_AVOIRS_2018);
}

std::string TNumbering::CreateNewCode(TXMLDBManager& aStore, const std::string& aPathPrefix,
                                      const std::string& aPrefix, int& aCounter, int aWindow, int aFloor,
                                      const std::string& anIP) {
  // Done before the search, so that the client's own unused code is free again and may be handed
  // back to it. The removal is not saved here: the save after the new reservation covers both
  // changes with one write.
  if (!anIP.empty()) RemoveReservationsOf(anIP);
  int i = aCounter;
  std::string code;
  while (true) {
    ++i;
    code = aPrefix + std::to_string(i);
    // A record of that code, even one not completed yet (a merge stores its client alone), holds it.
    if (aStore.Count(aPathPrefix + code) > 0) continue;
    if (fCodesPieceReserves.KeyExist(code)) continue;
    break;
  }
  // Without an IP nothing holds the code until its record is stored, so a second call before that
  // can return the same one.
  if (!anIP.empty()) {
    fCodesPieceReserves.AddKeyValue(code, anIP);
    SaveReservations();
  }
  // Issuing 36033 leaves the counter at 36013, and issuing 7011 leaves it at 7006. The counter can
  // thus move backwards; held numbers are simply skipped again on the next search.
  aCounter = std::max(i - aWindow, aFloor);
  return code;
}

std::string TNumbering::CreateNewFactureCode(const std::string& anIP) {
  DM.DeclareBegin("TBorvanServer_Form.CreateNewFactureCode");
  // With the counter at 36030, FA36031 stored and FA36032 reserved, the answer is FA36033.
  std::string code =
      CreateNewCode(fFacturesXMLDBMgr, CONST_FACTURE_RECORDS.RecordPrefix(), "FA", fNouveauNumeroDeFacture,
                    kFactureWindow, CONST_NUMERO_DEPART_FACTURES_2018, anIP);
  DM.DeclareEnd("TBorvanServer_Form.CreateNewFactureCode");
  return code;
}

std::string TNumbering::CreateNewDevisCode(const std::string& anIP) {
  return CreateNewCode(fDevisXMLDBMgr, CONST_DEVIS_RECORDS.RecordPrefix(), "DE", fNouveauNumeroDeDevis,
                       kDevisWindow, CONST_NUMERO_DEPART_DEVIS_2018, anIP);
}

std::string TNumbering::CreateNewAvoirCode(const std::string& anIP) {
  return CreateNewCode(fAvoirsXMLDBMgr, CONST_AVOIR_RECORDS.RecordPrefix(), "AV", fNouveauNumeroDAvoir,
                       kAvoirWindow, CONST_NUMERO_DEPART_AVOIRS_2018, anIP);
}

void TNumbering::CancelPieceCodeReservation(const std::string& aPieceCode) {
  DM.DeclareBegin("TBorvanServer_Form.CancelPieceCodeReservation");
  // The counter stays where it is, so the next search meets the freed number only if it lies above
  // the counter. An unknown code causes no file write.
  if (fCodesPieceReserves.KeyExist(aPieceCode)) {
    fCodesPieceReserves.RemoveKeyValue(aPieceCode);
    SaveReservations();
  }
  DM.DeclareEnd("TBorvanServer_Form.CancelPieceCodeReservation");
}

void TNumbering::PurgeAllReservationsFromIP(const std::string& anIP) {
  DM.DeclareBegin("TBorvanServer_Form.PurgeAllReservationsFromIP");
  if (RemoveReservationsOf(anIP)) SaveReservations();
  DM.DeclareEnd("TBorvanServer_Form.PurgeAllReservationsFromIP");
}

// Leaves saving to the callers, which use the result or their own later change to write the file
// once.
bool TNumbering::RemoveReservationsOf(const std::string& anIP) {
  bool removed = false;
  int i = 0;
  while (i < fCodesPieceReserves.GetCount()) {
    const TPairOfStrings* pair = fCodesPieceReserves.GetItem(i);
    if (pair != nullptr && pair->Value == anIP) {
      // The next pair moves into index i after the deletion, so i must not advance or that pair
      // would be missed.
      fCodesPieceReserves.Delete(i);
      removed = true;
    } else {
      ++i;
    }
  }
  return removed;
}

platform::TStatusOr<std::string> TNumbering::FactNumToFA0FactNum(const std::string& aFact) {
  // The type check comes first, so substr(2) has its five digits: "FA36001" becomes "FA036001", a
  // form HeldFactureNumbers does not count as holding 36001.
  if (SM.CheckType(aFact, TSFACTURENUMBER)) return "FA0" + aFact.substr(2);
  return platform::TStatus::Failure(MessageText(
      "TBorvanServer_Form.FactNumToFA0FactNum: Impossible de creer un numero de FA0 pour ", aFact));
}
