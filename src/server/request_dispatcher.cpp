/*
 * Takes a request from its id to its reply: the id picks a row of a table, and the row's flags
 * decide whether the request is checkpointed, entered in the history and how it is logged. The
 * operation runs while a file transaction is open; then the indexes are prepared, the history
 * entry is recorded and the transaction is committed, in that order. A failure on the way drops
 * the file changes, rolls memory back and empties the reply, and the server is stopped when memory
 * and files can no longer be matched. The reply is logged after all this.
 */
#include "server/request_dispatcher.h"

#include <exception>
#include <optional>

#include "common/ldebug_unit.h"
#include "common/lstring_manager_unit.h"
#include "common/ltrace_unit.h"
#include "common/lutils_unit.h"
#include "platform/clock.h"
#include "platform/file_store.h"
#include "platform/file_transaction.h"
#include "platform/repaint.h"
#include "platform/text_view.h"
#include "server/backup/backup_requests.h"
#include "server/borvan_server_unit.h"
#include "server/exports/delivery_notes.h"
#include "server/exports/document_exports.h"
#include "server/listings/grille_requests.h"
#include "server/listings/statistics_listings.h"
#include "server/operation_reply.h"
#include "server/request_checkpoint.h"

namespace {

// What the office keeps: documents, delivery notes, code reservations.
constexpr TRequestFlags kStoredData =
    CONST_REQ_CHANGES_DOCUMENTS | CONST_REQ_CHANGES_RESERVATIONS | CONST_REQ_CHANGES_DELIVERY_NOTES;

// Compares whole ids from the top, so of two rows with the same id the first one serves. The
// result points into aTable and is good only while that vector lives unchanged.
const TCommand* FindCommandIn(const std::vector<TCommand>& aTable, std::string_view anId) {
  for (const TCommand& command : aTable)
    if (command.fId == anId) return &command;
  return nullptr;
}

// Keeps at most maxBytes bytes, so that a very long id sent by a client does not swell the marker
// or the messages; with a limit of 200, 200 bytes pass whole and 201 lose the last.
std::string Limited(const std::string& text, std::size_t maxBytes) {
  return text.size() <= maxBytes ? text : text.substr(0, maxBytes);
}

}  // namespace

