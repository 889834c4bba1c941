#include "server/exports/delivery_notes.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/lmystringgrid_unit.h"
#include "common/lstring_manager_unit.h"
#include "common/ltrace_unit.h"
#include "platform/file_store.h"
#include "platform/text_file.h"
#include "server/document_files.h"

namespace {

// A value as a table file keeps it: a line break becomes backslash + "n", so the note keeps one line
// per lot.
std::string TableCellText(std::string_view aValue) {
  std::string out;
  out.reserve(aValue.size());
  for (std::size_t i = 0; i < aValue.size(); ++i) {
    const char c = aValue[i];
    if (c == '\r' || c == '\n') {
      out += "\\n";
      if (c == '\r' && i + 1 < aValue.size() && aValue[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string JoinLinesCRLF(const std::vector<std::string>& aLines) {
  std::size_t size = 0;
  for (const auto& l : aLines) size += l.size() + 2;
  std::string out;
  out.reserve(size);
  for (const auto& l : aLines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

platform::TStatus WriteNote(platform::TFiles& aFiles, const std::string& aPath,
                            const std::vector<std::string>& aLines, const char* aWho) {
  if (aFiles.ReplaceFileDurably(aPath, JoinLinesCRLF(aLines))) return platform::TStatus::Ok();
  return platform::TStatus::Failure(
      MessageText(std::string(aWho) + " : impossible d'ecrire le bon de livraison", aPath));
}

}  // namespace

std::string BonDeLivraisonFileName(const std::string& aFactNum) {
  const int len = static_cast<int>(aFactNum.size());
  return "BL" + SM.MyStrCopy(aFactNum, 3, len) + ".db";
}

std::optional<std::string> BonDeLivraisonPath(const std::string& aFactNum) {
  const std::string name = BonDeLivraisonFileName(aFactNum);
  if (!IsSingleFileNameComponent(name)) return std::nullopt;
  return std::string(CONST_BONSDELIVRAISON_REP) + name;
}

platform::TStatus BonsLivraisonAddLotEtPeremption(platform::TFiles& aFiles, const std::string& aMsg) {
  const char* who = "TBorvanServer_Form.BonsLivraisonAddLotEtPeremption";
  const std::string TheCode = SM.GetField(aMsg, 1, ';');
  const std::string TheDesignation = SM.GetField(aMsg, 2, ';');
  const std::string TheLot = SM.GetField(aMsg, 3, ';');
  const std::string ThePeremption = SM.GetField(aMsg, 4, ';');
  const std::string TheFacturesConcernees = SM.ExtractFields(aMsg, 5, SM.FieldCount(aMsg, ';'), ';');
  std::vector<std::string> factures;
  SM.FieldsToStringList(TheFacturesConcernees, ';', &factures, 1);
  if (TheFacturesConcernees.empty()) factures.clear();

  // Every mention of an invoice appends one line; each note is then rewritten once.
  std::vector<std::string> paths;
  std::unordered_map<std::string, int> mentions;
  for (const auto& CurFact : factures) {
    const auto path = BonDeLivraisonPath(CurFact);
    if (!path) continue;
    if (mentions[*path]++ == 0) paths.push_back(*path);
  }
  if (static_cast<int>(paths.size()) > CONST_MAX_BONS_PAR_LOT) {
    return platform::TStatus::Failure(
        MessageText(std::string(who) + " : trop de factures concernees, rien n'est enregistre",
                    static_cast<int>(paths.size())));
  }

  const std::string line = TableCellText(TheCode) + ";" + TableCellText(TheDesignation) + ";" +
                           TableCellText(TheLot) + ";" + TableCellText(ThePeremption);
  for (const auto& path : paths) {
    std::vector<std::string> lines;
    if (aFiles.FileExists(path)) {
      if (!platform::LoadLines(aFiles, path, lines)) {
        M.Error(std::string(who) + " : bon de livraison illisible", path);
        continue;
      }
    } else {
      lines.push_back(CONST_ENTETE_BON_DE_LIVRAISON);
    }
    lines.insert(lines.end(), static_cast<std::size_t>(mentions[path]), line);
    // The other notes are written all the same: each failure is reported in turn.
    if (platform::TStatus written = WriteNote(aFiles, path, lines, who); !written)
      M.ErrorText(written.Message());
  }
  return platform::TStatus::Ok();
}

platform::TStatusOr<std::string> BuildBonDeLivraisonLignes(platform::TFiles& aFiles,
                                                           const std::string& aFactNum,
                                                           TMyStringGrid& aTriGrid) {
  const char* who = "TBorvanServer_Form.BuildBonDeLivraisonLignes";
  const std::string BLName = BonDeLivraisonFileName(aFactNum);
  const auto path = BonDeLivraisonPath(aFactNum);
  if (!path || !aFiles.FileExists(*path)) {
    return platform::TStatus::Failure(
        MessageText(std::string(who) + " : Bon de Livraison " + BLName + " introuvable"));
  }

  // Repeated lines go, the first of each kept; the header is never compared.
  std::vector<std::string> BLFile;
  if (!platform::LoadLines(aFiles, *path, BLFile)) {
    return platform::TStatus::Failure(
        MessageText(std::string(who) + " : Bon de Livraison " + BLName + " illisible"));
  }
  std::vector<std::string> kept;
  kept.reserve(BLFile.size());
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = 0; i < BLFile.size(); ++i) {
    if (i == 0 || seen.insert(BLFile[i]).second) kept.push_back(BLFile[i]);
  }
  seen.clear();
  // Without a repeated line the note is left to the sorted write below: one durable write, not two.
  const bool hadRepeats = kept.size() != BLFile.size();
  BLFile.clear();
  if (hadRepeats)
    if (platform::TStatus written = WriteNote(aFiles, *path, kept, who); !written) return written;

  // The grid refuses a table too big for it and would then keep the last note it showed: check the size
  // before loading and the shape after, so that another note's lines are never written into this one.
  const int nbFields = kept.empty() ? 0 : SM.FieldCount(kept[0], ';');
  const long long nbRows = std::max<long long>(static_cast<long long>(kept.size()) - 1, 1);
  const long long cells = (aTriGrid.GetFixedCols() + nbFields) * (aTriGrid.GetFixedRows() + nbRows);
  if (kept.empty() || cells > CONST_MAX_GRID_CELLS) {
    return platform::TStatus::Failure(
        MessageText(std::string(who) + " : Bon de Livraison " + BLName + " impossible a trier"));
  }
  aTriGrid.LoadFromDB(aFiles, *path);
  if (aTriGrid.GetColCount() != aTriGrid.GetFixedCols() + nbFields ||
      aTriGrid.GetRowCount() != aTriGrid.GetFixedRows() + nbRows) {
    return platform::TStatus::Failure(
        MessageText(std::string(who) + " : Bon de Livraison " + BLName + " impossible a trier"));
  }
  aTriGrid.TrierColonne("designation");
  aTriGrid.SaveToDB(aFiles, *path, true);  // leaves a note already stored sorted as it is

  std::string Result;
  for (int r = aTriGrid.GetFixedRows(); r < aTriGrid.GetRowCount(); ++r) {
    for (int c = 1; c <= 4; ++c) {
      Result += aTriGrid.GetCell(c, r);
      Result += ';';
    }
  }
  return SM.RemoveCharsFromEnd(Result, 1);
}
