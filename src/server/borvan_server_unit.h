#pragma once
// The main window of the server, headless: it owns every piece of server state for the life of the
// process. Each subsystem keeps its work in its own folder (documents/, listings/, similarity/,
// exports/, maintenance/), in classes that receive what they use in their constructor or in functions
// that receive it as arguments; the window holds that state, and the dispatcher's command table calls
// the subsystem operation of each request id on it.
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/lcommunicator_unit.h"
#include "common/lmystringgrid_unit.h"
#include "common/lxmldbmanager_unit.h"
#include "platform/file_transaction.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/label.h"
#include "platform/progress_bar.h"
#include "platform/string_grid.h"
#include "platform/text_view.h"
#include "platform/udp_endpoint.h"
#include "platform/write_budget.h"
#include "server/backup/backups.h"
#include "server/client_expiry.h"
#include "server/data_files.h"
#include "server/documents/document_deletion.h"
#include "server/documents/document_duplication.h"
#include "server/documents/document_reads.h"
#include "server/documents/document_update.h"
#include "server/documents/invoice_split_merge.h"
#include "server/documents/numbering.h"
#include "server/history/history_verification.h"
#include "server/history/request_history.h"
#include "server/index_checkpoints.h"
#include "server/listings/grille.h"
#include "server/listings/recent_invoice_products.h"
#include "server/maintenance/analyse_bases.h"
#include "server/recall/recall_service.h"
#include "server/recent_clients.h"
#include "server/request_checkpoint.h"
#include "server/request_dispatcher.h"
#include "server/request_log_file.h"
#include "server/served_requests.h"
#include "server/similarity/similarity.h"

// Bytes per second the copies of the request log may write, whatever the traffic, and the burst
// that lets an office's ordinary traffic never wait for it.
constexpr double CONST_REQUEST_LOG_BYTES_PER_SECOND = 4.0 * 1024 * 1024;
constexpr double CONST_REQUEST_LOG_BURST_BYTES = 2.0 * 1024 * 1024;

class TBorvanServer_Form {
 public:
  // Delay between the end of FormCreate and the initialisation sequence.
  static constexpr int CONST_INITIALISATION_DELAY_MS = 10;

  explicit TBorvanServer_Form(asio::io_context& io);
  ~TBorvanServer_Form();
  TBorvanServer_Form(const TBorvanServer_Form&) = delete;
  TBorvanServer_Form& operator=(const TBorvanServer_Form&) = delete;

  // The files every request and start-up step reads and writes through, with the request's transaction
  // (reached through a const form too: a read of the console's goes through them).
  platform::TFiles fOwnFiles;
  platform::TFiles& fFiles = fOwnFiles;

  // Opens the stores, reads the port, starts listening, creates the in-memory state and arms the
  // initialisation timer. False when start-up cannot complete (another server holds the folder, an
  // index missing or malformed, no usable port): the reason is on standard error and in
  // StartupError(); nothing is listening then.
  bool FormCreate();
  // The one-shot initialisation (listings, look-alike invoices, numbering); requests are read only
  // once it has run. Runs at most once, however often it is called.
  void Initialisation_TimerTimer();
  // Closes the window: FormClose, then the transport and the event loop stop. Safe to call twice.
  void Close(int exitCode = 0);
  // A request's changes were begun and could not be finished: the server closes (exit status 3) right
  // after the current request, and the next start completes them from the journal.
  void StopAfterInterruptedWrite();
  // Frees the listings and their change queues, deletes ./lock and releases the lock on it.
  void FormClose();

  // Operator buttons. "Clear" (Button2) empties the request log view.
  void Button1Click();         // "Verif Bases": starts the consistency check of the stores
  void Button2Click();         // "Clear"
  int Button3Click();          // "Button3": the number of credit notes listed in the trace
  std::string Button4Click();  // "test": the export written to the trace
  void SauvegardeClick();      // "Sauvegarde": starts a backup of the data folder
  // Runs the button of that caption; false when no button has it. *aResult (when given) receives what
  // came of it, in the operator's words.
  bool RunOperatorAction(const std::string& aCaption, std::string* aResult = nullptr);
  // Captions of the operator buttons, in the window's order.
  static const std::vector<std::string>& OperatorActions();

