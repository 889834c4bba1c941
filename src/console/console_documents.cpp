/*
 * Gathers into one JSON reply what the server holds about one document. DocumentRoute cleans up
 * the code, picks the kind by its prefix, and uses the kind's position in kKinds to reach the
 * matching index and listing. Fields, TableFile and ProductCodes turn the ';' files into JSON or
 * product codes; LookAlikes compares the document with the others it is paired with. A part that
 * can't be found is null in the reply, so the rest still shows.
 */
#include "console/console_documents.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "common/lstring_manager_unit.h"
#include "platform/text_file.h"
#include "server/borvan_server_unit.h"
#include "server/data_files.h"
#include "server/document_files.h"
#include "server/exports/delivery_notes.h"
#include "server/record_schema.h"

using nlohmann::json;

namespace {

// Lines of a file shown at most; a longer file says how many it holds.
constexpr std::size_t kMaxLines = 2000;

struct TKind {
  const char* fPrefix;
  const char* fName;
  const char* fFolder;
  const TRecordSchema* fSchema;
};

// The order matters: DocumentRoute uses a row's position to index its stores and grilles arrays,
// and takes row 0 for the invoices. A new kind needs an entry at the same position in all three.
const TKind kKinds[] = {{"FA", "facture", CONST_FACTURES_REP, &CONST_FACTURE_RECORDS},
                        {"DE", "devis", CONST_DEVIS_REP, &CONST_DEVIS_RECORDS},
                        {"AV", "avoir", CONST_AVOIRS_REP, &CONST_AVOIR_RECORDS}};

std::vector<std::string> Fields(const std::string& aLine) {
  std::vector<std::string> fields;
  SM.FieldsToStringList(aLine, ';', &fields, 1);
  return fields;
}

// A ';' table file: its header's fields and its rows; null when it cannot be read.
json TableFile(platform::TFiles& aFiles, const std::optional<std::string>& aPath) {
  std::vector<std::string> lines;
  if (!aPath || !platform::LoadLines(aFiles, *aPath, lines)) return nullptr;
  json rows = json::array();
  for (std::size_t i = 1; i < lines.size() && rows.size() < kMaxLines; ++i) rows.push_back(Fields(lines[i]));
  // The empty test also guards the count: size() - 1 on an empty list would wrap round to a huge
  // unsigned number.
  return {{"header", lines.empty() ? json::array() : json(Fields(lines[0]))},
          {"rows", rows},
          {"lineCount", lines.empty() ? 0 : lines.size() - 1}};
}

// The first field of each line after the header, repeats included, so the size is also the number
// of document lines. A file that can't be read gives an empty list.
std::vector<std::string> ProductCodes(platform::TFiles& aFiles, const std::optional<std::string>& aPath) {
  std::vector<std::string> lines, codes;
  if (!aPath || !platform::LoadLines(aFiles, *aPath, lines)) return codes;
  for (std::size_t i = 1; i < lines.size(); ++i) codes.push_back(SM.GetField(lines[i], 1, ';'));
  return codes;
}

// The pairs of the look-alike list that hold aCode, with the score and the codes both documents share.
json LookAlikes(TBorvanServer_Form& aForm, const TKind& aKind, const std::string& aCode) {
  json pairs = json::array();
  const std::vector<std::string> mine = ProductCodes(aForm.fFiles, DocumentFilePath(aKind.fFolder, aCode));
  // The document can stand on either side of a pair; the other side is the one reported, and its
  // file is read for each pair kept.
  for (const std::string& pair : aForm.Similarity.SimilarityList()) {
    const std::string first = SM.GetField(pair, 1, ';'), second = SM.GetField(pair, 2, ';');
    if (first != aCode && second != aCode) continue;
    const std::string other = first == aCode ? second : first;
    const std::vector<std::string> theirs =
        ProductCodes(aForm.fFiles, DocumentFilePath(aKind.fFolder, other));
    const std::unordered_set<std::string> theirSet(theirs.begin(), theirs.end());
    json shared = json::array();
    // Walks this document's lines, so their order and repeats are kept: A, B, A against a document
    // holding A gives A, A.
    for (const std::string& product : mine)
      if (theirSet.count(product) != 0) shared.push_back(product);
    // The score is computed now, not read from the pair, and a score equal to the threshold does
    // not count as above.
    const double score = aForm.Similarity.ComparePieces(aCode, other);
    pairs.push_back({{"other", other},
                     {"score", score},
                     {"threshold", CONST_PERCENTAGE_SIMILARITY_ALERT},
                     {"above", score > CONST_PERCENTAGE_SIMILARITY_ALERT},
                     {"sharedProducts", shared},
                     {"lines", mine.size()},
                     {"otherLines", theirs.size()}});
  }
  return pairs;
}

}  // namespace

std::optional<TConsoleReply> DocumentRoute(TBorvanServer_Form& aForm, std::string_view aPath,
                                           const TConsoleParams& aParams) {
  if (aPath != "/api/document") return std::nullopt;
  std::string code = ParamOr(aParams, "code");
  // Spaces go wherever they are, then letters are raised: " fa 12" becomes "FA12". The unsigned
  // char parameter matters, as isspace and toupper are undefined for negative values.
  code.erase(std::remove_if(code.begin(), code.end(), [](unsigned char c) { return std::isspace(c); }),
             code.end());
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::toupper(c); });
  const TKind* kind = nullptr;
  for (const TKind& k : kKinds)
    if (code.rfind(k.fPrefix, 0) == 0) kind = &k;
  // The length is checked after the spaces are removed, so they don't count towards the 32.
  if (kind == nullptr || code.size() > 32)
    return TConsoleReply::BadRequest(
        "Un code de facture (FA...), de devis (DE...) ou d'avoir (AV...) est attendu");

  TXMLDBManager* stores[] = {aForm.FacturesXMLDBMgr.get(), aForm.DevisXMLDBMgr.get(),
                             aForm.AvoirsXMLDBMgr.get()};
  TGrille* grilles[] = {&aForm.GrilleFactures, &aForm.GrilleDevis, &aForm.GrilleAvoirs};
  const std::size_t index = static_cast<std::size_t>(kind - kKinds);
  TXMLDBManager* store = stores[index];
  if (store == nullptr) return TConsoleReply::NotFound("Index non chargé");

  json record = nullptr;
  const std::string prefix = kind->fSchema->RecordPrefix() + EscapePathValue(code) + ".";
  // The record counts as found only if its stored code reads back as the one asked for; otherwise
  // it stays null.
  if (store->Get(prefix + "code", -1) == code) {
    record = json::object();
    for (std::string_view field : kind->fSchema->fFields)
      record[std::string(field)] = store->Get(prefix + std::string(field), -1);
  }
  const std::string* listing = grilles[index]->FindLineOfCode(code);
  const std::optional<std::string> file = DocumentFilePath(kind->fFolder, code);
  json value{{"code", code},
             {"kind", kind->fName},
             {"record", record},
             {"listing", listing != nullptr ? json(*listing) : json(nullptr)},
             {"lineFile", file ? json(*file) : json(nullptr)},
             {"lines", TableFile(aForm.fFiles, file)}};
  // Only invoices get these two keys; for the other kinds they are absent, not null.
  if (index == 0) {
    const std::optional<std::string> note = BonDeLivraisonPath(code);
    value["deliveryNote"] = {{"file", note ? json(*note) : json(nullptr)},
                             {"lots", TableFile(aForm.fFiles, note)}};
    value["lookAlikes"] = LookAlikes(aForm, *kind, code);
  }
  return TConsoleReply::Json(value);
}