// Rows in matching order. Each row calls the operation of the subsystem that serves its id, on the
// window's state (the listings, the indexes, the document operations...) it needs.
const std::vector<TCommand>& CommandTable() {
  using TForm = TBorvanServer_Form;
  using TText = const std::string&;
  // Zero flags make each Has test false: such a request takes no checkpoint and gets no history
  // entry, though StoreRequest still handles the indexes after it, as after anything but the
  // probe.
  constexpr TRequestFlags kRead = CONST_REQ_READ_ONLY;
  constexpr TRequestFlags kQueues = CONST_REQ_CHANGES_CLIENT_QUEUES;
  constexpr TRequestFlags kDocs = CONST_REQ_CHANGES_DOCUMENTS;
  constexpr TRequestFlags kCodes = CONST_REQ_CHANGES_RESERVATIONS;
  // A merge reserves the merged invoice's code until the invoice is completed.
  constexpr TRequestFlags kDocsAndCodes = CONST_REQ_CHANGES_DOCUMENTS | CONST_REQ_CHANGES_RESERVATIONS;
  // "INFOBL" stores the note back sorted and without repeated lines.
  constexpr TRequestFlags kNotes = CONST_REQ_CHANGES_DELIVERY_NOTES;
  // A backup is started or looked at from the server's machine; it changes no data file.
  constexpr TRequestFlags kOperator = CONST_REQ_OPERATOR_ONLY;
  // The transport answers the bare probe "test" itself; this row serves "test;".
  constexpr TRequestFlags kProbe = CONST_REQ_PROBE;
  // Built on the first call and kept until the program ends, so the pointers FindCommand gives
  // stay valid. The lambdas capture nothing, which lets them convert to the plain function pointer
  // fRun; what an operation needs must come from the form, the message or the sender's address.
  static const std::vector<TCommand> table = {
      {"GRILLEFACTURES", kQueues,
       [](TForm& f, TText, TText ip) { return BuildGrilleFactures(f.GrilleFactures, ip); }},
      {"GRILLEDEVIS", kQueues, [](TForm& f, TText, TText ip) { return BuildGrilleDevis(f.GrilleDevis, ip); }},
      {"GRILLEAVOIRS", kQueues,
       [](TForm& f, TText, TText ip) { return BuildGrilleAvoirs(f.GrilleAvoirs, ip); }},
      {"GRILLEFACTURESPOURSTATS", kRead,
       [](TForm& f, TText, TText) { return BuildGrilleFacturesPourStats(f.GrilleFactures); }},
      {"GRILLEFACTURESPOURSTATSPAYS", kRead,
       [](TForm& f, TText, TText) {
         return BuildGrilleFacturesPourStatsPays(*f.FacturesXMLDBMgr, f.ProgressBar1);
       }},
      {"UPDATEGRILLEFACTURES", kQueues,
       [](TForm& f, TText, TText ip) { return UpdateGrilleFactures(f.GrilleFactures, ip); }},
      {"UPDATEGRILLEDEVIS", kQueues,
       [](TForm& f, TText, TText ip) { return UpdateGrilleDevis(f.GrilleDevis, ip); }},
      {"UPDATEGRILLEAVOIRS", kQueues,
       [](TForm& f, TText, TText ip) { return UpdateGrilleAvoirs(f.GrilleAvoirs, ip); }},
      {"INFODEVIS", kRead,
       [](TForm& f, TText msg, TText) {
         // With header "H" and lines "L" the reply is "H;L"; with no lines it is "H" alone,
         // without the separator.
         return MetaDatasAndLignes<&TDocumentReads::BuildDevisMetaDatas, &TDocumentReads::BuildDevisLignes>(
             *f.fDocumentReads, msg);
       }},
      {"INFOAVOIR", kRead,
       [](TForm& f, TText msg, TText) {
         return MetaDatasAndLignes<&TDocumentReads::BuildAvoirMetaDatas, &TDocumentReads::BuildAvoirLignes>(
             *f.fDocumentReads, msg);
       }},
      {"INFOFACTURE", kRead,
       [](TForm& f, TText msg, TText) {
         return MetaDatasAndLignes<&TDocumentReads::BuildFactureMetaDatas,
                                   &TDocumentReads::BuildFactureLignes>(*f.fDocumentReads, msg);
       }},
      {"INFOBL", kNotes,
       [](TForm& f, TText msg, TText) {
         return Replied(BuildBonDeLivraisonLignes(f.fFiles, msg, *f.MyTriBL_StringGrid));
       }},
      {"INFOCOMPTABLEFACTURE", kRead,
       [](TForm& f, TText msg, TText) { return f.fDocumentReads->BuildFactureComptableMetaDatas(msg); }},
      {"INFOIMPRESSIONFACTURE", kRead,
       [](TForm& f, TText msg, TText) {
         return MetaDatasAndLignes<&TDocumentReads::BuildFactureImpressionMetaDatas,
                                   &TDocumentReads::BuildFactureLignes>(*f.fDocumentReads, msg);
       }},
      {"INFOIMPRESSIONDEVIS", kRead,
       [](TForm& f, TText msg, TText) {
         return MetaDatasAndLignes<&TDocumentReads::BuildDevisImpressionMetaDatas,
                                   &TDocumentReads::BuildDevisLignes>(*f.fDocumentReads, msg);
       }},
      {"INFOIMPRESSIONAVOIR", kRead,
       [](TForm& f, TText msg, TText) {
         return MetaDatasAndLignes<&TDocumentReads::BuildAvoirImpressionMetaDatas,
                                   &TDocumentReads::BuildAvoirLignes>(*f.fDocumentReads, msg);
       }},
      {"NEWFACTURECODE", kCodes,
       [](TForm& f, TText, TText ip) { return f.Numbering->CreateNewFactureCode(ip); }},
      {"NEWDEVISCODE", kCodes, [](TForm& f, TText, TText ip) { return f.Numbering->CreateNewDevisCode(ip); }},
      {"NEWAVOIRCODE", kCodes, [](TForm& f, TText, TText ip) { return f.Numbering->CreateNewAvoirCode(ip); }},
      {"DUPLICATEFACTURE", kDocs,
       [](TForm& f, TText msg, TText) { return f.fDocumentDuplication->DuplicateFacture(msg); }},
      {"DUPLICATEFA0FACTURE", kDocs,
       [](TForm& f, TText msg, TText) { return Replied(f.fDocumentDuplication->DuplicateFA0Facture(msg)); }},
      {"DUPLICATEDEVIS", kDocs,
       [](TForm& f, TText msg, TText) { return f.fDocumentDuplication->DuplicateDevis(msg); }},
      {"DUPLICATEAVOIR", kDocs,
       [](TForm& f, TText msg, TText) { return f.fDocumentDuplication->DuplicateAvoir(msg); }},
      {"DELETEFACTURE", kDocs,
       [](TForm& f, TText msg, TText) { return Replied(f.fDocumentDeletion->DeleteFacture(msg)); }},
      {"DELETEDEVIS", kDocs,
       [](TForm& f, TText msg, TText) { return Replied(f.fDocumentDeletion->DeleteDevis(msg)); }},
      {"DELETEAVOIR", kDocs,
       [](TForm& f, TText msg, TText) { return Replied(f.fDocumentDeletion->DeleteAvoir(msg)); }},
      {"UPDATEFACTURE", kDocs,
       [](TForm& f, TText msg, TText) { return Replied(f.fDocumentUpdate->UpdateFacture(msg)); }},
      {"UPDATEDEVIS", kDocs,
       [](TForm& f, TText msg, TText) { return Replied(f.fDocumentUpdate->UpdateDevis(msg)); }},
      {"UPDATEAVOIR", kDocs,
       [](TForm& f, TText msg, TText) { return Replied(f.fDocumentUpdate->UpdateAvoir(msg)); }},
      {"RECHERCHEFACTURE", kRead,
       [](TForm& f, TText msg, TText) { return f.fDocumentReads->RechercheFacture(msg); }},
      {"RECHERCHEDEVIS", kRead,
       [](TForm& f, TText msg, TText) { return f.fDocumentReads->RechercheDevis(msg); }},
      {"RECHERCHEAVOIR", kRead,
       [](TForm& f, TText msg, TText) { return f.fDocumentReads->RechercheAvoir(msg); }},
      {"FACTURETODEVIS", kDocs,
       [](TForm& f, TText msg, TText) { return f.fDocumentDuplication->FactureToDevis(msg); }},
      {"DEVISTOFACTURE", kDocs,
       [](TForm& f, TText msg, TText) { return Replied(f.fDocumentDuplication->DevisToFacture(msg)); }},
      {"SCINDERFACTURE", kDocs,
       [](TForm& f, TText msg, TText) { return Replied(f.fInvoiceSplitMerge->ScinderFacture(msg)); }},
      {"FUSIONNERFACTURE", kDocsAndCodes,
       [](TForm& f, TText msg, TText) { return Replied(f.fInvoiceSplitMerge->FusionnerFactures(msg)); }},
      {"CANCELRESERVATION", kCodes,
       [](TForm& f, TText msg, TText) {
         // The cancellation gives no text back, so the empty string is the normal reply here, not
         // the sign of a refusal.
         f.Numbering->CancelPieceCodeReservation(msg);
         return std::string();
       }},
      {"LISTEFACTURESSIMILAIRES", kRead,
       [](TForm& f, TText, TText) { return f.Similarity.BuildSimilarityList(); }},
      {"LISTEFACTURESPOURCONTROLESTOCK", kRead,
       [](TForm& f, TText, TText) {
         return BuilFacturesPourControleStock(f.GrilleFactures, MaintenantDateTime());
       }},
      {"GRILLECLIENTSAVECFACTURESCONTENANTCIP", kRead,
       [](TForm& f, TText msg, TText) {
         return BuilGrilleClientsAvecFactureContenantCIP(f.fFiles, msg, f.GrilleFactures,
                                                         f.fRecentInvoiceProducts, MaintenantDateTime());
       }},
      {"ADDLOTETPEREMPTION", kNotes,
       [](TForm& f, TText msg, TText) { return Replied(BonsLivraisonAddLotEtPeremption(f.fFiles, msg)); }},
      {"FACTURETOCSV", kRead, [](TForm& f, TText msg, TText) { return FactureToCsv(f.fFiles, msg); }},
      {"FACTURETOWINPHARMATXT", kRead,
       [](TForm& f, TText msg, TText) { return FactureToWinpharmaTxt(f.fFiles, msg); }},
      {"DEVISTOWINPHARMATXT", kRead,
       [](TForm& f, TText msg, TText) { return DevisToWinpharmaTxt(f.fFiles, msg); }},
      {"SAUVEGARDE", kOperator,
       [](TForm& f, TText, TText ip) {
         return f.Sauvegardes ? StartBackupRequest(*f.Sauvegardes, ip) : std::string();
       }},
      {"ETATSAUVEGARDE", kOperator,
       [](TForm& f, TText, TText ip) {
         return f.Sauvegardes ? BackupStatusRequest(*f.Sauvegardes, ip) : std::string();
       }},
      {"test", kProbe, [](TForm&, TText, TText) { return std::string("ok"); }},
  };
  return table;
}

