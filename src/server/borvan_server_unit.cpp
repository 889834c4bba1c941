/*
 * Carries the server from start to stop on one event loop: it locks the data folder, completes
 * what an interrupted run left in the journals, opens the three indexes, then builds the network
 * endpoint, backups, numbering and document operations on top of them. Each step uses objects made
 * by the earlier ones, so the order of the start is fixed, and a failed step ends in StopStartup
 * with the reason in fStartupError. While serving, log copies and long checks are posted to the
 * loop so that they run between requests. Close finishes pending writes, releases the lock and
 * stops the loop, leaving an exit code for the program.
 */
#include "server/borvan_server_unit.h"

#include <asio/post.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "common/ldebug_unit.h"
#include "common/lini_manager_unit.h"
#include "common/ltrace_unit.h"
#include "common/lutils_unit.h"
#include "platform/clock.h"
#include "platform/deferred_close.h"
#include "platform/file_store.h"
#include "platform/file_transaction.h"
#include "platform/repaint.h"
#include "platform/run_beside.h"
#include "platform/service_manager.h"
#include "server/document_files.h"
#include "server/exports/document_exports.h"
#include "server/history/change_history.h"
#include "server/maintenance/verification_report.h"
#include "server/request_dispatcher.h"
#include "server/server_port.h"
#include "server/transport_settings.h"

// Filled by the constructor only when null and cleared by the destructor only when it still points
// to the form being destroyed, so a second form does not take the place of the first.
TBorvanServer_Form* BorvanServer_Form = nullptr;

namespace {

// The consistency check's request log shows at most this many problems of the history (the count is
// in its last line; borvan_server --verify-history prints them all).
constexpr std::size_t kMaxHistoryProblemsLogged = 100;

}  // namespace

TBorvanServer_Form::TBorvanServer_Form(asio::io_context& io) : fIo(io), Initialisation_Timer(io) {
  if (BorvanServer_Form == nullptr) BorvanServer_Form = this;
  // Each call sets the timer again, which cancels the wait before it; that wait ends with an error
  // code and writes nothing. Calls at 0 s and 0.5 s therefore give a single flush at 1.5 s.
  ServedRequests.SetFlushScheduler([this] {
    fHistoryTimer.expires_after(std::chrono::seconds(1));
    fHistoryTimer.async_wait([this](const asio::error_code& ec) {
      if (!ec) ServedRequests.Flush();
    });
  });
}

// Close has normally finished the writes already; the call here serves an exit without Close, such
// as an exception. The communicator holds a reference to the UDP endpoint and so is destroyed
// first.
TBorvanServer_Form::~TBorvanServer_Form() {
  FinishAnsweredWrites();
  GestionComm.reset();
  GestionServer_UDP.reset();
  if (BorvanServer_Form == this) BorvanServer_Form = nullptr;
}

