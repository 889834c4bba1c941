/*
 * Answers whether an invoice holds a product by searching a sorted list of its line codes.
 * ContientProduit stamps the line file first, then searches either the entry kept under that stamp
 * or the codes Load has just put in fScratch, which it stores when the load was clean and the file
 * old enough. The fAsked marks it sets decide which entries OublierNonDemandees drops.
 */
#include "server/listings/recent_invoice_products.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <utility>

#include "common/lgestionutils_unit.h"
#include "platform/file_store.h"
#include "server/document_files.h"

namespace {

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool Contains(const std::vector<std::string>& aSortedCodes, const std::string& aCode) {
  // Needs the order Load gives the codes. An empty code is refused first, because a line without a
  // code puts "" in the list and would match it.
  return !aCode.empty() && std::binary_search(aSortedCodes.begin(), aSortedCodes.end(), aCode);
}

}  // namespace

TRecentInvoiceProducts::TRecentInvoiceProducts(platform::TFiles& aFiles, std::string aFolder,
                                               TFactureLignesReader aBuildFactureLignes,
                                               std::int64_t aStableAfterNs)
    : fFiles(aFiles),
      fFolder(std::move(aFolder)),
      fBuildFactureLignes(std::move(aBuildFactureLignes)),
      fStableAfterNs(aStableAfterNs),
      fNowNs(NowNs) {}

bool TRecentInvoiceProducts::ContientProduit(const std::string& aFactNum, const std::string& aCip7,
                                             const std::string& aCip13) {
  // Read before the stamp, so that a slow read cannot make the file look older than it was. With a
  // margin of 2 s and now at 10 s, a file changed at 9 s is not kept, one changed at 8 s is.
  const std::int64_t now = fNowNs();
  const std::optional<std::string> path = DocumentFilePath(fFolder, aFactNum);
  // Stamped before reading: a change made while the file is read shows as a new stamp next time. A line
  // file being written is stamped once written.
  fFiles.FinishBackgroundReplacements();
  const std::optional<TLineFileStamp> stamped = path ? fFiles.System().Stamp(*path) : std::nullopt;
  if (!stamped) {
    fEntries.erase(aFactNum);
    Load(aFactNum, fScratch);
    return Contains(fScratch, aCip7) || Contains(fScratch, aCip13);
  }
  const TLineFileStamp& stamp = *stamped;
  auto it = fEntries.find(aFactNum);
  if (it != fEntries.end() && it->second.fStamp == stamp) {
    it->second.fAsked = true;
    return Contains(it->second.fCodes, aCip7) || Contains(it->second.fCodes, aCip13);
  }
  if (it != fEntries.end()) fEntries.erase(it);
  const bool clean = Load(aFactNum, fScratch);
  const bool found = Contains(fScratch, aCip7) || Contains(fScratch, aCip13);
  // A load that reported something is not kept, so that every request reports it again.
  if (clean && std::max(stamp.fModifiedNs, stamp.fChangedNs) <= now - fStableAfterNs) {
    TEntry& entry = fEntries[aFactNum];
    entry.fStamp = stamp;
    entry.fCodes = fScratch;
    entry.fAsked = true;
  }
  return found;
}

void TRecentInvoiceProducts::OublierNonDemandees() {
  for (auto it = fEntries.begin(); it != fEntries.end();) {
    if (!it->second.fAsked) {
      it = fEntries.erase(it);
    } else {
      // The mark lasts one round: an entry asked for in request 1 but not in request 2 survives
      // the first call and goes at the second.
      it->second.fAsked = false;
      ++it;
    }
  }
}

bool TRecentInvoiceProducts::Load(const std::string& aFactNum, std::vector<std::string>& aCodes) {
  ++fLoads;
  std::string lignes;
  const platform::TStatus read = fBuildFactureLignes(aFactNum, lignes);
  TFacture facture;
  const bool loaded = facture.LoadFromString(lignes, "", CONST_STRUCTURE_LIGNES_RAPPEL);
  // Codes are collected even after a failed read or parse, so the caller still searches the lines
  // that did load; the false result only keeps them out of fEntries.
  aCodes.clear();
  for (int i = 0; i < facture.FactureLines.GetCount(); ++i) {
    if (const TFactureLine* line = facture.FactureLines.GetItem(i)) aCodes.push_back(line->Code);
  }
  std::sort(aCodes.begin(), aCodes.end());
  aCodes.erase(std::unique(aCodes.begin(), aCodes.end()), aCodes.end());
  return loaded && read.IsOk();
}
