/*
 * Answers the recall and expiry queries of the console: it checks the parameters, searches the lot
 * index and shapes the result as JSON or, for a recall, CSV. RecallRoute picks Recall or Expiries
 * by path. Both refuse bad parameters before they touch the index, answer 503 while there is none,
 * and only then join it with headers read afresh from the form's invoice grid. Nothing is kept
 * between requests.
 */
#include "console/recall_routes.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "console/console_view.h"
#include "server/borvan_server_unit.h"
#include "server/recall/expiry_watch.h"
#include "server/recall/recall_query.h"

namespace {

using nlohmann::json;

TConsoleReply Plain(int aStatus, std::string aText) {
  return {aStatus, "text/plain; charset=utf-8", std::move(aText) + "\n", "", ""};
}

// The status is fixed at 200. Refusals go through Plain as text, so a script must look at the
// status before it parses the body.
TConsoleReply JsonReply(const json& aBody) {
  return {200, "application/json", JsonText(aBody), "", ""};
}

// The index is built on a thread of its own after the start: until then, come back shortly.
TConsoleReply StillBuilding() {
  return Plain(503, "Index du rappel en construction, reessayez dans quelques secondes");
}

// A missing quantity is written as null, not 0 and not left out, so a reader can tell unknown from
// zero.
json RowJson(const TRecallRow& aRow) {
  return {{"facture", aRow.fFacture},
          {"bon_de_livraison", aRow.fBonDeLivraison},
          {"date", aRow.fDate},
          {"code", aRow.fCode},
          {"designation", aRow.fDesignation},
          {"quantite", aRow.fQuantite ? json(*aRow.fQuantite) : json(nullptr)},
          {"lot", aRow.fLot},
          {"peremption", aRow.fPeremption},
          {"lots_de_la_ligne", aRow.fLotsOfLine}};
}

json ExpiryRowJson(const TExpiryRow& aRow) {
  return {{"code", aRow.fCode},
          {"designation", aRow.fDesignation},
          {"lot", aRow.fLot},
          {"peremption", aRow.fPeremption},
          {"jours_restants", aRow.fJoursRestants ? json(*aRow.fJoursRestants) : json(nullptr)},
          {"client", aRow.fClient},
          {"societe", aRow.fSociete},
          {"factures", aRow.fFactures},
          {"derniere_livraison", aRow.fDerniereLivraison}};
}

json ExpiryJson(const TExpiryWatch& aWatch) {
  // Made an array explicitly: a default json value would come out as null, not [], when there is
  // no product.
  json products = json::array();
  for (const TExpiryProduct& product : aWatch.fProduits) {
    json rows = json::array();
    for (const TExpiryRow& row : product.fRows) rows.push_back(ExpiryRowJson(row));
    products.push_back(
        {{"code", product.fCode}, {"designation", product.fDesignation}, {"lignes", std::move(rows)}});
  }
  // These rows have the same shape as the dated ones but stay in one flat list, not grouped by
  // product.
  json notDates = json::array();
  for (const TExpiryRow& row : aWatch.fNonDates) notDates.push_back(ExpiryRowJson(row));
  return {{"aujourdhui", aWatch.fAujourdhui},
          {"limite", aWatch.fLimite},
          {"jours", aWatch.fJours},
          {"produits", std::move(products)},
          {"non_dates", std::move(notDates)}};
}

TConsoleReply Recall(TBorvanServer_Form& aForm, const TConsoleParams& aParams, platform::TDateTime aToday) {
  TRecallRequest request{ParamOr(aParams, "cip"), ParamOr(aParams, "lot")};
  const std::string format = ParamOr(aParams, "format", "json");
  if (format != "csv" && format != "json") return Plain(400, "Format inconnu : csv ou json");
  // Either parameter is enough. Only spaces and tabs count as blank, and the values go on
  // untrimmed: " " with lot "A12" passes.
  const bool blank = request.fCip.find_first_not_of(" \t") == std::string::npos &&
                     request.fLot.find_first_not_of(" \t") == std::string::npos;
  if (blank) return Plain(400, "Parametre cip ou lot requis");
  const TRecallIndex* index = aForm.Recall ? aForm.Recall->Index() : nullptr;
  if (index == nullptr) return StillBuilding();
  const TRecallResult result = FindRecall(*index, request, HeadersFromListing(aForm.GrilleFactures));
  // aToday plays no part in the CSV; the return date is given in the JSON only.
  if (format == "csv") return {200, "text/csv; charset=utf-8", RecallCsv(result), "", ""};
  return JsonReply(RecallJson(result, aToday));
}

TConsoleReply Expiries(TBorvanServer_Form& aForm, const TConsoleParams& aParams, platform::TDateTime aToday) {
  // Stands when jours is absent or empty.
  int days = CONST_JOURS_PEREMPTION_PAR_DEFAUT;
  if (const std::string text = ParamOr(aParams, "jours"); !text.empty()) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
    // The end test refuses trailing text: "30j" parses as 30 but stops at the j. A number too big
    // for an int sets error, and "-5" parses but fails the range. Both 0 and the maximum are
    // accepted.
    if (error != std::errc() || end != text.data() + text.size() || days < 0 ||
        days > CONST_MAX_JOURS_PEREMPTION)
      return Plain(400, "jours : un nombre de jours de 0 a " + std::to_string(CONST_MAX_JOURS_PEREMPTION));
  }
  const TRecallIndex* index = aForm.Recall ? aForm.Recall->Index() : nullptr;
  if (index == nullptr) return StillBuilding();
  return JsonReply(ExpiryJson(FindExpiries(*index, HeadersFromListing(aForm.GrilleFactures), aToday, days)));
}

}  // namespace

