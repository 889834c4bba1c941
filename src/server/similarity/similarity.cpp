#include "server/similarity/similarity.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "common/ldatabase_unit.h"
#include "common/ldebug_unit.h"
#include "common/lstring_manager_unit.h"
#include "common/ltrace_held_back.h"
#include "platform/file_store.h"
#include "platform/locale_format.h"
#include "platform/progress_bar.h"
#include "platform/repaint.h"
#include "platform/run_beside.h"
#include "platform/text_file.h"
#include "platform/text_view.h"
#include "server/document_files.h"

namespace {

constexpr const char* kDateFormat = "jj/mm/aaaa";
// The start-up build gives each part of the listing at least this many invoices to examine, and
// compares at most this many parts at once.
constexpr std::size_t kFewestExaminedPerPart = 64;
constexpr std::size_t kMostSimilarityParts = 6;

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return CompareTextNoCase(a, b) == 0;
}

// The second ';'-field of a listing line, as SM.GetField(aLine, 2, ';') gives it, without a copy.
std::string_view SecondField(std::string_view aLine) {
  const std::size_t from = aLine.find(';');
  if (from == std::string_view::npos) return {};
  const std::size_t to = aLine.find(';', from + 1);
  return aLine.substr(from + 1, to == std::string_view::npos ? std::string_view::npos : to - from - 1);
}

}  // namespace

TSimilarity::TSimilarity(platform::TFiles& aFiles, TRequestCheckpoint& aCheckpoint, TGrille& aGrilleFactures,
                         platform::TTextView* aMemo, platform::TProgressBar* aProgress)
    : TRequestStateOwner(aCheckpoint),
      fFiles(aFiles),
      fGrilleFactures(aGrilleFactures),
      fMemo(aMemo),
      fProgress(aProgress) {}

TSimilarity::~TSimilarity() = default;

platform::TDateTime TSimilarity::DateOf(const std::string& aDate) {
  if (!fKeepReadings) return SM.MyStrToDate(aDate, kDateFormat);
  // The listing is in code order: the invoices of one day mostly follow each other.
  if (fLastDate.fValue != 0 && aDate == fLastDate.fText) return fLastDate.fValue;
  auto known = fDates.find(aDate);
  platform::TDateTime date = 0;
  if (known != fDates.end()) {
    date = known->second;
  } else {
    date = SM.MyStrToDate(aDate, kDateFormat);
    // 0 is also what an unreadable date gives: it is read again, so that it is reported each time.
    if (date == 0) return date;
    fDates.emplace(aDate, date);
  }
  fLastDate = {aDate, date};
  return date;
}

TMyDatabase& TSimilarity::LineTable(const std::string& aPath, std::unique_ptr<TMyDatabase>& aLoaded) {
  if (fKeepReadings) {
    auto known = fLineTables.find(aPath);
    if (known != fLineTables.end()) return *known->second;
  }
  aLoaded = std::make_unique<TMyDatabase>(fFiles, aPath);
  // A file that loads as no table (empty, unreadable) is loaded again each time, as it reports.
  if (!fKeepReadings || aLoaded->DataFieldCount() == 0) return *aLoaded;
  return *fLineTables.emplace(aPath, std::move(aLoaded)).first->second;
}

