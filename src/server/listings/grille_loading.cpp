#include "server/listings/grille_loading.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/lstring_manager_unit.h"
#include "common/ltrace_held_back.h"
#include "common/ltrace_unit.h"
#include "common/lxmldbmanager_unit.h"
#include "platform/progress_bar.h"
#include "platform/repaint.h"
#include "platform/run_beside.h"
#include "platform/text_view.h"
#include "server/listings/listing_weight.h"
#include "server/record_schema.h"

namespace {

// What differs between the three kinds of listing.
struct TGrilleKind {
  const TRecordSchema& fSchema;
  bool fWithWeight;  // last field is the stored weight, shown in kilograms
  const char* fTitle;
  const char* fStopMessage;
  bool fReportSizes;
};

// True when no two codes are equal ignoring case (the codes are known to be filled).
bool CodesAreUnique(std::vector<std::string_view> aCodes) {
  StableSortNoCase(aCodes);
  return std::adjacent_find(aCodes.begin(), aCodes.end(), [](std::string_view a, std::string_view b) {
           return CompareTextNoCase(a, b) == 0;
         }) == aCodes.end();
}

// True when no code is empty and no two codes are equal ignoring case.
bool CodesAreUniqueAndFilled(const std::vector<std::string>& aCodes) {
  return std::none_of(aCodes.begin(), aCodes.end(), [](const std::string& c) { return c.empty(); }) &&
         CodesAreUnique(std::vector<std::string_view>(aCodes.begin(), aCodes.end()));
}

constexpr const char* kEmptyFieldsWarning =
    "TBorvanServer_Form.FirstLoadGrille: fiches aux champs vides, listing construit fiche par fiche :";

// Rebuilds the value lists from each record's own fields, so that an empty field stays in its record.
void ReadRecordsOneByOne(const TGrilleKind& aKind, TXMLDBManager& aStore,
                         std::vector<std::vector<std::string>>& allStrList) {
  const std::string recordPrefix = aKind.fSchema.RecordPrefix();
  const std::vector<std::string>& codes = allStrList[0];
  for (std::size_t f = 1; f < aKind.fSchema.fFields.size(); ++f) {
    const std::string field = "." + std::string(aKind.fSchema.fFields[f]);
    std::vector<std::string> values;
    values.reserve(codes.size());
    for (const std::string& code : codes) {
      values.push_back(aStore.Get(recordPrefix + EscapePathValue(code) + field, -1));
    }
    allStrList[f] = std::move(values);
  }
}

// The listing line of record i.
template <class TValue>
std::string BuildLine(const TGrilleKind& aKind, std::size_t i, TValue&& aValue) {
  const std::size_t nbFields = aKind.fSchema.fFields.size();
  std::string curLine;
  std::size_t size = nbFields;
  for (std::size_t f = 0; f < nbFields; ++f) size += std::string_view(aValue(f, i)).size();
  curLine.reserve(size);
  for (std::size_t f = 0; f < nbFields; ++f) {
    if (f > 0) curLine += ';';
    if (aKind.fWithWeight && f == nbFields - 1)
      curLine += ListingWeightText(aValue(f, i));
    else
      curLine += aValue(f, i);
  }
  return curLine;
}

// The progress bar going over the records, as when it follows the building of their lines.
void ShowProgressOver(std::size_t aCount, platform::TProgressBar& aProgress) {
  for (std::size_t i = 0; i < aCount; ++i) {
    aProgress.SetPosition(static_cast<int>(i));
    platform::Repaint("BorvanServer_Form");
  }
}

// The listing line of each record, in index order, built as the progress bar advances.
template <class TValue>
std::vector<std::string> BuildLines(const TGrilleKind& aKind, std::size_t aCount,
                                    platform::TProgressBar& aProgress, TValue&& aValue) {
  std::vector<std::string> lines;
  lines.reserve(aCount);
  for (std::size_t i = 0; i < aCount; ++i) {
    aProgress.SetPosition(static_cast<int>(i));
    platform::Repaint("BorvanServer_Form");
    lines.push_back(BuildLine(aKind, i, aValue));
  }
  return lines;
}

// The usual index, where every record holds each field once with a value: its values lined up record
// by record come from one walk of the tree, and give the listing the whole-index lists would give.
// False, with nothing done, when the index is not of that shape or a code is repeated: the lists decide.
bool LoadAlignedRecords(const TGrilleKind& aKind, const TXMLDBManager& aStore, TGrille& aGrille,
                        platform::TTextView& aMemo, platform::TProgressBar& aProgress) {
  const std::string container(aKind.fSchema.fContainer);
  const std::string record(aKind.fSchema.fRecord);
  const std::vector<std::string> fields(aKind.fSchema.fFields.begin(), aKind.fSchema.fFields.end());
  std::optional<std::vector<std::string_view>> values = aStore.AlignedFieldValues(container, record, fields);
  if (!values) return false;
  const std::size_t nbFields = fields.size();
  const std::size_t count = values->size() / nbFields;
  std::vector<std::string_view> codes(count);
  for (std::size_t i = 0; i < count; ++i) codes[i] = (*values)[i * nbFields];
  // The lines are built while a second thread checks the codes; what the building reports (a weight
  // that does not read) is held back and made once the codes are known to be unique, after the title,
  // as when the lines were built after the check. Should a code be repeated, the lists decide and the
  // lines built are dropped, with their reports.
  bool unique = false;
  std::vector<std::string> lines;
  TReportsHeldBack heldBack;
  platform::RunBeside(
      [&unique, &codes] { unique = CodesAreUnique(std::move(codes)); },
      [&] {
        const TReportsHeldBack::TOnThisThread held(heldBack);
        lines.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
          lines.push_back(BuildLine(aKind, i, [&values, nbFields](std::size_t f, std::size_t r) {
            return (*values)[r * nbFields + f];
          }));
      });
  // The values (a view of every field of every record) are no longer needed: they go before the
  // listing takes its lines, rather than beside them.
  values.reset();
  if (!unique) return false;

  aMemo.Append(aKind.fTitle);
  aProgress.SetMax(static_cast<int>(count));
  heldBack.Release();
  ShowProgressOver(count, aProgress);
  aGrille.LoadLines(std::move(lines));
  return true;
}

bool FirstLoadGrille(const TGrilleKind& aKind, TXMLDBManager& aStore, TGrille& aGrille,
                     platform::TTextView& aMemo, platform::TProgressBar& aProgress) {
  aGrille.Clear();
  if (LoadAlignedRecords(aKind, aStore, aGrille, aMemo, aProgress)) return true;
  const std::size_t nbFields = aKind.fSchema.fFields.size();
  std::vector<std::vector<std::string>> allStrList(nbFields);
  // The whole-index list of every field, read in one walk of the index.
  std::vector<std::string> paths;
  for (std::string_view field : aKind.fSchema.fFields) paths.push_back(aKind.fSchema.FieldListPath(field));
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
  const std::string recordPath = aKind.fSchema.RecordsPath();
  const std::size_t records = aStore.Count(recordPath);
  const std::size_t codeFields = aStore.Count(recordPath + ".code");
  const bool recordsWithoutCode = records > codeFields;
  const bool recordsCoverEveryList =
      std::all_of(allStrList.begin(), allStrList.end(),
                  [records](const std::vector<std::string>& l) { return l.size() <= records; });
  const bool codesUsable = CodesAreUniqueAndFilled(allStrList[0]);
  if ((!sameSizes || recordsWithoutCode) && codeFields == count && recordsCoverEveryList && codesUsable) {
    M.Warning(kEmptyFieldsWarning, recordPath + ".");
    ReadRecordsOneByOne(aKind, aStore, allStrList);
  } else if (!sameSizes || codeFields != count || !codesUsable) {
    M.Show(aKind.fStopMessage);
    if (aKind.fReportSizes) {
      M.Error("tailles ", allStrList[0].size(), allStrList[1].size(), allStrList[2].size(),
              allStrList[3].size(), allStrList[4].size(), allStrList[5].size(), allStrList[6].size(),
              allStrList[7].size());
    }
    return false;
  }

  aGrille.LoadLines(BuildLines(
      aKind, count, aProgress,
      [&allStrList](std::size_t f, std::size_t i) -> const std::string& { return allStrList[f][i]; }));
  return true;
}

const TGrilleKind kFacturesKind{
    CONST_FACTURE_RECORDS, true, "First Load Grille Factures",
    "TBorvanServer_Form.FirstLoadGrilleFactures: probleme de taille des listes, doublons ou numeros de "
    "facture "
    "vides : JE SORS",
    true};

}  // namespace