bool TBorvanServer_Form::FormCreate() {
  M.Show("DESACTIVE LES TRACES !!");
  DM.DeclareBegin("TBorvanServer_Form.FormCreate");
  Label1.SetCaption("date du lancement : " + platform::NowText());
  // The lock comes first and the test stops there when it is refused: completing a journal in a
  // folder that another server is using would change files under it.
  if (!TakeFolderLock() || !RecoverAndOpenStores()) return StopStartup();
  // Settings are read only after the recovery, since the journal may name files of the data folder
  // and an interrupted change could still be waiting to be completed there.
  const std::optional<unsigned short> port = ReadServerPort(fFiles, CONST_PARAMETRES_INI, &fStartupError);
  if (!port) return StopStartup();
  std::optional<TTransportSettings> transport =
      ReadTransportSettings(fFiles, CONST_PARAMETRES_INI, fStartupError);
  if (!transport) return StopStartup();

  GestionServer_UDP = std::make_unique<platform::UdpEndpoint>(fIo);
  GestionComm = std::make_unique<TServerCommunicator>(fIo, *GestionServer_UDP, *port, OnReceiveGestion,
                                                      std::move(*transport));
  GestionComm->SetBeforeSend([this] { return WriteRequestLogCopy(); });
  CreateBackups();
  // Both functions dereference IndexCheckpoints, which RecoverAndOpenStores has created by now.
  // Backups need them because the index files can lag behind the stores in memory until a
  // checkpoint writes them.
  Sauvegardes->SetIndexCheckpoints(
      [this](std::function<void()> aThen) { IndexCheckpoints->CheckpointThen(std::move(aThen)); },
      [this] { IndexCheckpoints->Settle(); });

  // Built before the client expiry and the document operations, which both take a reference to it.
  Numbering = std::make_unique<TNumbering>(fFiles, RequestCheckpoint, *FacturesXMLDBMgr, *DevisXMLDBMgr,
                                           *AvoirsXMLDBMgr, CONST_RESERVATIONS_FILE);
  ClientExpiry = std::make_unique<TClientExpiry>(
      std::vector<TGrille*>{&GrilleFactures, &GrilleDevis, &GrilleAvoirs}, *Numbering,
      ReadClientQueueIdleMinutes(TIniManager(fFiles, CONST_PARAMETRES_INI)));
  CreateDocumentOperations();
  MyTriBL_StringGrid = std::make_unique<TMyStringGrid>(TriBL_StringGrid);
  Recall = std::make_unique<TRecallService>(
      fFiles, [this](std::function<void()> aWork) { asio::post(fIo, std::move(aWork)); }, CONST_FACTURES_REP,
      CONST_BONSDELIVRAISON_REP);

  platform::Repaint("BorvanServer_Form");
  fInitialisationTimerEnabled = true;
  // The wait can only complete once io.run() is called, so this last part of the start happens
  // after FormCreate has returned and Serve has built its consoles. Close cancels the timer, and
  // the error code then keeps the function from running.
  Initialisation_Timer.expires_after(std::chrono::milliseconds(CONST_INITIALISATION_DELAY_MS));
  Initialisation_Timer.async_wait([this](const asio::error_code& ec) {
    if (!ec) Initialisation_TimerTimer();
  });
  DM.DeclareEnd("TBorvanServer_Form.FormCreate");
  return true;
}

// Dereferences the three stores and Numbering, so it must be called after both are in place. The
// four operations that change documents share the same Similarity object; the reads are given the
// stores alone.
void TBorvanServer_Form::CreateDocumentOperations() {
  TDocumentKind factures = FacturesKind(fFiles, *FacturesXMLDBMgr, GrilleFactures);
  TDocumentKind devis = DevisKind(fFiles, *DevisXMLDBMgr, GrilleDevis);
  TDocumentKind avoirs = AvoirsKind(fFiles, *AvoirsXMLDBMgr, GrilleAvoirs);
  fDocumentReads =
      std::make_unique<TDocumentReads>(fFiles, *FacturesXMLDBMgr, *DevisXMLDBMgr, *AvoirsXMLDBMgr);
  fDocumentUpdate = std::make_unique<TDocumentUpdate>(factures, devis, avoirs, Similarity);
  fDocumentDeletion = std::make_unique<TDocumentDeletion>(factures, devis, avoirs, Similarity);
  fDocumentDuplication =
      std::make_unique<TDocumentDuplication>(factures, devis, avoirs, *Numbering, Similarity);
  fInvoiceSplitMerge = std::make_unique<TInvoiceSplitMerge>(factures, *Numbering, Similarity);
}

void TBorvanServer_Form::CreateBackups() {
  Sauvegardes =
      std::make_unique<TBackups>(fFiles, fIo, [this](const std::string& line) { WriteLogLine(line); });
  TIniManager parametres(fFiles, CONST_PARAMETRES_INI);
  Sauvegardes->Configure(ReadBackupSettings(parametres));
}

// Every line logged this way also makes the log's copy on disk due. Code that appends to
// Gestion_Memo directly gets neither the limit nor the copy until a later call of this method.
void TBorvanServer_Form::WriteLogLine(const std::string& line) {
  Gestion_Memo.Append(line);
  LimitRequestLog(Gestion_Memo);
  ScheduleWorkAfterReply();
  platform::Repaint("Gestion_Memo");
}

