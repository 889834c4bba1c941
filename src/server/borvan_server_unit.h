#pragma once
// The main window of the server, headless: it owns every piece of server state for the life of the
// process. Each subsystem keeps its work in a class of its own folder (documents/, listings/,
// similarity/, exports/, maintenance/) that receives what it uses in its constructor; the window holds
// one member per subsystem and exposes the request operations as methods, defined in that folder.
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <memory>
#include <string>
#include <vector>

#include "common/lcommunicator_unit.h"
#include "common/lmystringgrid_unit.h"
#include "common/lxmldbmanager_unit.h"
#include "platform/label.h"
#include "platform/progress_bar.h"
#include "platform/string_grid.h"
#include "platform/text_view.h"
#include "platform/udp_endpoint.h"
#include "server/documents/document_deletion.h"
#include "server/documents/document_duplication.h"
#include "server/documents/document_reads.h"
#include "server/documents/document_update.h"
#include "server/documents/invoice_split_merge.h"
#include "server/documents/numbering.h"
#include "server/listings/grille.h"
#include "server/listings/recent_invoice_products.h"
#include "server/client_activity.h"
#include "server/maintenance/analyse_bases.h"
#include "server/similarity/similarity.h"

// Files of the server, relative to its working directory.
inline constexpr const char* CONST_FACTURES_XML = "./Data/Factures.xml";
inline constexpr const char* CONST_DEVIS_XML = "./Data/Devis.xml";
inline constexpr const char* CONST_AVOIRS_XML = "./Data/Avoirs.xml";
inline constexpr const char* CONST_PARAMETRES_INI = "./Data/Parametres.ini";
inline constexpr const char* CONST_LOCK_FILE = "./lock";

class TBorvanServer_Form {
 public:
  // Delay between the end of FormCreate and the initialisation sequence.
  static constexpr int CONST_INITIALISATION_DELAY_MS = 10;

  explicit TBorvanServer_Form(asio::io_context& io);
  ~TBorvanServer_Form();
  TBorvanServer_Form(const TBorvanServer_Form&) = delete;
  TBorvanServer_Form& operator=(const TBorvanServer_Form&) = delete;

  // Opens the stores, reads the port, starts listening, creates the in-memory state and arms the
  // initialisation timer. False when start-up cannot complete (an index missing or malformed): the
  // reason is on standard error and in StartupError(); nothing is listening then.
  bool FormCreate();
  // The one-shot initialisation (listings, look-alike invoices, numbering); requests are read only
  // once it has run. Runs at most once, however often it is called.
  void Initialisation_TimerTimer();
  // Closes the window: FormClose, then the transport and the event loop stop. Safe to call twice.
  void Close(int exitCode = 0);
  // Frees the listings and their change queues and deletes ./lock.
  void FormClose();

  // Operator buttons. "Clear" (Button2) empties the request log view.
  void Button1Click();  // "Verif Bases"
  void Button2Click();  // "Clear"
  void Button3Click();  // "Button3"
  void Button4Click();  // "test"
  // Runs the button of that caption; false when no button has it.
  bool RunOperatorAction(const std::string& aCaption);
  // The captions of the buttons an operator interface offers, in the window's order.
  static const std::vector<std::string>& OperatorActions();

  // The copy of the request log in ./Data/logsGestion_Server.txt is rewritten by the event loop just
  // after the reply is queued, and always before a reply leaves; once for a burst of requests. The
  // files replaced by the requests are released then too. Write does the copy now if it is due.
  void ScheduleWorkAfterReply();
  void WriteRequestLogCopy();

  bool IsClosed() const { return fClosed; }
  int ExitCode() const { return fExitCode; }
  bool IsInitialised() const { return fInitialised; }
  const std::string& StartupError() const { return fStartupError; }

  // Controls of the window.
  platform::TLabel Label1;
  platform::TTextView Gestion_Memo;  // the request log
  platform::TProgressBar ProgressBar1;

  // The three document indexes.
  std::unique_ptr<TXMLDBManager> FacturesXMLDBMgr;
  std::unique_ptr<TXMLDBManager> DevisXMLDBMgr;
  std::unique_ptr<TXMLDBManager> AvoirsXMLDBMgr;

  // Transport: the UDP endpoint of the window and the communicator that drives it.
  std::unique_ptr<platform::UdpEndpoint> GestionServer_UDP;
  std::unique_ptr<TServerCommunicator> GestionComm;

  // Subsystem state is added below, one member per subsystem, created in FormCreate at its step:
  // listings and change queues (step 8), code reservations (step 9), delivery-note sorting grid
  // (step 10), the look-alike invoice list (first built by the initialisation), numbering counters.
  // Listings of invoices, quotes and credit notes with their clients' change queues (step 8).
  TGrille GrilleFactures;
  TGrille GrilleDevis;
  TGrille GrilleAvoirs;
  // Document codes: numbering counters and code reservations (step 9).
  std::unique_ptr<TNumbering> Numbering;
  // Look-alike invoices (SimilarityList), over the invoice listing.
  TSimilarity Similarity{GrilleFactures, &Gestion_Memo, &ProgressBar1};
  // Operations on single documents, over the indexes, listings, numbering and look-alikes (step 9).
  std::unique_ptr<TDocumentReads> fDocumentReads;
  std::unique_ptr<TDocumentUpdate> fDocumentUpdate;
  std::unique_ptr<TDocumentDeletion> fDocumentDeletion;
  std::unique_ptr<TDocumentDuplication> fDocumentDuplication;
  std::unique_ptr<TInvoiceSplitMerge> fInvoiceSplitMerge;
  // Delivery-note sorting grid (step 10): the window's small grid and its table wrapper.
  platform::TStringGrid TriBL_StringGrid;
  std::unique_ptr<TMyStringGrid> MyTriBL_StringGrid;
  // The operator's consistency check of the stores, kept while it runs between requests.
  std::unique_ptr<TAnalyseBases> fAnalyseBases;
  // The last consistency check that ran to its end: when it ended and how many problems it logged.
  struct TLastAnalyseBases {
    std::string fEndedAt;  // empty when no check has ended yet
    int fProblems = 0;
  } LastAnalyseBases;
  // Clients heard from lately and the request rate, for the operator's status panel.
  TClientActivity ClientActivity;
  // Products of the recent invoices' lines, kept between batch recalls while their files are unchanged.
  TRecentInvoiceProducts fRecentInvoiceProducts{
      CONST_FACTURES_REP, [this](const std::string& aFactNum) { return BuildFactureLignes(aFactNum); }};