json RecallJson(const TRecallResult& aResult, platform::TDateTime aToday) {
  json clients = json::array();
  for (const TRecallClient& client : aResult.fClients) {
    json rows = json::array();
    for (const TRecallRow& row : client.fRows) rows.push_back(RowJson(row));
    clients.push_back(
        {{"client", client.fClient}, {"societe", client.fSociete}, {"lignes", std::move(rows)}});
  }
  json lots = json::array();
  for (const TRecallLotTotal& lot : aResult.fLots)
    lots.push_back({{"lot", lot.fLot},
                    {"peremptions", lot.fPeremptions},
                    {"clients", lot.fClients},
                    {"factures", lot.fFactures},
                    {"quantite", lot.fQuantite},
                    {"quantite_lots_multiples", lot.fQuantiteLotsMultiples}});
  // The return date is counted from aToday, not from a delivery: on 20 January, 15 days give 4
  // February.
  return {{"cip", aResult.fCip},
          {"cip7", aResult.fCip7 ? json(*aResult.fCip7) : json(nullptr)},
          {"cip13", aResult.fCip13 ? json(*aResult.fCip13) : json(nullptr)},
          {"lot", aResult.fLot},
          {"aujourdhui", platform::DateToText(aToday)},
          {"retour_avant", platform::DateToText(aToday + CONST_JOURS_RETOUR_RAPPEL)},
          {"lignes", aResult.fRows},
          {"clients", std::move(clients)},
          {"lots", std::move(lots)}};
}

// The match is exact, so the path must come without its query string or a trailing slash.
bool IsRecallRoute(std::string_view aPath) {
  return aPath == "/api/recall" || aPath == "/api/peremptions";
}

TConsoleReply RecallRoute(TBorvanServer_Form& aForm, std::string_view aPath, const TConsoleParams& aParams,
                          platform::TDateTime aToday) {
  // Any path but the first falls to Expiries, so IsRecallRoute must have accepted it before; a new
  // route needs a change in both.
  return aPath == "/api/recall" ? Recall(aForm, aParams, aToday) : Expiries(aForm, aParams, aToday);
}
