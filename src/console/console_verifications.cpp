/*
 * Serves the reports of the consistency checks, either as a list of summaries or one at a time as
 * JSON or text. Both routes read through the form's VerificationReports, and any other path gives
 * nullopt for the caller to try elsewhere.
 */
#include "console/console_verifications.h"

#include "server/borvan_server_unit.h"

using nlohmann::json;

std::optional<TConsoleReply> VerificationRoute(const TBorvanServer_Form& aForm, std::string_view aPath,
                                               const TConsoleParams& aParams) {
  const TVerificationReports& reports = aForm.VerificationReports;
  if (aPath == "/api/verifications") {
    json list = json::array();
    for (const std::string& name : reports.Names()) {
      std::optional<json> summary = reports.Summary(name);
      // A name whose summary cannot be had is left out, and the rest of the list still goes to the
      // page.
      if (!summary) continue;
      (*summary)["name"] = name;
      list.push_back(std::move(*summary));
    }
    return TConsoleReply::Json(
        {{"reports", list}, {"running", aForm.fAnalyseBases && aForm.fAnalyseBases->Running()}});
  }
  if (aPath != "/api/verification") return std::nullopt;
  const std::string name = ParamOr(aParams, "name");
  const std::optional<TVerificationReport> report = reports.Read(name);
  // The name comes from the query: it reaches the download's file name or the JSON only once Read
  // has found a report under it.
  if (!report) return TConsoleReply::NotFound("Rapport inconnu");
  if (ParamOr(aParams, "format") == "texte")
    return TConsoleReply::Download(name.substr(0, name.size() - 5) + ".txt", "text/plain; charset=utf-8",
                                   report->Text());
  json value = report->Json();
  value["name"] = name;
  return TConsoleReply::Json(value);
}