namespace {

// Largest table a line file loads as (fields x lines), as the table loader counts.
constexpr long long kMostLineTableCells = 4'000'000;

// The values of the "code" field of a table file's lines, sorted, when the file loads as a table with
// that field and lines and no code holds an escaped line break; nothing otherwise.
std::optional<std::vector<std::string>> SortedCodes(const std::vector<std::string>& aLines) {
  if (aLines.size() < 2) return std::nullopt;
  const std::string_view header = aLines[0];
  const long long fields = SM.FieldCount(header, ';');
  if (fields * static_cast<long long>(aLines.size() - 1) > kMostLineTableCells) return std::nullopt;
  // The first field named "code" is the one queried.
  std::size_t field = 0;
  for (std::size_t start = 0;; ++field) {
    const std::size_t end = header.find(';', start);
    if (header.substr(start, end - start) == "code") break;
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
  std::vector<std::string> codes;
  codes.reserve(aLines.size() - 1);
  for (std::size_t line = 1; line < aLines.size(); ++line) {
    std::string_view rest = aLines[line];
    for (std::size_t f = 0; f < field && !rest.empty(); ++f) {
      const std::size_t end = rest.find(';');
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    const std::string_view code = rest.substr(0, rest.find(';'));
    if (code.find("\\n") != std::string_view::npos) return std::nullopt;
    codes.emplace_back(code);
  }
  std::sort(codes.begin(), codes.end());
  return codes;
}

}  // namespace

const TSimilarity::TLineCodes* TSimilarity::LineCodes(const std::string& aPath,
                                                      std::unique_ptr<TMyDatabase>& aLoaded) {
  if (auto known = fLineCodes.find(aPath); known != fLineCodes.end()) return &known->second;
  if (fLineTables.count(aPath) != 0) return nullptr;
  // A file that reads as a table of codes loads as one without a report: its codes are read from its
  // lines. Any other is loaded as a table, with the reports of the loading.
  std::vector<std::string> lines;
  if (platform::LoadLines(fFiles, aPath, lines)) {
    if (std::optional<std::vector<std::string>> codes = SortedCodes(lines))
      return &fLineCodes.emplace(aPath, TLineCodes{std::move(*codes)}).first->second;
  }
  aLoaded = std::make_unique<TMyDatabase>(fFiles, aPath);
  // Kept whole, as LineTable keeps it, when it loads as a table.
  if (aLoaded->DataFieldCount() != 0) fLineTables.emplace(aPath, std::move(aLoaded));
  return nullptr;
}

TMyDatabase& TSimilarity::KeptLineTable(const std::string& aPath, const TLineCodes* aCodes,
                                        std::unique_ptr<TMyDatabase>& aLoaded) {
  // A file whose codes were kept loads as a table with lines, without a report.
  if (aCodes != nullptr) aLoaded = std::make_unique<TMyDatabase>(fFiles, aPath);
  return aLoaded != nullptr ? *aLoaded : *fLineTables.at(aPath);
}

bool TSimilarity::Exists(const std::string& aPath) const {
  // A file the start-up build loaded is still there: nothing changes the files while it runs.
  return (fKeepReadings && (fLineTables.count(aPath) != 0 || fLineCodes.count(aPath) != 0)) ||
         fFiles.FileExists(aPath);
}

double TSimilarity::ComparePieces(const std::string& Piece1, const std::string& Piece2) {
  std::string pieceRep;
  if (SM.BeginsBy(Piece1, "FA")) {
    pieceRep = CONST_FACTURES_REP;
  } else if (SM.BeginsBy(Piece1, "DE")) {
    pieceRep = CONST_DEVIS_REP;
  } else if (SM.BeginsBy(Piece1, "AV")) {
    pieceRep = CONST_AVOIRS_REP;
  }
  // A code that cannot name a file inside the folder is a document without a file.
  const std::optional<std::string> file1 = DocumentFilePath(pieceRep, Piece1);
  const std::optional<std::string> file2 = DocumentFilePath(pieceRep, Piece2);
  if (!file1 || !file2 || !Exists(*file1) || !Exists(*file2)) return 0;

  std::unique_ptr<TMyDatabase> loaded1, loaded2;
  if (fKeepReadings && *file2 != *file1) {
    // The start-up build compares thousands of files, each many times: of a file with a "code" field
    // and lines it keeps the codes only, which give the score its table would give.
    const TLineCodes* codes1 = LineCodes(*file1, loaded1);
    const TLineCodes* codes2 = LineCodes(*file2, loaded2);
    if (codes1 != nullptr && codes2 != nullptr) return Score(*codes1, *codes2);
    return Score(KeptLineTable(*file1, codes1, loaded1), KeptLineTable(*file2, codes2, loaded2));
  }
  TMyDatabase& piece1DB = LineTable(*file1, loaded1);
  // Both tables are queried in turn: one file compared with itself is loaded twice.
  TMyDatabase& piece2DB = *file2 == *file1 ? *(loaded2 = std::make_unique<TMyDatabase>(fFiles, *file2))
                                           : LineTable(*file2, loaded2);
  return Score(piece1DB, piece2DB);
}

double TSimilarity::Score(const TLineCodes& aPiece1, const TLineCodes& aPiece2) {
  int identic = 0;
  for (const std::string& code : aPiece1.fSorted)
    if (std::binary_search(aPiece2.fSorted.begin(), aPiece2.fSorted.end(), code)) ++identic;
  return identic * 2.0 * 100.0 / static_cast<double>(aPiece1.fSorted.size() + aPiece2.fSorted.size());
}

double TSimilarity::Score(TMyDatabase& piece1DB, TMyDatabase& piece2DB) {
  piece1DB.QueryAll();
  int identic = 0;
  for (int i = 0; i < piece1DB.QueryGetResultCount(); ++i) {
    piece2DB.Query("code", piece1DB.QueryGetResultString("code", i), qmExact);
    if (piece2DB.QueryGetResultCount() > 0) ++identic;
  }
  piece1DB.QueryAll();
  piece2DB.QueryAll();
  const int lines = piece1DB.QueryGetResultCount() + piece2DB.QueryGetResultCount();
  // Two documents without any line share nothing worth a warning.
  if (lines == 0) return 0;
  return identic * 2.0 * 100.0 / lines;
}

std::string TSimilarity::CheckSimilarity(const std::string& aFacture) {
  DM.DeclareBegin("TBorvanServer_Form.CheckSimilarity");
  std::string result;
  const std::string* ownLine =
      SM.BeginsBy(aFacture, "FA") ? fGrilleFactures.FindLineOfCode(aFacture) : nullptr;
  if (ownLine != nullptr) {
    const std::string curDate = SM.GetField(*ownLine, 2, ';');
    const std::string curClient = SM.GetField(*ownLine, 3, ';');
    // The invoice's own date is read once; an unreadable one is read (and reported) at each comparison.
    platform::TDateTime ownDate = 0;
    const auto ownDateOnce = [this, &curDate, &ownDate] {
      return ownDate != 0 ? ownDate : (ownDate = DateOf(curDate));
    };
    const auto consider = [&](const std::string& line) {
      if (SameIgnoringCase(line, *ownLine)) return;
      if (platform::DaysBetween(DateOf(SM.GetField(line, 2, ';')), ownDateOnce()) >
          CONST_MAXDAYS_SIMILARITYCHECK)
        return;
      const std::string code = SM.GetField(line, 1, ';');
      if (ComparePieces(aFacture, code) > CONST_PERCENTAGE_SIMILARITY_ALERT) result += code + ";";
    };
    // Only the lines of the same client can qualify; the client index gives them in listing order.
    if (const auto* clientLines = fGrilleFactures.LinesOfClient(curClient)) {
      platform::TDateTime own = 0;
      if (fKeepReadings && platform::TextToDate(curDate, own)) {
        for (std::size_t i : LinesNear(*clientLines, own)) consider(*(*clientLines)[i]);
      } else {
        for (const std::string* line : *clientLines) consider(*line);
      }
    }
  }
  if (!result.empty()) result.pop_back();
  DM.DeclareEnd("TBorvanServer_Form.CheckSimilarity");
  return result;
}

std::vector<std::size_t> TSimilarity::LinesNear(const TGrille::TClientLines& aClientLines,
                                                platform::TDateTime aDate) {
  auto known = fClientDates.find(&aClientLines);
  if (known == fClientDates.end()) {
    TClientDates dates;
    for (std::size_t i = 0; i < aClientLines.size(); ++i) {
      platform::TDateTime date = 0;
      if (platform::TextToDate(SecondField(*aClientLines[i]), date))
        dates.fByDate.emplace_back(date, i);
      else
        dates.fUnread.push_back(i);
    }
    std::sort(dates.fByDate.begin(), dates.fByDate.end());
    known = fClientDates.emplace(&aClientLines, std::move(dates)).first;
  }
  const TClientDates& dates = known->second;
  // A margin of a day beyond the limit: the comparison itself decides, on whole days.
  const double reach = CONST_MAXDAYS_SIMILARITYCHECK + 1;
  std::vector<std::size_t> lines = dates.fUnread;
  const auto from = std::lower_bound(dates.fByDate.begin(), dates.fByDate.end(),
                                     std::make_pair(aDate - reach, std::size_t{0}));
  for (auto it = from; it != dates.fByDate.end() && it->first <= aDate + reach; ++it)
    lines.push_back(it->second);
  std::sort(lines.begin(), lines.end());
  return lines;
}

bool TSimilarity::HasPair(const std::string& aPair) const {
  return std::binary_search(fSimilarityList.begin(), fSimilarityList.end(), aPair, TGrilleLineLess());
}

void TSimilarity::AddPair(const std::string& aPair) {
  auto it = std::lower_bound(fSimilarityList.begin(), fSimilarityList.end(), aPair, TGrilleLineLess());
  if (it != fSimilarityList.end() && SameIgnoringCase(*it, aPair)) return;
  fSimilarityList.insert(it, aPair);
}

void TSimilarity::FirstBuildSimilarityList() {
  FirstBuildSimilarityList(platform::Now());
}

void TSimilarity::FirstBuildSimilarityList(platform::TDateTime aNow) {
  DM.DeclareBegin("TBorvanServer_Form.FirstBuildSimilarityList");
  if (fMemo != nullptr) fMemo->Append("Construction de la Similarity List");
  fSimilarityList.clear();
  const int count = fGrilleFactures.Count();
  if (fProgress != nullptr) fProgress->SetMax(count);
  // The listing is cut into parts holding about as many of the invoices examined: this thread compares
  // the first part while each other part is compared on a thread of its own, with readings of its own,
  // its reports held back and made afterwards in turn. The pairs are then added in listing order, so
  // that the list and the reports are those of one thread comparing every invoice in turn.
  const std::vector<int> starts = PartStarts(aNow);
  std::vector<std::vector<TFound>> found(starts.size());
  std::vector<TReportsHeldBack> heldBack(starts.size());
  // Helpers of the build only: no request undoes them.
  TRequestCheckpoint unlisted;
  std::vector<std::unique_ptr<TSimilarity>> helpers;
  for (std::size_t part = 1; part < starts.size(); ++part)
    helpers.push_back(std::make_unique<TSimilarity>(fFiles, unlisted, fGrilleFactures));
  const auto partEnd = [&starts, count](std::size_t part) {
    return part + 1 < starts.size() ? starts[part + 1] : count;
  };
  const std::function<void(std::size_t)> compareFrom = [&](std::size_t first) {
    const auto compare = [&, first] {
      if (first == 0) {
        found[0] = FindSimilar(0, partEnd(0), aNow);
        return;
      }
      const TReportsHeldBack::TOnThisThread held(heldBack[first]);
      const platform::TRepaintsMutedOnThisThread muted;
      found[first] = helpers[first - 1]->FindSimilar(starts[first], partEnd(first), aNow);
    };
    if (first + 1 < starts.size())
      platform::RunBeside([&compareFrom, first] { compareFrom(first + 1); }, compare);
    else
      compare();
  };
  compareFrom(0);
  for (std::size_t part = 1; part < starts.size(); ++part) heldBack[part].Release();
  if (starts.size() > 1 && fProgress != nullptr) fProgress->SetPosition(count - 1);
  for (const std::vector<TFound>& part : found) {
    for (const auto& [codeA, similar] : part) {
      for (const std::string& codeB : similar) {
        if (!HasPair(codeA + ";" + codeB) && !HasPair(codeB + ";" + codeA)) AddPair(codeA + ";" + codeB);
      }
    }
  }
  DM.DeclareEnd("TBorvanServer_Form.FirstBuildSimilarityList");
}

std::vector<TSimilarity::TFound> TSimilarity::FindSimilar(int aFrom, int aTo, platform::TDateTime aNow) {
  std::vector<TFound> found;
  fKeepReadings = true;
  for (int i = aFrom; i < aTo; ++i) {
    if (fProgress != nullptr) fProgress->SetPosition(i);
    platform::Repaint("BorvanServer_Form");
    const std::string& line = fGrilleFactures.Line(i);
    if (platform::DaysBetween(aNow, DateOf(SM.GetField(line, 2, ';'))) > CONST_MAXDAYS_SIMILARITYCHECK)
      continue;
    TFound& invoice = found.emplace_back();
    invoice.fCode = SM.GetField(line, 1, ';');
    SM.FieldsToStringList(CheckSimilarity(invoice.fCode), ';', &invoice.fSimilar, 1);
  }
  fKeepReadings = false;
  fDates.clear();
  fLastDate = {};
  fLineTables.clear();
  fLineCodes.clear();
  fClientDates.clear();
  return found;
}

std::vector<int> TSimilarity::PartStarts(platform::TDateTime aNow) const {
  // Only where the cuts fall depends on these dates, never what is found: they are read without a
  // report (the comparisons read them again, and report those that do not read).
  std::vector<int> examined;
  std::string_view lastDate;
  bool lastExamined = false;
  for (int i = 0; i < fGrilleFactures.Count(); ++i) {
    const std::string& line = fGrilleFactures.Line(i);
    const std::size_t from = line.find(';');
    const std::string_view date =
        from == std::string::npos ? std::string_view() : std::string_view(line).substr(from + 1, 10);
    if (date != lastDate) {
      lastDate = date;
      platform::TDateTime read = 0;  // read without a report
      lastExamined = platform::TextToDate(date, read) &&
                     platform::DaysBetween(aNow, read) <= CONST_MAXDAYS_SIMILARITYCHECK;
    }
    if (lastExamined) examined.push_back(i);
  }
  // A part with too few invoices to examine is not worth a thread of its own.
  const std::size_t parts =
      std::clamp<std::size_t>(examined.size() / kFewestExaminedPerPart, 1, kMostSimilarityParts);
  std::vector<int> starts{0};
  for (std::size_t part = 1; part < parts; ++part) starts.push_back(examined[examined.size() * part / parts]);
  return starts;
}

std::string TSimilarity::BuildSimilarityList() {
  DM.DeclareBegin("TBorvanServer_Form.BuildSimilarityList");
  std::string result;
  for (std::size_t i = 0; i < fSimilarityList.size(); ++i) {
    if (i > 0) result += ';';
    result += fSimilarityList[i];
  }
  DM.DeclareEnd("TBorvanServer_Form.BuildSimilarityList");
  return result;
}

void TSimilarity::UpdateSimilarity(const std::string& aFact) {
  DM.DeclareBegin("TBorvanServer_Form.UpdateSimilarity");
  std::vector<std::string> simRes;
  SM.FieldsToStringList(CheckSimilarity(aFact), ';', &simRes, 1);
  std::erase_if(fSimilarityList, [&aFact](const std::string& pair) {
    return SM.GetField(pair, 1, ';') == aFact || SM.GetField(pair, 2, ';') == aFact;
  });
  for (const std::string& codeB : simRes) {
    fGrilleFactures.QueueEntry(aFact + ";similarity;" + codeB);
    AddPair(aFact + ";" + codeB);
  }
  DM.DeclareEnd("TBorvanServer_Form.UpdateSimilarity");
}
