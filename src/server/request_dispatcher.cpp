#include "server/request_dispatcher.h"

#include <exception>

#include "common/ldebug_unit.h"
#include "common/lstring_manager_unit.h"
#include "common/ltrace_unit.h"
#include "common/lutils_unit.h"
#include "platform/clock.h"
#include "platform/file_store.h"
#include "platform/repaint.h"
#include "platform/text_view.h"
#include "server/borvan_server_unit.h"

namespace {

std::string ReplyOk(TBorvanServer_Form&, const std::string&, const std::string&) {
  return "ok";
}

std::string Limited(const std::string& text, std::size_t maxBytes) {
  return text.size() <= maxBytes ? text : text.substr(0, maxBytes);
}

}  // namespace

// Rows in matching order. A row whose operation is not available yet is left out (its id is then
// answered as an unknown id); the comment at its place says where it goes. A row reads, for example:
//   {"INFOFACTURE", CompositeReplyOfMsg<&TBorvanServer_Form::BuildFactureMetaDatas,
//                                       &TBorvanServer_Form::BuildFactureLignes>},
const std::vector<TCommand>& CommandTable() {
  static const std::vector<TCommand> table = {
      {"GRILLEFACTURES", ReplyOfSrcIP<&TBorvanServer_Form::BuildGrilleFactures, TBorvanServer_Form>},
      {"GRILLEDEVIS", ReplyOfSrcIP<&TBorvanServer_Form::BuildGrilleDevis, TBorvanServer_Form>},
      {"GRILLEAVOIRS", ReplyOfSrcIP<&TBorvanServer_Form::BuildGrilleAvoirs, TBorvanServer_Form>},
      {"GRILLEFACTURESPOURSTATS",
       ReplyOfSrcIP<&TBorvanServer_Form::BuildGrilleFacturesPourStats, TBorvanServer_Form>},
      {"GRILLEFACTURESPOURSTATSPAYS",
       ReplyOfSrcIP<&TBorvanServer_Form::BuildGrilleFacturesPourStatsPays, TBorvanServer_Form>},
      {"UPDATEGRILLEFACTURES", ReplyOfSrcIP<&TBorvanServer_Form::UpdateGrilleFactures, TBorvanServer_Form>},
      {"UPDATEGRILLEDEVIS", ReplyOfSrcIP<&TBorvanServer_Form::UpdateGrilleDevis, TBorvanServer_Form>},
      {"UPDATEGRILLEAVOIRS", ReplyOfSrcIP<&TBorvanServer_Form::UpdateGrilleAvoirs, TBorvanServer_Form>},
      {"INFODEVIS", CompositeReplyOfMsg<&TBorvanServer_Form::BuildDevisMetaDatas,
                                        &TBorvanServer_Form::BuildDevisLignes, TBorvanServer_Form>},
      {"INFOAVOIR", CompositeReplyOfMsg<&TBorvanServer_Form::BuildAvoirMetaDatas,
                                        &TBorvanServer_Form::BuildAvoirLignes, TBorvanServer_Form>},
      {"INFOFACTURE", CompositeReplyOfMsg<&TBorvanServer_Form::BuildFactureMetaDatas,
                                          &TBorvanServer_Form::BuildFactureLignes, TBorvanServer_Form>},
      {"INFOBL", ReplyOfMsg<&TBorvanServer_Form::BuildBonDeLivraisonLignes, TBorvanServer_Form>},
      {"INFOCOMPTABLEFACTURE",
       ReplyOfMsg<&TBorvanServer_Form::BuildFactureComptableMetaDatas, TBorvanServer_Form>},
      {"INFOIMPRESSIONFACTURE",
       CompositeReplyOfMsg<&TBorvanServer_Form::BuildFactureImpressionMetaDatas,
                           &TBorvanServer_Form::BuildFactureLignes, TBorvanServer_Form>},
      {"INFOIMPRESSIONDEVIS", CompositeReplyOfMsg<&TBorvanServer_Form::BuildDevisImpressionMetaDatas,
                                                  &TBorvanServer_Form::BuildDevisLignes, TBorvanServer_Form>},
      {"INFOIMPRESSIONAVOIR", CompositeReplyOfMsg<&TBorvanServer_Form::BuildAvoirImpressionMetaDatas,
                                                  &TBorvanServer_Form::BuildAvoirLignes, TBorvanServer_Form>},
      {"NEWFACTURECODE", ReplyOfSrcIP<&TBorvanServer_Form::CreateNewFactureCode, TBorvanServer_Form>},
      {"NEWDEVISCODE", ReplyOfSrcIP<&TBorvanServer_Form::CreateNewDevisCode, TBorvanServer_Form>},
      {"NEWAVOIRCODE", ReplyOfSrcIP<&TBorvanServer_Form::CreateNewAvoirCode, TBorvanServer_Form>},
      {"DUPLICATEFACTURE", ReplyOfMsg<&TBorvanServer_Form::DuplicateFacture, TBorvanServer_Form>},
      {"DUPLICATEFA0FACTURE", ReplyOfMsg<&TBorvanServer_Form::DuplicateFA0Facture, TBorvanServer_Form>},
      {"DUPLICATEDEVIS", ReplyOfMsg<&TBorvanServer_Form::DuplicateDevis, TBorvanServer_Form>},
      {"DUPLICATEAVOIR", ReplyOfMsg<&TBorvanServer_Form::DuplicateAvoir, TBorvanServer_Form>},
      {"DELETEFACTURE", EmptyReplyOfMsg<&TBorvanServer_Form::DeleteFacture, TBorvanServer_Form>},
      {"DELETEDEVIS", EmptyReplyOfMsg<&TBorvanServer_Form::DeleteDevis, TBorvanServer_Form>},
      {"DELETEAVOIR", EmptyReplyOfMsg<&TBorvanServer_Form::DeleteAvoir, TBorvanServer_Form>},
      {"UPDATEFACTURE", EmptyReplyOfMsg<&TBorvanServer_Form::UpdateFacture, TBorvanServer_Form>},
      {"UPDATEDEVIS", EmptyReplyOfMsg<&TBorvanServer_Form::UpdateDevis, TBorvanServer_Form>},
      {"UPDATEAVOIR", EmptyReplyOfMsg<&TBorvanServer_Form::UpdateAvoir, TBorvanServer_Form>},
      {"RECHERCHEFACTURE", ReplyOfMsg<&TBorvanServer_Form::RechercheFacture, TBorvanServer_Form>},
      {"RECHERCHEDEVIS", ReplyOfMsg<&TBorvanServer_Form::RechercheDevis, TBorvanServer_Form>},
      {"RECHERCHEAVOIR", ReplyOfMsg<&TBorvanServer_Form::RechercheAvoir, TBorvanServer_Form>},
      {"FACTURETODEVIS", ReplyOfMsg<&TBorvanServer_Form::FactureToDevis, TBorvanServer_Form>},
      {"DEVISTOFACTURE", ReplyOfMsg<&TBorvanServer_Form::DevisToFacture, TBorvanServer_Form>},
      {"SCINDERFACTURE", ReplyOfMsg<&TBorvanServer_Form::ScinderFacture, TBorvanServer_Form>},
      {"FUSIONNERFACTURE", ReplyOfMsg<&TBorvanServer_Form::FusionnerFactures, TBorvanServer_Form>},
      {"CANCELRESERVATION",
       EmptyReplyOfMsg<&TBorvanServer_Form::CancelPieceCodeReservation, TBorvanServer_Form>},
      {"LISTEFACTURESSIMILAIRES",
       ReplyOfNothing<&TBorvanServer_Form::BuildSimilarityList, TBorvanServer_Form>},
      {"LISTEFACTURESPOURCONTROLESTOCK",
       ReplyOfNothing<&TBorvanServer_Form::BuilFacturesPourControleStock, TBorvanServer_Form>},
      {"GRILLECLIENTSAVECFACTURESCONTENANTCIP",
       ReplyOfMsg<&TBorvanServer_Form::BuilGrilleClientsAvecFactureContenantCIP, TBorvanServer_Form>},
      {"ADDLOTETPEREMPTION",
       EmptyReplyOfMsg<&TBorvanServer_Form::BonsLivraisonAddLotEtPeremption, TBorvanServer_Form>},
      {"FACTURETOCSV", ReplyOfMsg<&TBorvanServer_Form::FactureToCsv, TBorvanServer_Form>},
      {"FACTURETOWINPHARMATXT", ReplyOfMsg<&TBorvanServer_Form::FactureToWinpharmaTxt, TBorvanServer_Form>},
      {"DEVISTOWINPHARMATXT", ReplyOfMsg<&TBorvanServer_Form::DevisToWinpharmaTxt, TBorvanServer_Form>},
      {"test", ReplyOk},
  };
  return table;
}

