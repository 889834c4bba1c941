#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/ltypes_unit.h"
#include "platform/files.h"
#include "server/listings/grille.h"

class TXMLDBManager;

// Lowest counter values: invoice, quote and credit-note numbers start just above them.
constexpr std::uint16_t CONST_NUMERO_DEPART_FACTURES_2018 = 36000;
constexpr std::int16_t CONST_NUMERO_DEPART_DEVIS_2018 = 7000;
constexpr std::int16_t CONST_NUMERO_DEPART_AVOIRS_2018 = 2000;

// Hands out new invoice, quote and credit-note codes: a code neither stored in its kind's index nor
// reserved. A code handed to a client IP stays reserved for it until that IP asks for another code
// (of any kind) or cancels it. With a reservation file, every change of the reservations is written
// to it durably (inside a request, with the request's other changes and before its reply), and the
// start-up reads them back: a restart never hands one code to two clients.
class TNumbering : public TRequestStateOwner {
 public:
  // aReservationFile: where the reservations are kept ("" keeps them in memory only), through aFiles.
  TNumbering(platform::TFiles& aFiles, TRequestCheckpoint& aCheckpoint, TXMLDBManager& aFacturesXMLDBMgr,
             TXMLDBManager& aDevisXMLDBMgr, TXMLDBManager& anAvoirsXMLDBMgr,
             std::string aReservationFile = "");

  // Start-up steps, run once in this order after the listings are loaded.
  // Invoices: the counter sits 20 below the first number above 36000 that has no record.
  void InitNumeroDeFacture();
  // The same from the invoice listing just loaded from the invoice index, whose lines begin with the
  // codes that index lists: the index is not walked a second time.
  void InitNumeroDeFacture(const TGrille& aGrilleFactures);
  // Quotes / credit notes: the highest stored number (numbers with a leading zero ignored), floor
  // 7000 / 2000.
  void InitNumeroDeDevis();
  void InitNumeroDAvoir();

  // Start-up: the reservations kept in the reservation file (a missing file holds none). Malformed
  // lines are reported and skipped.
  void LoadReservations();

  // Allocates the next free code; when anIP is not empty, first drops that IP's reservations and
  // then reserves the new code for it. Never fails.
  std::string CreateNewFactureCode(const std::string& anIP);  // "NEWFACTURECODE"
  std::string CreateNewDevisCode(const std::string& anIP);    // "NEWDEVISCODE"
  std::string CreateNewAvoirCode(const std::string& anIP);    // "NEWAVOIRCODE"
  // "CANCELRESERVATION": removes the reservation of that code, if any.
  void CancelPieceCodeReservation(const std::string& aPieceCode);
  // Removes every reservation held by that IP (exact comparison); also what ends the reservations of
  // a client gone idle.
  void PurgeAllReservationsFromIP(const std::string& anIP);
  // "FA0" + the five digits of an "FA" + five digits invoice code; otherwise the failure naming the code.
  platform::TStatusOr<std::string> FactNumToFA0FactNum(const std::string& aFact);

  int NouveauNumeroDeFacture() const { return fNouveauNumeroDeFacture; }
  int NouveauNumeroDeDevis() const { return fNouveauNumeroDeDevis; }
  int NouveauNumeroDAvoir() const { return fNouveauNumeroDAvoir; }
  const TListOfPairOfStrings& CodesPieceReserves() const { return fCodesPieceReserves; }

  // The counters and reservations are kept at a checkpoint and put back by a rollback (the
  // reservation file is one of the request's files, left unchanged by a refused request).
  void Checkpoint() override;
  bool Rollback() override;

 private:
  // Counters and reservations as they were at the last checkpoint.
  struct TKept {
    int fFacture = 0, fDevis = 0, fAvoir = 0;
    std::vector<std::pair<std::string, std::string>> fReservations;
  };

  std::string CreateNewCode(TXMLDBManager& aStore, const std::string& aPathPrefix, const std::string& aPrefix,
                            int& aCounter, int aWindow, int aFloor, const std::string& anIP);
  int HighestStoredNumber(TXMLDBManager& aStore, const std::string& aCodesPath, int aFloor);
  void SaveReservations();
  // Drops that IP's reservations without saving; true when there were some.
  bool RemoveReservationsOf(const std::string& anIP);

  platform::TFiles& fFiles;
  TXMLDBManager& fFacturesXMLDBMgr;
  TXMLDBManager& fDevisXMLDBMgr;
  TXMLDBManager& fAvoirsXMLDBMgr;
  int fNouveauNumeroDeFacture = CONST_NUMERO_DEPART_FACTURES_2018;
  int fNouveauNumeroDeDevis = CONST_NUMERO_DEPART_DEVIS_2018;
  int fNouveauNumeroDAvoir = CONST_NUMERO_DEPART_AVOIRS_2018;
  TListOfPairOfStrings fCodesPieceReserves;
  std::string fReservationFile;
  std::optional<TKept> fKept;
};

// Header line of the reservation file (then one "code;ip" line per reservation, CR LF ends).
inline constexpr const char* CONST_ENTETE_RESERVATIONS = "code;ip";
