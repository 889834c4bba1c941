#pragma once
// The product codes of the lines of recent invoices, kept between batch recalls so that a line file is
// read and parsed again only when it changed on disk.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"
#include "server/document_files.h"

// The wall-clock time in nanoseconds since the epoch, the clock of the file system's stamps.
using TWallClockNs = std::function<std::int64_t()>;

// The lines of an invoice's line file but its header, joined by ';' into aLignes (empty when it has none
// or is missing); fails when the file is there but cannot be read.
using TFactureLignesReader =
    std::function<platform::TStatus(const std::string& aFactNum, std::string& aLignes)>;

// How the batch recall reads an invoice's lines into a TFacture: the line file's first four columns
// under their own names, the line total skipped.
inline constexpr const char* CONST_STRUCTURE_LIGNES_RAPPEL = "code;designation;quantite;prix_unit;onsenfout";

// Identity and times of a line file; the server replaces line files by rename, so each of its rewrites
// gives a new inode.
using TLineFileStamp = platform::TFileStamp;

// Product codes of each invoice's lines as TFacture loads them (CONST_STRUCTURE_LIGNES_RAPPEL) from
// aBuildFactureLignes, which must read the line file aFolder + code + ".db". An entry is reused only
// while the file's stamp is unchanged, so any rewrite, rename, removal or edit by hand is seen at the
// next request; a missing file, one that could not be read, or one whose lines do not load, is read
// afresh every time.
class TRecentInvoiceProducts {
 public:
  // A file changed less than aStableAfterNs before it was looked at is not kept: a second change
  // within the file system's clock tick could leave its stamp unchanged.
  static constexpr std::int64_t CONST_STABLE_AFTER_NS = 2'000'000'000;

  // The line files are stamped through aFiles.
  TRecentInvoiceProducts(platform::TFiles& aFiles, std::string aFolder,
                         TFactureLignesReader aBuildFactureLignes,
                         std::int64_t aStableAfterNs = CONST_STABLE_AFTER_NS);
  TRecentInvoiceProducts(const TRecentInvoiceProducts&) = delete;
  TRecentInvoiceProducts& operator=(const TRecentInvoiceProducts&) = delete;
  // The time a file's age is counted to (the system's real-time clock by default).
  void SetClock(TWallClockNs aClock) { fNowNs = std::move(aClock); }

  // True when a line of the invoice aFactNum has exactly the product code aCip7 or aCip13; an empty
  // code is not searched.
  bool ContientProduit(const std::string& aFactNum, const std::string& aCip7, const std::string& aCip13);
  // Ends a request: drops the entries not asked for since the previous call (invoices that left the
  // recall window or the listing), so memory follows the invoices of the last request.
  void OublierNonDemandees();

  std::size_t Count() const { return fEntries.size(); }
  // Line files read and parsed since creation, whether kept or not.
  std::uint64_t Loads() const { return fLoads; }

 private:
  struct TEntry {
    TLineFileStamp fStamp;
    std::vector<std::string> fCodes;  // sorted, without repeats
    bool fAsked = false;
  };
  // Loads the invoice through TFacture into sorted codes; false when its file could not be read or its
  // lines did not load.
  bool Load(const std::string& aFactNum, std::vector<std::string>& aCodes);

  platform::TFiles& fFiles;
  std::string fFolder;
  TFactureLignesReader fBuildFactureLignes;
  std::int64_t fStableAfterNs;
  TWallClockNs fNowNs;
  std::unordered_map<std::string, TEntry> fEntries;
  std::vector<std::string> fScratch;
  std::uint64_t fLoads = 0;
};
