/*
 * Times the recall search in-process and adds three rows to a result table: one for building the
 * index, one for product queries and one for lot queries. The invoice listing is loaded first
 * because each query takes its headers from it, then the index is built once and shared by both
 * query runs. Query texts are drawn from that same index before the clock starts, so picking them
 * costs the samples nothing.
 */
#include "driver/bench_recall.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <stdexcept>
#include <vector>

#include "common/lxmldbmanager_unit.h"
#include "console/console_view.h"
#include "console/recall_routes.h"
#include "platform/locale_format.h"
#include "platform/progress_bar.h"
#include "platform/text_view.h"
#include "server/borvan_server_unit.h"
#include "server/listings/grille.h"
#include "server/listings/grille_loading.h"
#include "server/recall/product_codes.h"
#include "server/recall/recall_index.h"
#include "server/recall/recall_service.h"
#include "server/request_checkpoint.h"

namespace {

const std::string kSection = "recall over the whole history (in-process, what /api/recall does on the loop)";

// Product keys by how many invoice lines name them, most named first.
std::vector<TTextPool::TId> KeysByUse(const TRecallIndex& anIndex) {
  // Counts lines, not invoices: a product on two lines of one invoice counts twice.
  std::map<TTextPool::TId, std::size_t> uses;
  for (const auto& [code, lines] : anIndex.Invoices())
    for (const TRecallInvoiceLine& line : lines) ++uses[anIndex.Product(line.fProduct).fKey];
  std::vector<std::pair<std::size_t, TTextPool::TId>> byUse;
  for (const auto& [key, count] : uses) byUse.push_back({count, key});
  // Sorting through reverse iterators gives descending order; equal counts fall back to the higher
  // key first, so the order is the same on each run over the same index.
  std::sort(byUse.rbegin(), byUse.rend());
  std::vector<TTextPool::TId> keys;
  for (const auto& [count, key] : byUse) keys.push_back(key);
  return keys;
}

// A spread of what an operator asks: the most sold products and products taken across the range.
std::vector<std::string> ProductQueries(const TRecallIndex& anIndex, int aCount) {
  const std::vector<TTextPool::TId> keys = KeysByUse(anIndex);
  std::vector<std::string> queries;
  for (int i = 0; i < aCount && !keys.empty(); ++i) {
    // The first fifth walks the top of the ranking, the rest steps evenly through it. With 1000
    // keys and 50 queries, i = 0 to 9 take ranks 0 to 9, i = 10 takes rank 200 and i = 49 rank
    // 980.
    const std::size_t at = i < aCount / 5
                               ? static_cast<std::size_t>(i)
                               : keys.size() * static_cast<std::size_t>(i) / static_cast<std::size_t>(aCount);
    // The clamp matters when there are fewer keys than a fifth of the queries; the last key is
    // then asked again.
    const std::string& key = anIndex.Texts().Text(keys[std::min(at, keys.size() - 1)]);
    const std::optional<std::string> cip13 = Cip13OfCip7(key);
    // Even turns ask by the 13-digit code where one can be formed, so both forms of input are
    // timed.
    queries.push_back(i % 2 == 0 && cip13 ? *cip13 : key);
  }
  return queries;
}

std::vector<std::string> LotQueries(const TRecallIndex& anIndex, int aCount) {
  std::vector<std::string> lots;
  int step = 0;
  for (const auto& [note, lines] : anIndex.Notes()) {
    if (static_cast<int>(lots.size()) >= aCount) break;
    // Takes notes 0, 37, 74 and so on. A picked note without lines is passed over and not
    // replaced, so fewer than aCount lots may come back.
    if (step++ % 37 == 0 && !lines.empty()) lots.push_back(anIndex.Texts().Text(lines.front().fLot));
  }
  return lots;
}

// Runs one request per index up to the longer list, the shorter one giving empty text. aRows and
// aBytes are added to, not reset, so the caller starts them at zero.
TSamples TimeQueries(const TRecallIndex& anIndex, const TGrille& aGrille,
                     const std::vector<std::string>& aCips, const std::vector<std::string>& aLots,
                     std::size_t& aRows, std::size_t& aBytes) {
  TSamples samples;
  const platform::TDateTime today = platform::Today();
  for (std::size_t i = 0; i < std::max(aCips.size(), aLots.size()); ++i) {
    const TRecallRequest request{i < aCips.size() ? aCips[i] : "", i < aLots.size() ? aLots[i] : ""};
    const auto start = std::chrono::steady_clock::now();
    // The headers are derived from the listing inside the timed span, so their cost is part of
    // each sample.
    const TRecallResult result = FindRecall(anIndex, request, HeadersFromListing(aGrille));
    const std::string body = JsonText(RecallJson(result, today));
    samples.AddSince(start);
    aRows += result.fRows;
    aBytes += body.size();
  }
  return samples;
}

}  // namespace

void AddRecallRows(TResultTable& table, int queries) {
  platform::TFiles files;
  TXMLDBManager factures(files, "./Data/Factures.xml");
  if (!factures.IsLoaded()) throw std::runtime_error("recall: cannot read Data/Factures.xml");
  TRequestCheckpoint checkpoint;
  TGrille grille{checkpoint};
  platform::TTextView memo;
  platform::TProgressBar progress;
  if (!FirstLoadGrilleFactures(factures, grille, memo, progress))
    throw std::runtime_error("recall: no invoice listing");

  // Never set to true, so no stop is requested during the build.
  std::atomic<bool> noStop{false};
  TSamples build;
  auto start = std::chrono::steady_clock::now();
  const TRecallIndex index = BuildRecallIndex(CONST_FACTURES_REP, CONST_BONSDELIVRAISON_REP, noStop);
  build.AddSince(start);
  TResultRow b = SampleRow(kSection,
                           "index build, beside the loop (" + std::to_string(index.Invoices().size()) +
                               " invoices, " + std::to_string(index.InvoiceLineCount()) + " lines, " +
                               std::to_string(index.Notes().size()) + " notes)",
                           build);
  // The build is timed once, and a single sample gives no meaningful 99th percentile.
  b.fP99.reset();
  table.Add(b);

  // The loop is held while a query runs: held to what a full listing may hold it.
  const auto addQueries = [&](const std::string& aWhat, const std::vector<std::string>& aCips,
                              const std::vector<std::string>& aLots) {
    std::size_t rows = 0, bytes = 0;
    const TSamples samples = TimeQueries(index, grille, aCips, aLots, rows, bytes);
    TResultRow r = SampleRow(
        kSection,
        aWhat + ", find + JSON (" + std::to_string(rows) + " rows, " + std::to_string(bytes / 1024) + " KB)",
        samples);
    r.fTarget = "< 60 ms (a full listing)";
    r.fMet = samples.Percentile(99) < 60;
    table.Add(r);
  };
  addQueries("by product, CIP7 or CIP13", ProductQueries(index, queries), {});
  addQueries("by lot alone", {}, LotQueries(index, queries));
}
