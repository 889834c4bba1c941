#include "server/listings/statistics_listings.h"

#include <string_view>
#include <vector>

#include "common/lstring_manager_unit.h"
#include "common/ltrace_unit.h"
#include "common/lxmldbmanager_unit.h"
#include "platform/progress_bar.h"
#include "platform/repaint.h"
#include "platform/text_file.h"
#include "server/document_files.h"
#include "server/exports/delivery_notes.h"
#include "server/listings/grille.h"
#include "server/record_schema.h"

namespace {

// Hands out the ';' fields of a whole-index list one after another, without copying them: the empty
// list has no field, and past its last field every field is empty.
class TFieldCursor {
 public:
  explicit TFieldCursor(std::string_view aList) : fRest(aList), fExhausted(aList.empty()) {}
  std::string_view Next() {
    if (fExhausted) return {};
    const std::size_t sep = fRest.find(';');
    const std::string_view field = fRest.substr(0, sep);
    if (sep == std::string_view::npos) {
      fExhausted = true;
    } else {
      fRest.remove_prefix(sep + 1);
    }
    return field;
  }

 private:
  std::string_view fRest;
  bool fExhausted;
};

// The Pos-th ';' field of a listing line, without copying (empty when the line is shorter).
std::string_view ListingField(std::string_view aLine, int aPos) {
  std::size_t start = 0;
  for (int i = 1; i < aPos; ++i) {
    const std::size_t sep = aLine.find(';', start);
    if (sep == std::string_view::npos) return {};
    start = sep + 1;
  }
  const std::size_t end = aLine.find(';', start);
  return aLine.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

platform::TDateTime MaintenantDateTime() {
  return platform::Now();
}

int AgeEnJours(std::string_view aDate, platform::TDateTime aNow) {
  platform::TDateTime date = 0;
  // The strict form is what the listings hold; anything else goes through MyStrToDate, which reports it.
  if (!platform::TextToDate(aDate, date)) date = SM.MyStrToDate(aDate, "jj/mm/aaaa");
  return platform::DaysBetween(aNow, date);
}

std::string BuildGrilleFacturesPourStats(const TGrille& aGrilleFactures) {
  std::string Result;
  for (int i = 0; i < aGrilleFactures.Count(); ++i) {
    const std::string& line = aGrilleFactures.Line(i);
    Result += SM.GetField(line, 1, ';');
    Result += ';';
    Result += SM.GetField(line, 2, ';');
    Result += ';';
  }
  return SM.RemoveCharsFromEnd(Result, 1);
}

std::string BuildGrilleFacturesPourStatsPays(TXMLDBManager& aFacturesXMLDBMgr,
                                             platform::TProgressBar& aProgress) {
  // The four whole-index lists, read in one walk of the index.
  const std::vector<std::string> lists = aFacturesXMLDBMgr.GetMany(
      {CONST_FACTURE_RECORDS.FieldListPath("code"), CONST_FACTURE_RECORDS.FieldListPath("date"),
       CONST_FACTURE_RECORDS.FieldListPath("client"), CONST_FACTURE_RECORDS.FieldListPath("montant_ttc")});
  const std::string& FaList = lists[0];
  const std::string& DateList = lists[1];
  const std::string& ClientList = lists[2];
  const std::string& MontantTTCList = lists[3];

  const int TailleDesTrucs = SM.FieldCount(FaList, ';');
  aProgress.SetMax(TailleDesTrucs);
  if (SM.FieldCount(DateList, ';') != TailleDesTrucs ||
      SM.FieldCount(MontantTTCList, ';') != TailleDesTrucs ||
      SM.FieldCount(ClientList, ';') != TailleDesTrucs) {
    M.Error("TBorvanServer_Form.FirstLoadGrilleFactures: probleme de taille des listes");
  }
  // Each list is read once, field after field: reading field i of a whole-index text for every i
  // would be quadratic.
  TFieldCursor codes(FaList), dates(DateList), clients(ClientList), montants(MontantTTCList);

  std::string Result;
  Result.reserve(FaList.size() + DateList.size() + ClientList.size() + MontantTTCList.size() + 4);
  for (int i = 1; i <= TailleDesTrucs; ++i) {
    aProgress.SetPosition(i);
    platform::Repaint("BorvanServer_Form");
    Result += codes.Next();
    Result += ';';
    Result += dates.Next();
    Result += ';';
    Result += clients.Next();
    Result += ';';
    Result += montants.Next();
    Result += ';';
  }
  // The last ';' goes without copying the reply.
  if (!Result.empty()) Result.pop_back();
  return Result;
}

std::string BuilFacturesPourControleStock(const TGrille& aGrilleFactures, platform::TDateTime aNow) {
  std::string Result;
  for (int i = 0; i < aGrilleFactures.Count(); ++i) {
    const std::string& line = aGrilleFactures.Line(i);
    const int age = AgeEnJours(ListingField(line, 2), aNow);
    if (age <= CONST_MAXDAYS_STOCK_PIECES && ListingField(line, 7) == "0") {
      Result += SM.GetField(line, 1, ';');
      Result += ';';
    }
  }
  return SM.MonTrim(Result, ';');
}

std::string BuilGrilleClientsAvecFactureContenantCIP(platform::TFiles& aFiles,
                                                     const std::string& aCip7AndaCip13,
                                                     const TGrille& aGrilleFactures,
                                                     TRecentInvoiceProducts& aProduits,
                                                     platform::TDateTime aNow) {
  const std::string CIP7 = SM.GetField(aCip7AndaCip13, 1, ';');
  const std::string CIP13 = SM.GetField(aCip7AndaCip13, 2, ';');
  const bool useCip7 = CIP7.size() == 7;
  const bool useCip13 = CIP13.size() == 13;
  const std::string kNotSearched;

  std::string Result;
  for (int i = 0; i < aGrilleFactures.Count(); ++i) {
    const std::string& line = aGrilleFactures.Line(i);
    // Only the listing line is looked at for an old invoice: nothing of it is read from disk.
    if (AgeEnJours(ListingField(line, 2), aNow) > CONST_MAXDAYS_RAPPELDELOTS) continue;
    // Every recent invoice is loaded, even when neither code can be searched: a malformed one is
    // reported all the same.
    const std::string CurFact = SM.GetField(line, 1, ';');
    if (!aProduits.ContientProduit(CurFact, useCip7 ? CIP7 : kNotSearched, useCip13 ? CIP13 : kNotSearched))
      continue;
    const std::string CurClient = SM.GetField(line, 3, ';');

    bool found = false;
    std::vector<std::string> BLLines;
    // A delivery note missing or unreadable lists the invoice without its lots.
    if (const auto path = BonDeLivraisonPath(CurFact))
      platform::LoadLines(aFiles, *path, BLLines).IgnoreFailure();
    for (const auto& blLine : BLLines) {
      if (!SM.BeginsBy(blLine, CIP13)) continue;
      found = true;
      Result += CurClient + ";" + CurFact + ";" + SM.GetField(blLine, 3, ';') + ";";
    }
    if (!found) Result += CurClient + ";" + CurFact + ";;";
  }
  aProduits.OublierNonDemandees();
  return SM.MonTrim(Result, ';');
}

std::string BuilGrilleClientsAvecFactureContenantCIP(platform::TFiles& aFiles,
                                                     const std::string& aCip7AndaCip13,
                                                     const TGrille& aGrilleFactures,
                                                     const TFactureLignesReader& aBuildFactureLignes,
                                                     platform::TDateTime aNow) {
  TRecentInvoiceProducts produits(aFiles, CONST_FACTURES_REP, aBuildFactureLignes);
  return BuilGrilleClientsAvecFactureContenantCIP(aFiles, aCip7AndaCip13, aGrilleFactures, produits, aNow);
}