const TCommand* FindCommand(std::string_view theId) {
  for (const TCommand& command : CommandTable())
    if (command.fId == theId) return &command;
  return nullptr;
}

void WriteRequestLine(platform::TTextView& theMemo, const std::string& theId, const std::string& theMsg,
                      const std::string& theSrcIP, const std::string& now) {
  if (theId != "test") {
    theMemo.Append("-- " + now + " -- ID " + Limited(theId, CONST_MAX_LOGGED_ID) + " MSG " +
                   Limited(theMsg, CONST_MAX_LOGGED_MESSAGE));
    return;
  }
  const std::string& last = theMemo.LastLine();
  if (theMemo.LineCount() > 0 && SM.BeginsBy(last, "TEST") && last.size() < CONST_MAX_TEST_LINE)
    theMemo.AppendToLastLine("-");
  else
    theMemo.Append("TEST - " + now + " - IP " + theSrcIP + " ");
}

void WriteReplyLine(platform::TTextView& theMemo, const std::string& theReply, const std::string& now) {
  if (theReply.size() <= CONST_MAX_LOGGED_REPLY)
    theMemo.Append("-- " + now + " -- Reponse : " + theReply);
  else
    theMemo.Append("-- " + now + " -- Debut de Reponse : " + theReply.substr(0, CONST_MAX_LOGGED_REPLY));
}

