#include "server/listings/grille_loading.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "common/lstring_manager_unit.h"
#include "common/ltrace_unit.h"
#include "common/lxmldbmanager_unit.h"
#include "platform/locale_format.h"
#include "platform/progress_bar.h"
#include "platform/repaint.h"
#include "platform/text_view.h"

namespace {

// What differs between the three kinds of listing.
struct TGrilleKind {
  const char* fPathPrefix;  // "factures.facture."
  std::vector<const char*> fFields;
  bool fWithWeight;  // last field is the stored weight, shown in kilograms
  const char* fTitle;
  const char* fStopMessage;
  bool fReportSizes;
};

// True when no code is empty and no two codes are equal ignoring case.
bool CodesAreUniqueAndFilled(std::vector<std::string> aCodes) {
  if (std::any_of(aCodes.begin(), aCodes.end(), [](const std::string& c) { return c.empty(); }))
    return false;
  std::sort(aCodes.begin(), aCodes.end(), TGrilleLineLess());
  TGrilleLineLess less;
  for (std::size_t i = 1; i < aCodes.size(); ++i) {
    if (!less(aCodes[i - 1], aCodes[i])) return false;
  }
  return true;
}

// Stored weight (grams) as the listing shows it: kilograms with at most two decimals, "0" under 0,01.
std::string WeightText(const std::string& aStoredWeight) {
  double poids = SM.MyStrToFloat(aStoredWeight) / 1000;
  if (poids < 0.01) poids = 0;
  return SM.FormatRealString(platform::FloatToText(poids), ',', 2);
}

constexpr const char* kEmptyFieldsWarning =
    "TBorvanServer_Form.FirstLoadGrille: fiches aux champs vides, listing construit fiche par fiche :";

// Rebuilds the value lists from each record's own fields, so that an empty field stays in its record.
void ReadRecordsOneByOne(const TGrilleKind& aKind, TXMLDBManager& aStore,
                         std::vector<std::vector<std::string>>& allStrList) {
  std::string recordPrefix(aKind.fPathPrefix);
  recordPrefix.pop_back();  // "factures.facture"
  recordPrefix += "-code=";
  const std::vector<std::string>& codes = allStrList[0];
  for (std::size_t f = 1; f < aKind.fFields.size(); ++f) {
    std::vector<std::string> values;
    values.reserve(codes.size());
    for (const std::string& code : codes) {
      values.push_back(aStore.Get(recordPrefix + SM.EscapeChars(code, ".-=") + "." + aKind.fFields[f], -1));
    }
    allStrList[f] = std::move(values);
  }
}

bool FirstLoadGrille(const TGrilleKind& aKind, TXMLDBManager& aStore, TGrille& aGrille,
                     platform::TTextView& aMemo, platform::TProgressBar& aProgress) {
  aGrille.Clear();
  const std::size_t nbFields = aKind.fFields.size();
  std::vector<std::vector<std::string>> allStrList(nbFields);
  // The whole-index list of every field, read in one walk of the index.
  std::vector<std::string> paths;
  for (const char* field : aKind.fFields) paths.push_back(std::string(aKind.fPathPrefix) + field);
  const std::vector<std::string> lists = aStore.GetMany(paths);
  for (std::size_t f = 0; f < nbFields; ++f) SM.FieldsToStringList(lists[f], ';', &allStrList[f], 1);
  aMemo.Append(aKind.fTitle);
  const std::size_t count = allStrList[0].size();
  aProgress.SetMax(static_cast<int>(count));

  const bool sameSizes =
      std::all_of(allStrList.begin(), allStrList.end(),
                  [count](const std::vector<std::string>& l) { return l.size() == count; });
  // A record may hold empty fields (a store of an empty weight), or no code field yet: a merged
  // invoice holds its client alone until an update completes it, and has no listing line till then.
  // The whole-field lists then no longer line up. As long as every code field is filled and no code
  // occurs twice, read the records of those codes field by field rather than refusing to start.
  std::string recordPath(aKind.fPathPrefix);
  recordPath.pop_back();  // "factures.facture"
  const std::size_t records = aStore.Count(recordPath);
  const std::size_t codeFields = aStore.Count(recordPath + ".code");
  const bool recordsWithoutCode = records > codeFields;
  const bool recordsCoverEveryList =
      std::all_of(allStrList.begin(), allStrList.end(),
                  [records](const std::vector<std::string>& l) { return l.size() <= records; });
  if ((!sameSizes || recordsWithoutCode) && codeFields == count && recordsCoverEveryList &&
      CodesAreUniqueAndFilled(allStrList[0])) {
    M.Warning(kEmptyFieldsWarning, aKind.fPathPrefix);
    ReadRecordsOneByOne(aKind, aStore, allStrList);
  } else if (!sameSizes || codeFields != count || !CodesAreUniqueAndFilled(allStrList[0])) {
    M.Show(aKind.fStopMessage);
    if (aKind.fReportSizes) {
      M.Error("tailles ", allStrList[0].size(), allStrList[1].size(), allStrList[2].size(),
              allStrList[3].size(), allStrList[4].size(), allStrList[5].size(), allStrList[6].size(),
              allStrList[7].size());
    }
    return false;
  }

  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    aProgress.SetPosition(static_cast<int>(i));
    platform::Repaint("BorvanServer_Form");
    std::string curLine;
    for (std::size_t f = 0; f < nbFields; ++f) {
      if (f > 0) curLine += ';';
      curLine += (aKind.fWithWeight && f == nbFields - 1) ? WeightText(allStrList[f][i]) : allStrList[f][i];
    }
    lines.push_back(std::move(curLine));
  }
  aGrille.LoadLines(std::move(lines));
  return true;
}

}  // namespace

