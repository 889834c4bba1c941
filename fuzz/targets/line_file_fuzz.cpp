// A document's line file of any content, read the ways requests read it: the lines of a document
// (INFOFACTURE) and its article exports (FACTURETOCSV, FACTURETOWINPHARMATXT).
#include <string>

#include "common/lxmldbmanager_unit.h"
#include "fuzz_support.h"
#include "server/documents/document_reads.h"
#include "server/exports/document_exports.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::PrepareProcess();
  static bool indexWritten = false;
  if (!indexWritten) {
    fuzz_support::WriteFile(
        "Data/Empty.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n  <factures/>\r\n</bases>\r\n");
    indexWritten = true;
  }
  static TXMLDBManager store(fuzz_support::FuzzFiles(), "./Data/Empty.xml");
  static TDocumentReads reads(fuzz_support::FuzzFiles(), store, store, store);
  fuzz_support::WriteFile("Data/Factures/FA36001.db", fuzz_support::Text(data, size));
  reads.BuildFactureLignes("FA36001");
  FactureToCsv(fuzz_support::FuzzFiles(), "FA36001");
  FactureToWinpharmaTxt(fuzz_support::FuzzFiles(), "FA36001;PHARMACIE");
  fuzz_support::ForgetNotices();
  return 0;
}