std::string DispatchRequest(TBorvanServer_Form& form, const std::string& theId, const std::string& theMsg,
                            const std::string& theSrcIP) {
  return DispatchRequestWithTable(CommandTable(), form, theId, theMsg, theSrcIP);
}

std::string DispatchRequestWithTable(const std::vector<TCommand>& theTable, TBorvanServer_Form& form,
                                     const std::string& theId, const std::string& theMsg,
                                     const std::string& theSrcIP) {
  const std::string marker = "onReceiveGestion " + Limited(theId, CONST_MAX_LOGGED_ID);
  DM.DeclareBegin(marker);
  const std::string receivedAt = platform::NowText();
  WriteRequestLine(form.Gestion_Memo, theId, theMsg, theSrcIP, receivedAt);
  form.ClientActivity.Record(theSrcIP, theId, receivedAt);

  std::string reply;
  platform::TBackgroundReplacementScope backgroundWrites;
  try {
    const TCommand* command = nullptr;
    for (const TCommand& row : theTable)
      if (row.fId == theId) {
        command = &row;
        break;
      }
    if (command != nullptr)
      reply = command->fRun(form, theMsg, theSrcIP);
    else
      M.Error("BorvanServer:OnReceiveGestion : Id non reconnu :", Limited(theId, CONST_MAX_LOGGED_ID));
  } catch (const std::exception& e) {
    M.Error("BorvanServer:OnReceiveGestion : exception :", Limited(theId, CONST_MAX_LOGGED_ID), e.what());
    reply.clear();
  } catch (...) {
    M.Error("BorvanServer:OnReceiveGestion : exception :", Limited(theId, CONST_MAX_LOGGED_ID));
    reply.clear();
  }

  if (theId != "test") {
    for (TXMLDBManager* store :
         {form.FacturesXMLDBMgr.get(), form.DevisXMLDBMgr.get(), form.AvoirsXMLDBMgr.get()})
      if (store != nullptr) store->Save();
  }
  // Line files written in the background while the indexes were saved: on disk before the reply.
  platform::FinishBackgroundReplacements();
  if (theId != "test") WriteReplyLine(form.Gestion_Memo, reply, platform::NowText());
  LimitTMemoSize(&form.Gestion_Memo, CONST_MAX_LOG_LINES);
  form.ScheduleWorkAfterReply();
  platform::Repaint("BorvanServer_Form");
  DM.DeclareEnd(marker);
  return reply;
}

std::string OnReceiveGestion(const std::string& theId, const std::string& theMsg,
                             const std::string& theSrcIP) {
  if (BorvanServer_Form == nullptr) {
    M.Error("BorvanServer:OnReceiveGestion : pas de fenetre principale");
    return std::string();
  }
  return DispatchRequest(*BorvanServer_Form, theId, theMsg, theSrcIP);
}