// On refusal the message ends with the holder's process when Acquire could name it, as in
// "(processus 1234)", and otherwise with the error text. The error_code overload of current_path
// does not throw on failure; the message then merely lacks the folder.
bool TBorvanServer_Form::TakeFolderLock() {
  std::string holder, error;
  fFolderLock = platform::TFolderLock::Acquire(CONST_LOCK_FILE, &holder, &error);
  if (fFolderLock) return true;
  std::error_code ec;
  const std::string folder = std::filesystem::current_path(ec).string();
  fStartupError =
      "Demarrage impossible : le dossier " + folder + "/Data est deja utilise par un autre serveur";
  fStartupError += holder.empty() ? " (" + error + ")" : " (processus " + holder + ")";
  return false;
}

namespace {

// The position in this array identifies an index: 0 is the invoices, as in indexes.Changes(0), and
// the stores handed to TIndexCheckpoints follow the same order. Changing one without the other
// would pair a store with another store's file.
const std::array<std::string, CONST_INDEX_COUNT> kIndexPaths = {CONST_FACTURES_XML, CONST_DEVIS_XML,
                                                                CONST_AVOIRS_XML};

// The files a journal may name: those of the data folder and of the folders the server keeps in it.
platform::TJournalScope JournalScope() {
  platform::TJournalScope scope{CONST_DATA_FOLDER, {}};
  for (std::string folder :
       {CONST_FACTURES_REP, CONST_DEVIS_REP, CONST_AVOIRS_REP, CONST_BONSDELIVRAISON_REP, CONST_POUBELLE_REP,
        CONST_VERIFICATIONS_REP, CONST_SERVED_REQUESTS_REP, CONST_HISTORY_FOLDER}) {
    // Only the last component is kept: "./Data/Factures/" loses its final slash, then everything
    // up to the last remaining one, which gives "Factures". Without removing that final slash
    // first, the name would come out empty.
    if (folder.back() == '/') folder.pop_back();
    scope.fFolders.push_back(folder.substr(folder.rfind('/') + 1));
  }
  return scope;
}

}  // namespace