  // The copy of the request log in ./Data/logsGestion_Server.txt (see server/request_log_file.h) is
  // brought up to date by the event loop just after the reply is queued, and always before a reply
  // leaves; once for a burst of requests. The files replaced by the requests are released then too.
  // Write does the copy now if it is due and the log's write budget allows it (aForce: in any case);
  // false when a due copy has to wait. The replies wait with it, so that a client that has its reply
  // finds its lines in the file.
  void ScheduleWorkAfterReply();
  bool WriteRequestLogCopy(bool aForce = false);
  // Waits until the changes of the requests answered are wholly on disk, and tells the operator if they
  // could not be finished (the next start then completes them).
  void FinishAnsweredWrites();

  const TRequestLogFile& RequestLogFile() const { return fRequestLogFile; }
  // The byte rate of the log's copies (tests give it a clock of their own).
  platform::TWriteBudget& RequestLogBudget() { return fRequestLogBudget; }

  bool IsClosed() const { return fClosed; }
  int ExitCode() const { return fExitCode; }
  bool IsInitialised() const { return fInitialised; }
  const std::string& StartupError() const { return fStartupError; }
  // Called once the initialisation has run and requests are read (the service manager is told).
  std::function<void()> OnServing;

  // The owners of what a request may change join this checkpoint as they are built: the dispatcher
  // takes it before a request that may change state and restores it when the request is refused.
  TRequestCheckpoint RequestCheckpoint;

  // Controls of the window.
  platform::TLabel Label1;
  platform::TTextView Gestion_Memo;  // the request log
  platform::TProgressBar ProgressBar1;

  // The three document indexes.
  std::unique_ptr<TXMLDBManager> FacturesXMLDBMgr;
  std::unique_ptr<TXMLDBManager> DevisXMLDBMgr;
  std::unique_ptr<TXMLDBManager> AvoirsXMLDBMgr;
  // Their redo journal and checkpoints (opened with them).
  std::unique_ptr<TIndexCheckpoints> IndexCheckpoints;
  TIndexState fFacturesState{RequestCheckpoint, FacturesXMLDBMgr, IndexCheckpoints, 0};
  TIndexState fDevisState{RequestCheckpoint, DevisXMLDBMgr, IndexCheckpoints, 1};
  TIndexState fAvoirsState{RequestCheckpoint, AvoirsXMLDBMgr, IndexCheckpoints, 2};

  // Transport: the UDP endpoint of the window and the communicator that drives it.
  std::unique_ptr<platform::UdpEndpoint> GestionServer_UDP;
  std::unique_ptr<TServerCommunicator> GestionComm;