const TCommand* FindCommand(std::string_view anId) {
  return FindCommandIn(CommandTable(), anId);
}

// An unknown id gives false. GRILLEFACTURES gives false too, although it is checkpointed, because
// its queue flag lies outside kStoredData; FUSIONNERFACTURE gives true, as Has asks for one common
// flag, not for all of them.
bool ChangesStoredData(std::string_view anId) {
  const TCommand* command = FindCommand(anId);
  return command != nullptr && command->Has(kStoredData);
}

void WriteRequestLine(platform::TTextView& aMemo, const std::string& anId, const std::string& aMsg,
                      const std::string& now) {
  aMemo.Append("-- " + now + " -- ID " + CutForEcho(anId, CONST_MAX_LOGGED_ID) + " MSG " +
               CutForEcho(aMsg, CONST_MAX_LOGGED_MESSAGE));
}

void WriteProbeLine(platform::TTextView& aMemo, const std::string& aSrcIP, const std::string& now) {
  const std::string& last = aMemo.LastLine();
  // Probes in a row share one line, which keeps the time and address of the first, whoever sends
  // the next. With a 19-character time and a 9-character address a new line has 42 characters; 58
  // further probes bring it to 100, and the one after starts a new line. Another request's line in
  // between also ends the row, as only the last line is looked at.
  if (aMemo.LineCount() > 0 && SM.BeginsBy(last, "TEST") && last.size() < CONST_MAX_TEST_LINE)
    aMemo.AppendToLastLine("-");
  else
    aMemo.Append("TEST - " + now + " - IP " + aSrcIP + " ");
}