bool FirstLoadGrilleFactures(TXMLDBManager& aFacturesXMLDBMgr, TGrille& aGrille, platform::TTextView& aMemo,
                             platform::TProgressBar& aProgress) {
  return FirstLoadGrille(kFacturesKind, aFacturesXMLDBMgr, aGrille, aMemo, aProgress);
}

bool LoadUsualGrilleFactures(const TXMLDBManager& aFacturesXMLDBMgr, TGrille& aGrille,
                             platform::TTextView& aMemo, platform::TProgressBar& aProgress) {
  return LoadAlignedRecords(kFacturesKind, aFacturesXMLDBMgr, aGrille, aMemo, aProgress);
}

bool FirstLoadGrilleDevis(TXMLDBManager& aDevisXMLDBMgr, TGrille& aGrille, platform::TTextView& aMemo,
                          platform::TProgressBar& aProgress) {
  static const TGrilleKind kind{
      CONST_DEVIS_RECORDS, true, "First Load Grille Devis",
      "TBorvanServer_Form.FirstLoadGrilleDevis: probleme de taille des listes, doublons ou numeros de devis "
      "vides : "
      "JE SORS",
      false};
  return FirstLoadGrille(kind, aDevisXMLDBMgr, aGrille, aMemo, aProgress);
}

bool FirstLoadGrilleAvoirs(TXMLDBManager& anAvoirsXMLDBMgr, TGrille& aGrille, platform::TTextView& aMemo,
                           platform::TProgressBar& aProgress) {
  static const TGrilleKind kind{CONST_AVOIR_RECORDS, false, "First Load Grille Avoir",
                                "TBorvanServer_Form.FirstLoadGrilleAvoirs: probleme de taille des listes, "
                                "doublons ou numeros d'avoir vides : "
                                "JE SORS",
                                false};
  return FirstLoadGrille(kind, anAvoirsXMLDBMgr, aGrille, aMemo, aProgress);
}