bool TBorvanServer_Form::RecoverAndOpenStores() {
  // Folders are made before the journal is completed, so that an unfinished change to a file in
  // one of them finds its folder.
  std::vector<std::string> created = CreateMissingFolders();
  platform::TRecoveryReport report =
      platform::CompleteJournalledChanges(fFiles, CONST_JOURNAL_FILE, JournalScope());
  report.fNotes.insert(report.fNotes.begin(), created.begin(), created.end());
  // The requests' journal may have written the last record of the indexes' journal; an unfinished
  // checkpoint is completed before the temporaries of interrupted saves are removed.
  TIndexJournalRecovery indexes =
      RecoverIndexJournal(fFiles, CONST_INDEX_JOURNAL_FILE, CONST_INDEX_CHECKPOINT_FILE, kIndexPaths);
  report.fNotes.insert(report.fNotes.end(), indexes.fNotes.begin(), indexes.fNotes.end());
  report.fFailures.insert(report.fFailures.end(), indexes.fFailures.begin(), indexes.fFailures.end());
  // Stops before the clearing of temporaries below, so what an unfinished checkpoint left stays on
  // disk. Failures of the requests' journal alone do not return here; they are caught by
  // ReportRecovery further down.
  if (!indexes.fFailures.empty()) return ReportRecovery(report);
  if (!indexes.fRecords.empty())
    report.fNotes.push_back("journal des index : " + std::to_string(indexes.fRecords.size()) +
                            " requetes a refaire dans les index depuis leur derniere ecriture");
  // Replaying invoices needs their lookup by code from the start.
  const bool facturesReplayed = indexes.Changes(0);
  // With the journal complete the indexes are final: the invoice index, by far the largest, is read on a
  // second thread and the other two on a third, which then clears the folders of interrupted saves that
  // come after the invoices' line files, while this one clears the others (listing the invoices'
  // line-file folder of a large office takes nearly as long as reading the invoice index). Those
  // temporaries are never the indexes, so the indexes may be read meanwhile; should the clearing fail,
  // the start stops and what was read is dropped. The report lists the folders in their usual order.
  std::unique_ptr<TXMLDBManager> factures, devis, avoirs;
  // Each thread writes only its own stores, error strings and report, so no lock is needed; the
  // results are read after both RunBeside calls are over. A variable added to one of the functions
  // must not be shared with another.
  std::string facturesError, devisError, avoirsError;
  platform::TRecoveryReport later;
  // Copied before the threads start, so both clearings know the files to keep without one reading
  // a report that the other is filling.
  later.fKeptFiles = report.fKeptFiles;
  platform::RunBeside(
      [this, &factures, &facturesError, facturesReplayed] {
        factures = TXMLDBManager::Create(fFiles, CONST_FACTURES_XML, &facturesError,
                                         /*WithCodeIndex=*/facturesReplayed);
      },
      [this, &report, &later, &devis, &avoirs, &devisError, &avoirsError] {
        platform::RunBeside(
            [this, &later, &devis, &avoirs, &devisError, &avoirsError] {
              devis = TXMLDBManager::Create(fFiles, CONST_DEVIS_XML, &devisError);
              // The third index is not read when the second failed. Its error string stays empty
              // then, but the tests below stop at the second index and never use it.
              if (devis) avoirs = TXMLDBManager::Create(fFiles, CONST_AVOIRS_XML, &avoirsError);
              platform::RemoveInterruptedSaves(
                  fFiles,
                  {CONST_DEVIS_REP, CONST_AVOIRS_REP, CONST_BONSDELIVRAISON_REP, CONST_POUBELLE_REP,
                   CONST_VERIFICATIONS_REP, CONST_SERVED_REQUESTS_REP, CONST_HISTORY_FOLDER},
                  later);
            },
            [this, &report] {
              platform::RemoveInterruptedSaves(fFiles, {".", "./Data", CONST_FACTURES_REP}, report);
            });
      });
  for (auto [to, from] : {std::pair{&report.fNotes, &later.fNotes},
                          std::pair{&report.fRemovedTemporaries, &later.fRemovedTemporaries},
                          std::pair{&report.fFailures, &later.fFailures}})
    to->insert(to->end(), from->begin(), from->end());
  // The stores become members only after this test, so a refused recovery leaves the form without
  // any store.
  if (!ReportRecovery(report)) return false;
  FacturesXMLDBMgr = std::move(factures);
  DevisXMLDBMgr = std::move(devis);
  AvoirsXMLDBMgr = std::move(avoirs);
  // The chain stops at the first index that did not open, so the startup error names that one.
  if (!(StoreOpened(FacturesXMLDBMgr, CONST_FACTURES_XML, facturesError) &&
        StoreOpened(DevisXMLDBMgr, CONST_DEVIS_XML, devisError) &&
        StoreOpened(AvoirsXMLDBMgr, CONST_AVOIRS_XML, avoirsError)))
    return false;
  // Receives plain pointers to the stores, hence its place after the checks that they exist. The
  // recovered records are moved into it, so nothing may read indexes after this statement.
  IndexCheckpoints = std::make_unique<TIndexCheckpoints>(
      fIo, fFiles, CONST_INDEX_JOURNAL_FILE, CONST_INDEX_CHECKPOINT_FILE, CONST_JOURNAL_FILE,
      TIndexCheckpoints::TStores{FacturesXMLDBMgr.get(), DevisXMLDBMgr.get(), AvoirsXMLDBMgr.get()},
      kIndexPaths, std::move(indexes), [this] { StopAfterInterruptedWrite(); });
  return true;
}