  // Listings of invoices, quotes and credit notes with their clients' change queues.
  TGrille GrilleFactures{RequestCheckpoint};
  TGrille GrilleDevis{RequestCheckpoint};
  TGrille GrilleAvoirs{RequestCheckpoint};
  // Document codes: numbering counters and code reservations.
  std::unique_ptr<TNumbering> Numbering;
  // Forgets the change queues and reservations of client addresses that have gone quiet.
  std::unique_ptr<TClientExpiry> ClientExpiry;
  // Look-alike invoices (SimilarityList), over the invoice listing.
  TSimilarity Similarity{fFiles, RequestCheckpoint, GrilleFactures, &Gestion_Memo, &ProgressBar1};
  // Operations on single documents, over the indexes, listings, numbering and look-alikes.
  std::unique_ptr<TDocumentReads> fDocumentReads;
  std::unique_ptr<TDocumentUpdate> fDocumentUpdate;
  std::unique_ptr<TDocumentDeletion> fDocumentDeletion;
  std::unique_ptr<TDocumentDuplication> fDocumentDuplication;
  std::unique_ptr<TInvoiceSplitMerge> fInvoiceSplitMerge;
  // Delivery-note sorting grid: the window's small grid and its table wrapper.
  platform::TStringGrid TriBL_StringGrid;
  std::unique_ptr<TMyStringGrid> MyTriBL_StringGrid;
  // Backups of the data folder, taken while serving (daily, operator, command line).
  std::unique_ptr<TBackups> Sauvegardes;
  // The operator's consistency check of the stores, kept while it runs between requests.
  std::unique_ptr<TAnalyseBases> fAnalyseBases;
  // The last consistency check that ran to its end: when it ended and how many problems it logged.
  struct TLastAnalyseBases {
    std::string fEndedAt;  // empty when no check has ended yet
    int fProblems = 0;
    std::string fReport;  // name of its report in VerificationReports; empty when it could not be kept
  } LastAnalyseBases;
  // The reports of the last consistency checks.
  TVerificationReports VerificationReports{fFiles};
  // The history of every change of a document, a delivery note or a reservation (opened by the
  // initialisation), and its last verification.
  std::unique_ptr<TRequestHistory> History;
  std::optional<THistoryVerification> LastHistoryVerification;
  // Verifies the history against the documents as they stand now (between two requests) and keeps the
  // result.
  const THistoryVerification& VerifyHistoryNow();
  // Clients heard from lately and the request rate, for the operator's status panel.
  TRecentClients RecentClients;
  // The requests served, searchable from the console; written once a second.
  TServedRequests ServedRequests{fFiles};
  // Products of the recent invoices' lines, kept between batch recalls while their files are unchanged.
  TRecentInvoiceProducts fRecentInvoiceProducts{fFiles, CONST_FACTURES_REP,
                                                [this](const std::string& aFactNum, std::string& aLignes) {
                                                  return fDocumentReads->ReadFactureLignes(aFactNum, aLignes);
                                                }};
  // Every delivery of a product or lot over the whole history, built once the server serves.
  std::unique_ptr<TRecallService> Recall;

 private:
  // The exclusive lock on ./lock; false, with the folder and the holder in fStartupError, when
  // another server uses the folder.
  bool TakeFolderLock();
  // Completes or undoes the request a crash interrupted, removes the temporary files of interrupted
  // saves and opens the three indexes (the invoice index without its code index: the initialisation
  // builds it). False when a change could not be completed or an index cannot be read (the reason in
  // fStartupError).
  // Creates the standard folders of the data folder that are missing; a line for each found missing.
  std::vector<std::string> CreateMissingFolders();
  bool RecoverAndOpenStores();
  // Says what the recovery did in the request log and on standard error; false, with the reason in
  // fStartupError, when it could not complete.
  bool ReportRecovery(const platform::TRecoveryReport& aReport);
  // False, with the reason in fStartupError, when the index aFile could not be opened.
  bool StoreOpened(const std::unique_ptr<TXMLDBManager>& aStore, const char* aFile,
                   const std::string& anError);
  // Ends a start-up that cannot complete: the reason on standard error, ./lock released; false.
  bool StopStartup();
  // Builds the document operations once the indexes, listings and numbering exist.
  void CreateDocumentOperations();
  void CreateBackups();
  // Adds a line of the server's own (not a request's) to the request log.
  void WriteLogLine(const std::string& line);

  asio::io_context& fIo;
  asio::steady_timer Initialisation_Timer;
  asio::steady_timer fHistoryTimer{fIo};
  bool fInitialisationTimerEnabled = false;
  bool fInitialised = false;
  bool fClosed = false;
  bool fRequestLogCopyDue = false;
  platform::TWriteBudget fRequestLogBudget{CONST_REQUEST_LOG_BYTES_PER_SECOND, CONST_REQUEST_LOG_BURST_BYTES};
  TRequestLogFile fRequestLogFile{fFiles, CONST_LOG_FILE, fRequestLogBudget};
  int fExitCode = 0;
  std::string fStartupError;
  std::unique_ptr<platform::TFolderLock> fFolderLock;
};

// The single main window; set by the program entry (tests set their own).
extern TBorvanServer_Form* BorvanServer_Form;
