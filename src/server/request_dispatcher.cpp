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
      // GRILLEFACTURESPOURSTATS: BuildGrilleFacturesPourStats(theSrcIP), result (listings)
      // GRILLEFACTURESPOURSTATSPAYS: BuildGrilleFacturesPourStatsPays(theSrcIP), result (listings)
      {"UPDATEGRILLEFACTURES", ReplyOfSrcIP<&TBorvanServer_Form::UpdateGrilleFactures, TBorvanServer_Form>},
      {"UPDATEGRILLEDEVIS", ReplyOfSrcIP<&TBorvanServer_Form::UpdateGrilleDevis, TBorvanServer_Form>},
      {"UPDATEGRILLEAVOIRS", ReplyOfSrcIP<&TBorvanServer_Form::UpdateGrilleAvoirs, TBorvanServer_Form>},
      // INFODEVIS: BuildDevisMetaDatas + BuildDevisLignes(theMsg), composite (documents)
      // INFOAVOIR: BuildAvoirMetaDatas + BuildAvoirLignes(theMsg), composite (documents)
      // INFOFACTURE: BuildFactureMetaDatas + BuildFactureLignes(theMsg), composite (documents)
      {"INFOBL", ReplyOfMsg<&TBorvanServer_Form::BuildBonDeLivraisonLignes, TBorvanServer_Form>},
      // INFOCOMPTABLEFACTURE: BuildFactureComptableMetaDatas(theMsg), result (documents)
      // INFOIMPRESSIONFACTURE: BuildFactureImpressionMetaDatas + BuildFactureLignes(theMsg), composite
      // INFOIMPRESSIONDEVIS: BuildDevisImpressionMetaDatas + BuildDevisLignes(theMsg), composite
      // INFOIMPRESSIONAVOIR: BuildAvoirImpressionMetaDatas + BuildAvoirLignes(theMsg), composite
      {"NEWFACTURECODE", ReplyOfSrcIP<&TBorvanServer_Form::CreateNewFactureCode, TBorvanServer_Form>},
      {"NEWDEVISCODE", ReplyOfSrcIP<&TBorvanServer_Form::CreateNewDevisCode, TBorvanServer_Form>},
      {"NEWAVOIRCODE", ReplyOfSrcIP<&TBorvanServer_Form::CreateNewAvoirCode, TBorvanServer_Form>},
      // DUPLICATEFACTURE: DuplicateFacture(theMsg), result (documents)
      // DUPLICATEFA0FACTURE: DuplicateFA0Facture(theMsg), result (documents)
      // DUPLICATEDEVIS: DuplicateDevis(theMsg), result (documents)
      // DUPLICATEAVOIR: DuplicateAvoir(theMsg), result (documents)
      // DELETEFACTURE: DeleteFacture(theMsg), empty (documents)
      // DELETEDEVIS: DeleteDevis(theMsg), empty (documents)
      // DELETEAVOIR: DeleteAvoir(theMsg), empty (documents)
      // UPDATEFACTURE: UpdateFacture(theMsg), empty (documents)
      // UPDATEDEVIS: UpdateDevis(theMsg), empty (documents)
      // UPDATEAVOIR: UpdateAvoir(theMsg), empty (documents)
      // RECHERCHEFACTURE: RechercheFacture(theMsg), result (documents)
      // RECHERCHEDEVIS: RechercheDevis(theMsg), result (documents)
      // RECHERCHEAVOIR: RechercheAvoir(theMsg), result (documents)
      // FACTURETODEVIS: FactureToDevis(theMsg), result (documents)
      // DEVISTOFACTURE: DevisToFacture(theMsg), result (documents)
      // SCINDERFACTURE: ScinderFacture(theMsg), result (documents)
      // FUSIONNERFACTURE: FusionnerFactures(theMsg), result (documents)
      {"CANCELRESERVATION", EmptyReplyOfMsg<&TBorvanServer_Form::CancelPieceCodeReservation, TBorvanServer_Form>},
      {"LISTEFACTURESSIMILAIRES", ReplyOfNothing<&TBorvanServer_Form::BuildSimilarityList, TBorvanServer_Form>},
      // LISTEFACTURESPOURCONTROLESTOCK: BuilFacturesPourControleStock(), result (listings)
      // GRILLECLIENTSAVECFACTURESCONTENANTCIP: BuilGrilleClientsAvecFactureContenantCIP(theMsg), result
      {"ADDLOTETPEREMPTION", EmptyReplyOfMsg<&TBorvanServer_Form::BonsLivraisonAddLotEtPeremption, TBorvanServer_Form>},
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
  WriteRequestLine(form.Gestion_Memo, theId, theMsg, theSrcIP, platform::NowText());

  std::string reply;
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
    WriteReplyLine(form.Gestion_Memo, reply, platform::NowText());
  }
  LimitTMemoSize(&form.Gestion_Memo, CONST_MAX_LOG_LINES);
  platform::ReplaceFileQuickly(CONST_LOG_FILE, form.Gestion_Memo.Text("\r\n"));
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