// A folder that cannot be created is only noted, and the start goes on. The lines are returned
// rather than logged, since the caller puts them at the head of the recovery report.
std::vector<std::string> TBorvanServer_Form::CreateMissingFolders() {
  std::vector<std::string> lines;
  for (const char* folder : {CONST_FACTURES_REP, CONST_DEVIS_REP, CONST_AVOIRS_REP, CONST_BONSDELIVRAISON_REP,
                             CONST_POUBELLE_REP}) {
    if (fFiles.DirectoryExists(folder)) continue;
    // Tested without its final slash, which each of these constants must therefore have: with the
    // slash, the system would follow a symbolic link and would report an ordinary file as not
    // being a directory, instead of looking at the entry itself.
    if (fFiles.EntryExists(std::string(folder).substr(0, std::strlen(folder) - 1)))
      lines.push_back(std::string("le dossier ") + folder +
                      " n'est pas un dossier ordinaire (fichier ou lien symbolique) : les requetes qui "
                      "l'utilisent seront refusees");
    else if (const platform::TStatus created = fFiles.CreateDirectory(folder); created)
      lines.push_back(std::string("dossier manquant cree : ") + folder);
    else
      lines.push_back(std::string("impossible de creer le dossier manquant ") + folder + " : " +
                      created.Error());
  }
  return lines;
}

bool TBorvanServer_Form::StoreOpened(const std::unique_ptr<TXMLDBManager>& aStore, const char* aFile,
                                     const std::string& anError) {
  if (aStore) return true;
  fStartupError = std::string("Demarrage impossible : l'index ") + aFile + " ne peut pas etre lu";
  if (!anError.empty()) fStartupError += " (" + anError + ")";
  return false;
}

// Notes and completed changes are told even when the recovery failed, so the operator sees how far
// it went. Only the first failure goes into fStartupError, which StopStartup prints.
bool TBorvanServer_Form::ReportRecovery(const platform::TRecoveryReport& aReport) {
  const auto tell = [this](const std::string& line) {
    Gestion_Memo.Append(line);
    platform::WriteStandardError(platform::TJournalLevel::Warning, line);
  };
  if (!aReport.fCompleted.empty())
    tell("Reprise : la requete interrompue par l'arret precedent a ete achevee (" +
         std::to_string(aReport.fCompleted.size()) + " changements)");
  for (const std::string& line : aReport.fCompleted) tell("Reprise : " + line);
  for (const std::string& line : aReport.fNotes) tell("Reprise : " + line);
  for (const std::string& path : aReport.fRemovedTemporaries)
    tell("Reprise : fichier temporaire d'une ecriture interrompue supprime : " + path);
  if (aReport.fFailures.empty()) return true;
  fStartupError =
      "Demarrage impossible : la requete interrompue ne peut pas etre achevee : " + aReport.fFailures[0];
  return false;
}

// Posted rather than called, because IndexCheckpoints calls this from its own code and Close uses
// that same object; the caller returns first. Code 3 also makes Close skip the final checkpoint
// and leave the journal to the next start.
void TBorvanServer_Form::StopAfterInterruptedWrite() {
  asio::post(fIo, [this] { Close(3); });
}

// Returns false so that FormCreate can return it directly. When the lock was refused fFolderLock
// is empty, and the lock file of the server that holds it is left alone. With fClosed set, a later
// Close does nothing and the exit code stays 1.
bool TBorvanServer_Form::StopStartup() {
  platform::WriteStandardError(platform::TJournalLevel::Error, fStartupError);
  if (fFolderLock) fFolderLock->RemoveAndRelease();
  fClosed = true;
  fExitCode = 1;
  DM.DeclareEnd("TBorvanServer_Form.FormCreate");
  return false;
}

