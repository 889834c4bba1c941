#pragma once
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/files.h"
#include "server/maintenance/verification_report.h"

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

  // The line files and indexes are read through aFiles.
  TAnalyseBases(platform::TFiles& aFiles, TXMLDBManager& aFactures, TXMLDBManager& aDevis,
                TXMLDBManager& aAvoirs, platform::TTextView& aMemo, platform::TProgressBar& aProgress,
                TPoster aPost);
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
  // The report of the last (or running) check; once it has ended, each problem listed is marked that
  // no longer held at its end.
  const TVerificationReport& Report() const { return fReport; }
  // What the running check is at, for the operator ("Factures : fiches"...); empty when idle.
  std::string PhaseCaption() const;

 private:
  platform::TFiles& fFiles;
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
    Recheck,
    End
  };
  // How a problem is looked at again at the end of the check.
  enum class TRecheckKind { None, CodeField, Field, Excess, Missing };
  struct TRecheck {
    TRecheckKind fWhat;
    int fKind;
    std::string fCode;  // the record's code, or the file's name for an excess file
    int fField;         // index of the field check
  };
  struct TKindState {
    TXMLDBManager* Store;
    const char* Folder;
    std::string CodeList;  // ';'-joined, as the index gave it
    std::vector<std::string> Codes;
    std::unordered_set<std::string> CodeSet;
  };

  void Begin();
  // The codes of the three indexes, as they are now.
  void ReadCodeLists();
  // A problem found: a line of the log view and an entry of the report.
  void Log(const std::string& aLine, const std::string& aKind,
           TRecheck aRecheck = {TRecheckKind::None, 0, {}, 0});
  void LogHeader(const std::string& aLine);
  void StepPhysical();
  void StepRecord();
  void StepExcessFile();
  void PostNext();
  void BeginRecheck();
  void StepRecheck();
  bool StillHolds(const TRecheck& aRecheck) const;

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
  TVerificationReport fReport;
  std::vector<TRecheck> fRechecks;  // one per problem listed in fReport
};

// The operator's list of one year's credit notes ("Button3"): one trace line
// code;date;client;societe;montant_ttc for every credit note whose date contains aYear, in store order.
// The number of credit notes listed.
int ListeAvoirsDeLAnnee(TXMLDBManager& aAvoirs, const std::string& aYear);
inline constexpr const char* CONST_ANNEE_LISTE_AVOIRS = "2016";