bool FirstLoadGrilleFactures(TXMLDBManager& aFacturesXMLDBMgr, TGrille& aGrille, platform::TTextView& aMemo,
                             platform::TProgressBar& aProgress) {
  static const TGrilleKind kind{
      "factures.facture.",
      {"code", "date", "client", "societe", "montant_ht", "montant_ttc", "port", "poids_estime"},
      true,
      "First Load Grille Factures",
      "TBorvanServer_Form.FirstLoadGrilleFactures: probleme de taille des listes, doublons ou numeros de "
      "facture "
      "vides : JE SORS",
      true};
  return FirstLoadGrille(kind, aFacturesXMLDBMgr, aGrille, aMemo, aProgress);
}

bool FirstLoadGrilleDevis(TXMLDBManager& aDevisXMLDBMgr, TGrille& aGrille, platform::TTextView& aMemo,
                          platform::TProgressBar& aProgress) {
  static const TGrilleKind kind{
      "devis.devis.",
      {"code", "date", "client", "societe", "montant_ht", "montant_ttc", "port", "poids_estime"},
      true,
      "First Load Grille Devis",
      "TBorvanServer_Form.FirstLoadGrilleDevis: probleme de taille des listes, doublons ou numeros de devis "
      "vides : "
      "JE SORS",
      false};
  return FirstLoadGrille(kind, aDevisXMLDBMgr, aGrille, aMemo, aProgress);
}

bool FirstLoadGrilleAvoirs(TXMLDBManager& anAvoirsXMLDBMgr, TGrille& aGrille, platform::TTextView& aMemo,
                           platform::TProgressBar& aProgress) {
  static const TGrilleKind kind{"avoirs.avoir.",
                                {"code", "date", "client", "societe", "montant_ttc"},
                                false,
                                "First Load Grille Avoir",
                                "TBorvanServer_Form.FirstLoadGrilleAvoirs: probleme de taille des listes, "
                                "doublons ou numeros d'avoir vides : "
                                "JE SORS",
                                false};
  return FirstLoadGrille(kind, anAvoirsXMLDBMgr, aGrille, aMemo, aProgress);
}