void WriteReplyLine(platform::TTextView& aMemo, const std::string& aReply, const std::string& now) {
  // A reply of 200 bytes is logged whole; one of 201 loses its last byte and gets the other label,
  // which tells the reader that it is cut.
  if (aReply.size() <= CONST_MAX_LOGGED_REPLY)
    aMemo.Append("-- " + now + " -- Reponse : " + aReply);
  else
    aMemo.Append("-- " + now + " -- Debut de Reponse : " + aReply.substr(0, CONST_MAX_LOGGED_REPLY));
}

// The byte cap works on what the line cap left. The last remaining line is kept even when it alone
// exceeds CONST_MAX_LOG_BYTES, so the log is not emptied by one long entry.
void LimitRequestLog(platform::TTextView& aMemo) {
  LimitTMemoSize(&aMemo, CONST_MAX_LOG_LINES);
  while (aMemo.ByteCount() > CONST_MAX_LOG_BYTES && aMemo.LineCount() > 1) aMemo.DropOldest(1);
}

std::string DispatchRequest(TBorvanServer_Form& form, const std::string& anId, const std::string& aMsg,
                            const std::string& aSrcIP) {
  return DispatchRequestWithTable(CommandTable(), form, anId, aMsg, aSrcIP);
}

namespace {

// True when the sender may have the request served; an operator's request from another machine is
// refused with a warning.
bool SenderMayAsk(const TCommand& aCommand, const std::string& aSrcIP) {
  // rfind from position 0 can match at the very start only, so "127." further on in the address
  // does not count. Rows without the operator flag pass whatever the sender.
  if (!aCommand.Has(CONST_REQ_OPERATOR_ONLY) || aSrcIP.rfind("127.", 0) == 0) return true;
  M.Warning(std::string(aCommand.fId) + " refusee : seule la machine du serveur peut la demander, pas",
            aSrcIP);
  return false;
}

// Runs the row (nullptr: an unknown id, reported); false when an exception escaped the operation
// (reported, reply empty).
bool RunCommand(const TCommand* aCommand, TBorvanServer_Form& form, const std::string& anId,
                const std::string& aMsg, const std::string& aSrcIP, std::string& reply) {
  // Exceptions stop here so that the caller can undo the request and still finish the log and give
  // a reply.
  try {
    // An unknown id and a refused sender do not count as failures: the reply stays empty, the
    // result is true, and StoreRequest still runs for them.
    if (aCommand == nullptr)
      M.Error("BorvanServer:OnReceiveGestion : Id non reconnu :", Limited(anId, CONST_MAX_LOGGED_ID));
    else if (SenderMayAsk(*aCommand, aSrcIP))
      reply = aCommand->fRun(form, aMsg, aSrcIP);
    return true;
  } catch (const std::exception& e) {
    M.Error("BorvanServer:OnReceiveGestion : exception :", Limited(anId, CONST_MAX_LOGGED_ID), e.what());
  } catch (...) {
    M.Error("BorvanServer:OnReceiveGestion : exception :", Limited(anId, CONST_MAX_LOGGED_ID));
  }
  reply.clear();
  return false;
}

// Saves the indexes and makes the request's file changes; when they cannot be made, undoes the request
// in memory and empties the reply (or, when changes were begun, stops the server).
void StoreRequest(TBorvanServer_Form& form, const std::string& anId, const std::string& aSrcIP, bool aProbe,
                  bool aRecorded, platform::TFileTransaction& files, bool aCheckpointed, std::string& reply) {
  // The indexes' changes go to their journal with the request's other files.
  if (!aProbe && form.IndexCheckpoints) {
    // Must come before ChangedPaths and Commit, so that the index changes belong to the same
    // all-or-nothing commit.
    form.IndexCheckpoints->PrepareRequest(files);
  } else if (!aProbe) {
    // Without a journal each index present is saved itself; this happens after reads and unknown
    // ids as well, the probe alone being left out.
    for (TXMLDBManager* store :
         {form.FacturesXMLDBMgr.get(), form.DevisXMLDBMgr.get(), form.AvoirsXMLDBMgr.get()})
      if (store != nullptr) store->Save();
  }
  // The history's entry is on disk before the change it describes is made.
  if (aRecorded && !form.History->RecordRequest(anId, aSrcIP, files)) {
    // Nothing has been committed yet, so dropping the collected changes is enough for the disk;
    // memory is put back just below.
    files.Abandon();
    // The journal is told before Restore, since TIndexState rolls back through the same journal.
    if (form.IndexCheckpoints) form.IndexCheckpoints->RequestRefused();
    reply.clear();
    const bool restored = !aCheckpointed || form.RequestCheckpoint.Restore();
    M.Error("BorvanServer:OnReceiveGestion : requete refusee, rien n'est enregistre :",
            Limited(anId, CONST_MAX_LOGGED_ID), "-", form.History->Error());
    // A failed rollback leaves memory unlike the files, and later requests would be served and
    // stored from that wrong state.
    if (!restored) form.StopAfterInterruptedWrite();
    return;
  }
  // Which files change is known until the commit, after which reads see the disk.
  const std::vector<std::string> changed = files.ChangedPaths();
  // Three cases follow. Done makes the request final; Refused lets the server go on if memory
  // could be put back; any other result, or a failed rollback, stops it.
  const platform::TCommitResult committed = files.Commit();
  if (committed == platform::TCommitResult::Done) {
    // Journal, history and recall hear of success only after the commit; told earlier, they would
    // count changes that might still be refused.
    if (form.IndexCheckpoints) form.IndexCheckpoints->RequestStored();
    if (aRecorded) form.History->RequestStored();
    if (form.Recall) form.Recall->NoteChangedFiles(changed);
    return;
  }
  reply.clear();  // the reply of a refused request: nothing was stored
  if (form.IndexCheckpoints) form.IndexCheckpoints->RequestRefused();
  // A request without a checkpoint changed nothing to put back.
  const bool restored = !aCheckpointed || form.RequestCheckpoint.Restore();
  if (committed == platform::TCommitResult::Refused && restored) {
    // RecordRequest had already accepted the request, so the history must hear that it was not
    // stored.
    if (aRecorded) form.History->RequestNotStored();
    M.Error("BorvanServer:OnReceiveGestion : requete refusee, rien n'est enregistre :",
            Limited(anId, CONST_MAX_LOGGED_ID), "- ecriture impossible :", files.Failure());
    return;
  }
  // Neither RequestStored nor RequestNotStored is called here: the outcome is left to the next
  // start which, as the message tells the operator, completes or cancels the request.
  M.Error("BorvanServer:OnReceiveGestion : ecriture interrompue, le serveur s'arrete :",
          Limited(anId, CONST_MAX_LOGGED_ID), "-", files.Failure(),
          "- le prochain demarrage achevera ou annulera la requete");
  form.StopAfterInterruptedWrite();
}

}  // namespace