// The first call decides the exit code: after Close(3), a SIGTERM that calls Close(0) returns at
// once and the program still ends with 3. Pending file writes are finished before the index
// checkpoint, and the folder lock is released in FormClose only after the files are written, so
// that another server cannot start on a folder still being changed.
void TBorvanServer_Form::Close(int exitCode) {
  if (fClosed) return;
  fClosed = true;
  fExitCode = exitCode;
  fInitialisationTimerEnabled = false;
  Initialisation_Timer.cancel();
  if (Sauvegardes) Sauvegardes->Stop();
  fFiles.FinishBackgroundReplacements();
  FinishAnsweredWrites();
  // A clean stop leaves the indexes exact; a server stopped by a failure leaves its journal to the next
  // start.
  if (IndexCheckpoints && exitCode == 0 && !IndexCheckpoints->CheckpointNow())
    M.Error("TBorvanServer_Form : les index n'ont pas pu etre ecrits, le prochain demarrage les refera :",
            IndexCheckpoints->Failure());
  if (IndexCheckpoints) IndexCheckpoints->Settle();
  WriteRequestLogCopy(true);
  fRequestLogFile.Close();
  // What the one-second timer was holding back is written now, since its handler would not run
  // once the loop is stopped.
  fHistoryTimer.cancel();
  ServedRequests.Flush();
  platform::CloseReleasedFiles();
  FormClose();
  if (GestionComm) GestionComm->Stop();
  if (GestionServer_UDP) GestionServer_UDP->Close();
  fIo.stop();
}

// A failure is only logged: the replies have been sent already, and the journal lets the next
// start complete the change. Close and the destructor both call this, so it may run twice.
void TBorvanServer_Form::FinishAnsweredWrites() {
  const std::string failure = fFiles.FinishAnsweredChanges();
  if (!failure.empty())
    M.Error("TBorvanServer_Form : ecriture inachevee, le prochain demarrage l'achevera :", failure);
}

// The flag merges requests: ten lines logged while one request is handled post a single copy,
// which runs after the current handler has returned. If the send hook has written the copy
// meanwhile, the posted call finds nothing due and only the released files are closed.
void TBorvanServer_Form::ScheduleWorkAfterReply() {
  if (fRequestLogCopyDue) return;
  fRequestLogCopyDue = true;
  asio::post(fIo, [this] {
    WriteRequestLogCopy();
    platform::CloseReleasedFilesInBackground();
  });
}

// True means that no copy is due any more, either because none was or because it has just been
// written. A refused write leaves the flag set, so the next send, or the forced call in Close,
// tries again.
bool TBorvanServer_Form::WriteRequestLogCopy(bool aForce) {
  if (!fRequestLogCopyDue) return true;
  if (!fRequestLogFile.Write(Gestion_Memo, aForce)) return false;
  fRequestLogCopyDue = false;
  return true;
}

void TBorvanServer_Form::FormClose() {
  for (TGrille* grille : {&GrilleFactures, &GrilleDevis, &GrilleAvoirs}) {
    grille->Clear();
    grille->ClearQueues();
  }
  if (fFolderLock) fFolderLock->RemoveAndRelease();
}

// The consistency check of the stores runs as steps posted to the event loop, between requests.
void TBorvanServer_Form::Button1Click() {
  // The check reads the index files: they are brought up to the last change first.
  if (IndexCheckpoints && !(fAnalyseBases && fAnalyseBases->Running())) IndexCheckpoints->CheckpointNow();
  // Created at the first check and kept, so the function given below can still read its count and
  // report when the last step ends.
  if (!fAnalyseBases) {
    fAnalyseBases = std::make_unique<TAnalyseBases>(
        fFiles, *FacturesXMLDBMgr, *DevisXMLDBMgr, *AvoirsXMLDBMgr, Gestion_Memo, ProgressBar1,
        [this](std::function<void()> aStep) { asio::post(fIo, std::move(aStep)); });
  }
  fAnalyseBases->AnalyseBases([this] {
    LastAnalyseBases.fEndedAt = platform::NowText();
    LastAnalyseBases.fProblems = fAnalyseBases->ProblemCount();
    LastAnalyseBases.fReport = VerificationReports.Save(fAnalyseBases->Report());
    if (!History) return;
    // With 250 problems, the first 100 are appended and the summary follows. These lines bypass
    // WriteLogLine; the call for the summary applies the log's limit and schedules the copy for
    // all of them at once.
    const THistoryVerification& verification = VerifyHistoryNow();
    for (std::size_t i = 0; i < verification.fProblems.size() && i < kMaxHistoryProblemsLogged; ++i)
      Gestion_Memo.Append(verification.fProblems[i]);
    WriteLogLine(verification.Summary());
  });
}

