#pragma once
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

class TXMLDBManager;
namespace platform {
class TTextView;
class TProgressBar;
}  // namespace platform

// The operator's consistency check of the stores ("Verif Bases"): the three XML indexes, read through
// their managers and again as plain text, against the line files of ./Data/Factures/, ./Data/Devis/ and
// ./Data/Avoirs/. Every problem found is one line of the request log view; nothing is changed.
// The check runs as a sequence of small steps, each handed to aPost (which queues it on the event loop)
// after the previous one, so requests are served between its items. It works from the code lists read
// when it starts, whatever requests change meanwhile.
class TAnalyseBases {
 public:
  using TPoster = std::function<void(std::function<void()>)>;

  TAnalyseBases(TXMLDBManager& aFactures, TXMLDBManager& aDevis, TXMLDBManager& aAvoirs,
                platform::TTextView& aMemo, platform::TProgressBar& aProgress, TPoster aPost);
  TAnalyseBases(const TAnalyseBases&) = delete;
  TAnalyseBases& operator=(const TAnalyseBases&) = delete;

  // Starts a check through aPost; aOnEnd runs after its last line. False (and a warning) when a check
  // is already running.
  bool AnalyseBases(std::function<void()> aOnEnd = {});
  bool Running() const { return fPhase != TPhase::Idle; }
  // Runs the next item of the check in place; false once the check has ended. Used by AnalyseBases'
  // steps and by callers that have no event loop.
  bool Step();
  // Starts a check and runs it to its end without yielding.
  void RunToEnd();
  // Problems the last (or running) check has written to the log view, headers not counted.
  int ProblemCount() const { return fProblems; }

 private:
  enum class TPhase {
    Idle,
    Start,
    Physical,
    Records,
    ExcessHeader,
    ExcessList,
    ExcessFile,
    MissingHeader,
    MissingKind,
    MissingCode,
    End
  };
  struct TKindState {
    TXMLDBManager* Store;
    const char* Folder;
    std::string CodeList;  // ';'-joined, as the index gave it
    std::vector<std::string> Codes;
    std::unordered_set<std::string> CodeSet;
  };

  void Begin();
  void Log(const std::string& aLine);  // a problem found
  void LogHeader(const std::string& aLine);
  void StepPhysical();
  void StepRecord();
  void StepExcessFile();
  void PostNext();

  TKindState fKinds[3];
  platform::TTextView& fMemo;
  platform::TProgressBar& fProgress;
  TPoster fPost;
  std::function<void()> fOnEnd;

  TPhase fPhase = TPhase::Idle;
  int fKind = 0;
  std::size_t fItem = 0;
  std::vector<std::string> fFileLines;
  std::vector<std::string> fFolderFiles;
  int fFilesExamined = 0;
  int fProblems = 0;
};

// The operator's list of one year's credit notes ("Button3"): one trace line
// code;date;client;societe;montant_ttc for every credit note whose date contains aYear, in store order.
void ListeAvoirsDeLAnnee(TXMLDBManager& aAvoirs, const std::string& aYear);
inline constexpr const char* CONST_ANNEE_LISTE_AVOIRS = "2016";