  // Request operations of the subsystems are declared below, one block per folder, in the order of
  // the dispatcher's command table; each is defined in its subsystem's folder.

  // Listings and change queues (listings/); the first loads return false when the server must stop.
  std::string BuildGrilleFactures(const std::string& theSrcIP);
  std::string BuildGrilleDevis(const std::string& theSrcIP);
  std::string BuildGrilleAvoirs(const std::string& theSrcIP);
  std::string UpdateGrilleFactures(const std::string& theSrcIP);
  std::string UpdateGrilleDevis(const std::string& theSrcIP);
  std::string UpdateGrilleAvoirs(const std::string& theSrcIP);
  bool FirstLoadGrilleFactures();
  bool FirstLoadGrilleDevis();
  bool FirstLoadGrilleAvoirs();
  // Statistics and search listings (listings/statistics_form.cpp).
  std::string BuildGrilleFacturesPourStats(const std::string& theSrcIP);
  std::string BuildGrilleFacturesPourStatsPays(const std::string& theSrcIP);
  std::string BuilFacturesPourControleStock();
  std::string BuilGrilleClientsAvecFactureContenantCIP(const std::string& aCip7AndaCip13);
  // Document codes (documents/numbering).
  std::string CreateNewFactureCode(const std::string& anIP);
  std::string CreateNewDevisCode(const std::string& anIP);
  std::string CreateNewAvoirCode(const std::string& anIP);
  void CancelPieceCodeReservation(const std::string& aPieceCode);
  void PurgeAllReservationsFromIP(const std::string& anIP);
  std::string FactNumToFA0FactNum(const std::string& aFact);
  // Look-alike invoices (similarity/).
  double ComparePieces(const std::string& Piece1, const std::string& Piece2);
  std::string CheckSimilarity(const std::string& aFacture);
  void FirstBuildSimilarityList();
  std::string BuildSimilarityList();
  void UpdateSimilarity(const std::string& aFact);
  // Document operations (documents/): reads, store, deletion, duplication and conversion, split and
  // merge. CreateDocumentOperations builds them once the indexes, listings and numbering exist.
  void CreateDocumentOperations();
  std::string BuildDevisMetaDatas(const std::string& aDevisNum);
  std::string BuildDevisLignes(const std::string& aDevisNum);
  std::string BuildAvoirMetaDatas(const std::string& aAvoirNum);
  std::string BuildAvoirLignes(const std::string& aAvoirNum);
  std::string BuildFactureMetaDatas(const std::string& aFactNum);
  std::string BuildFactureLignes(const std::string& aFactNum);
  std::string BuildFactureComptableMetaDatas(const std::string& aFactNum);
  std::string BuildFactureImpressionMetaDatas(const std::string& aFactNum);
  std::string BuildDevisImpressionMetaDatas(const std::string& aDevisNum);
  std::string BuildAvoirImpressionMetaDatas(const std::string& aAvoirNum);
  std::string DuplicateFacture(const std::string& aFactNum);
  std::string DuplicateFA0Facture(const std::string& aFactNum);
  std::string DuplicateDevis(const std::string& aDevisNum);
  std::string DuplicateAvoir(const std::string& aAvoirNum);
  void DeleteFacture(const std::string& aFactNum);
  void DeleteDevis(const std::string& aDevisNum);
  void DeleteAvoir(const std::string& aAvoirNum);
  void UpdateFacture(const std::string& aMsg);
  void UpdateDevis(const std::string& aMsg);
  void UpdateAvoir(const std::string& aMsg);
  std::string RechercheFacture(const std::string& aMsg);
  std::string RechercheDevis(const std::string& aMsg);
  std::string RechercheAvoir(const std::string& aMsg);
  std::string FactureToDevis(const std::string& aFactNum);
  std::string DevisToFacture(const std::string& aDevisNum);
  std::string ScinderFacture(const std::string& aMsg);
  std::string FusionnerFactures(const std::string& theFacts);

  // Delivery notes and exports (exports/).
  std::string BuildBonDeLivraisonLignes(const std::string& AFactNum);
  void BonsLivraisonAddLotEtPeremption(const std::string& AMsg);
  std::string FactureToCsv(const std::string& aFact);
  std::string FactureToWinpharmaTxt(const std::string& aFactAndAFournisseur);
  std::string DevisToWinpharmaTxt(const std::string& aDevisAndAFournisseur);
  // The consistency check of the stores ("Verif Bases"), served between requests (maintenance/).
  void AnalyseBases();

 private:
  void OpenStores();
  unsigned short ReadPort();

  asio::io_context& fIo;
  asio::steady_timer Initialisation_Timer;
  bool fInitialisationTimerEnabled = false;
  bool fInitialised = false;
  bool fClosed = false;
  bool fRequestLogCopyDue = false;
  int fExitCode = 0;
  std::string fStartupError;
};

// The single main window; set by the program entry (tests set their own).
extern TBorvanServer_Form* BorvanServer_Form;