// History must exist, which Button1Click tests first. The stores in memory are checked, not the
// index files. The reference returned is to LastHistoryVerification, so the next call overwrites
// what it shows.
const THistoryVerification& TBorvanServer_Form::VerifyHistoryNow() {
  LastHistoryVerification =
      VerifyHistory(fFiles.System(), {FacturesXMLDBMgr.get(), DevisXMLDBMgr.get(), AvoirsXMLDBMgr.get()},
                    History->History().Folder());
  return *LastHistoryVerification;
}

void TBorvanServer_Form::Button2Click() {
  Gestion_Memo.Clear();
  platform::Repaint("Gestion_Memo");
}

int TBorvanServer_Form::Button3Click() {
  return ListeAvoirsDeLAnnee(*AvoirsXMLDBMgr, CONST_ANNEE_LISTE_AVOIRS);
}

std::string TBorvanServer_Form::Button4Click() {
  return TestExportWinpharma(fFiles);
}

void TBorvanServer_Form::SauvegardeClick() {
  if (Sauvegardes && !Sauvegardes->Start("operateur"))
    WriteLogLine("-- " + platform::NowText() + " -- Sauvegarde deja en cours");
}

// These texts are compared letter for letter in RunOperatorAction, so a caption changed or added
// here needs the same change there, or the action is answered as unknown.
const std::vector<std::string>& TBorvanServer_Form::OperatorActions() {
  static const std::vector<std::string> captions = {"test", "Verif Bases", "Button3", "Clear", "Sauvegarde"};
  return captions;
}

bool TBorvanServer_Form::RunOperatorAction(const std::string& aCaption, std::string* aResult) {
  std::string result;
  if (aCaption == "Verif Bases") {
    // Read before the click, because afterwards a check that this very click started would also
    // look like one already running. The backup branch does the same.
    const bool running = fAnalyseBases && fAnalyseBases->Running();
    Button1Click();
    result = running ? "Une vérification est déjà en cours." : "Vérification démarrée.";
  } else if (aCaption == "Clear") {
    Button2Click();
    result = "Journal des requêtes vidé.";
  } else if (aCaption == "Button3") {
    const int listed = Button3Click();
    result = listed == 0 ? std::string("Aucun avoir de ") + CONST_ANNEE_LISTE_AVOIRS +
                               " : rien n'a été écrit dans la trace."
                         : std::to_string(listed) + " avoir(s) de " + CONST_ANNEE_LISTE_AVOIRS +
                               " listé(s) dans la trace.";
  } else if (aCaption == "test") {
    const std::string exported = Button4Click();
    // An export holding only the code and its semicolon means an invoice without lines: were the
    // code "F1", the result "F1;" is no longer than the prefix "F1;" and the second message is
    // chosen.
    const std::string prefix = std::string(CONST_TEST_EXPORT_WINPHARMA) + ";";
    result =
        exported.size() > prefix.size()
            ? "Export de test écrit dans la trace : " + exported
            : "Export de test écrit dans la trace : la facture de test n'a aucune ligne (" + exported + ").";
  } else if (aCaption == "Sauvegarde") {
    const bool running = Sauvegardes && Sauvegardes->Status().fRunning;
    SauvegardeClick();
    result = !Sauvegardes ? "Aucune sauvegarde n'est configurée."
             : running    ? "Une sauvegarde est déjà en cours."
                          : "Sauvegarde démarrée.";
  } else {
    // An unknown caption leaves aResult untouched and runs nothing. For a known one the text is
    // optional: a caller that does not want it passes null.
    return false;
  }
  if (aResult != nullptr) *aResult = std::move(result);
  return true;
}