std::string DispatchRequestWithTable(const std::vector<TCommand>& aTable, TBorvanServer_Form& form,
                                     const std::string& anId, const std::string& aMsg,
                                     const std::string& aSrcIP) {
  const std::string marker = "onReceiveGestion " + Limited(anId, CONST_MAX_LOGGED_ID);
  DM.DeclareBegin(marker);
  if (form.ClientExpiry) form.ClientExpiry->NoteRequest(aSrcIP);
  const TCommand* command = FindCommandIn(aTable, anId);
  const bool probe = command != nullptr && command->Has(CONST_REQ_PROBE);
  const std::string receivedAt = platform::NowText();
  // The steady clock measures the duration because it does not jump when the system time is set;
  // receivedAt is the readable time for the log and the records.
  const auto started = std::chrono::steady_clock::now();
  // Logged before the operation runs, so the log shows a request even while it is being served or
  // when it fails.
  if (probe)
    WriteProbeLine(form.Gestion_Memo, aSrcIP, receivedAt);
  else
    WriteRequestLine(form.Gestion_Memo, anId, aMsg, receivedAt);
  form.RecentClients.Record(aSrcIP, anId, receivedAt);

  std::string reply;
  // The request's file changes take effect together once it has run and its indexes are saved; when
  // they cannot be written, or the operation failed half-way, its changes are undone, in memory too,
  // and it is answered as refused.
  const bool checkpointed = command != nullptr && command->Has(CONST_REQ_CHANGES_STATE);
  // Taken before the operation touches anything; a later checkpoint would keep the changed state
  // as the one to go back to.
  if (checkpointed) form.RequestCheckpoint.Take();
  // A request that may change stored data has its entry in the history of changes.
  const bool recorded = form.History && command != nullptr && command->Has(kStoredData);
  if (recorded) form.History->BeginRequest();
  // Opened before RunCommand so that the operation's file changes gather in it instead of taking
  // effect one by one.
  platform::TFileTransaction files(form.fFiles, CONST_JOURNAL_FILE);
  if (RunCommand(command, form, anId, aMsg, aSrcIP, reply)) {
    StoreRequest(form, anId, aSrcIP, probe, recorded, files, checkpointed, reply);
  } else {
    // The operation failed half-way: its file changes are dropped, then memory is rolled back. The
    // server stops only if an owner could not be put back.
    files.Abandon();
    if (checkpointed && !form.RequestCheckpoint.Restore()) form.StopAfterInterruptedWrite();
  }
  // Written after StoreRequest, so a request that could not be stored is logged with the empty
  // reply it really gets, not the one its operation built.
  if (!probe) WriteReplyLine(form.Gestion_Memo, reply, platform::NowText());
  LimitRequestLog(form.Gestion_Memo);
  form.ServedRequests.Record(
      aSrcIP, anId, aMsg, reply, receivedAt,
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  form.ScheduleWorkAfterReply();
  platform::Repaint("BorvanServer_Form");
  DM.DeclareEnd(marker);
  return reply;
}

std::string OnReceiveGestion(const std::string& anId, const std::string& aMsg, const std::string& aSrcIP) {
  // Without a window there is no log, table state or file access to work with, so the error is
  // reported and the reply is empty.
  if (BorvanServer_Form == nullptr) {
    M.Error("BorvanServer:OnReceiveGestion : pas de fenetre principale");
    return std::string();
  }
  return DispatchRequest(*BorvanServer_Form, anId, aMsg, aSrcIP);
}
