#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "platform/locale_format.h"
#include "server/listings/grille.h"

class TMyDatabase;
namespace platform {
class TTextView;
class TProgressBar;
}  // namespace platform

// Two invoices look alike when their score is strictly above this.
constexpr std::int8_t CONST_PERCENTAGE_SIMILARITY_ALERT = 85;
// Largest number of whole days between two compared invoices; also the age limit, counted from now, of
// the invoices examined at start-up.
constexpr std::int8_t CONST_MAXDAYS_SIMILARITYCHECK = 45;

// Look-alike invoices (same client, dates at most 45 days apart, mostly the same product codes): the
// list of such pairs "A;B", kept sorted (case-insensitive, duplicates ignored), and the warnings
// queued to the clients' invoice change queues.
class TSimilarity : public TRequestStateOwner {
 public:
  // The line files are read through aFiles. aMemo / aProgress: the window's log view and progress bar,
  // used by the start-up build; may be null.
  TSimilarity(platform::TFiles& aFiles, TRequestCheckpoint& aCheckpoint, TGrille& aGrilleFactures,
              platform::TTextView* aMemo = nullptr, platform::TProgressBar* aProgress = nullptr);
  ~TSimilarity();

  // Score of two documents' line files ("./Data/<kind>/<code>.db", kind chosen by Piece1's prefix):
  // lines of Piece1 whose product code occurs in Piece2, x 200 / (lines of both). 0 when a file is
  // missing or both hold no line.
  double ComparePieces(const std::string& Piece1, const std::string& Piece2);
  // Codes of the invoices similar to aFacture, in listing order, joined by ';'.
  std::string CheckSimilarity(const std::string& aFacture);
  // Builds the list from the invoices dated at most 45 whole days from now; queues nothing.
  void FirstBuildSimilarityList();
  // The same, counting the days from aNow.
  void FirstBuildSimilarityList(platform::TDateTime aNow);
  // "LISTEFACTURESSIMILAIRES": the pairs in list order joined by ';'.
  std::string BuildSimilarityList();
  // Recomputes the pairs of aFact from the listing as it stands, and queues
  // aFact;similarity;B to every invoice queue for each pair found.
  void UpdateSimilarity(const std::string& aFact);

  const std::vector<std::string>& SimilarityList() const { return fSimilarityList; }
  // The list is kept whole at a checkpoint and put back by a rollback.
  void Checkpoint() override { fKeptList = fSimilarityList; }
  bool Rollback() override {
    if (fKeptList) fSimilarityList = *fKeptList;
    return true;
  }

 private:
  // An invoice examined by the start-up build and the codes of those it looks like.
  struct TFound {
    std::string fCode;
    std::vector<std::string> fSimilar;
  };
  // The invoices examined among the listing's lines aFrom to aTo (excluded), in listing order, with
  // their look-alikes; the readings are kept meanwhile.
  std::vector<TFound> FindSimilar(int aFrom, int aTo, platform::TDateTime aNow);
  // The first line of each part of the listing that the start-up build compares on a thread of its
  // own, the first part (line 0) included.
  std::vector<int> PartStarts(platform::TDateTime aNow) const;
  void AddPair(const std::string& aPair);
  bool HasPair(const std::string& aPair) const;
  // A listing date ("jj/mm/aaaa") as a date-time; an unreadable one is reported at each reading.
  platform::TDateTime DateOf(const std::string& aDate);
  // Whether the file at aPath exists.
  bool Exists(const std::string& aPath) const;
  // The positions, in listing order, of the lines of one client whose date may lie within the limit of
  // aDate, and of those whose date does not read as a date: the others cannot qualify, and reading them
  // reports nothing. Start-up build only: the lines' dates are sorted once per client.
  std::vector<std::size_t> LinesNear(const TGrille::TClientLines& aClientLines, platform::TDateTime aDate);
  // The line file at aPath, loaded (or taken from those loaded by the start-up build).
  TMyDatabase& LineTable(const std::string& aPath, std::unique_ptr<TMyDatabase>& aLoaded);
  // A line file as the start-up build keeps it when it has a "code" field and lines: its codes, sorted.
  struct TLineCodes {
    std::vector<std::string> fSorted;
  };
  // The codes of the line file at aPath, kept by the start-up build; nullptr for a file that is not of
  // that kind: its table is then kept as LineTable keeps it, or left in aLoaded when it is not kept.
  const TLineCodes* LineCodes(const std::string& aPath, std::unique_ptr<TMyDatabase>& aLoaded);
  // The table of a file compared by the start-up build: loaded again when only its codes were kept.
  TMyDatabase& KeptLineTable(const std::string& aPath, const TLineCodes* aCodes,
                             std::unique_ptr<TMyDatabase>& aLoaded);
  // The score of two loaded line files.
  static double Score(TMyDatabase& piece1DB, TMyDatabase& piece2DB);
  static double Score(const TLineCodes& aPiece1, const TLineCodes& aPiece2);

  platform::TFiles& fFiles;
  TGrille& fGrilleFactures;
  platform::TTextView* fMemo;
  platform::TProgressBar* fProgress;
  std::vector<std::string> fSimilarityList;
  std::optional<std::vector<std::string>> fKeptList;
  // While the start-up build runs, and only then (nothing changes the files or the listing meanwhile):
  // the dates read and the line files loaded, each once rather than once per comparison.
  bool fKeepReadings = false;
  std::unordered_map<std::string, platform::TDateTime> fDates;
  struct TDateRead {
    std::string fText;
    platform::TDateTime fValue = 0;
  };
  TDateRead fLastDate;
  std::unordered_map<std::string, std::unique_ptr<TMyDatabase>> fLineTables;
  std::unordered_map<std::string, TLineCodes> fLineCodes;
  struct TClientDates {
    std::vector<std::pair<platform::TDateTime, std::size_t>> fByDate;  // (date, position), by date
    std::vector<std::size_t> fUnread;                                  // positions, in order
  };
  std::unordered_map<const TGrille::TClientLines*, TClientDates> fClientDates;
};
