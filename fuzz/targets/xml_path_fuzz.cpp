// Path queries of any text on a small invoice index: each NUL-separated piece is one query whose first
// byte picks Get, Put, Delete or GetMany. Whatever the queries did, the index saved must load again.
#include <cstdlib>
#include <string>
#include <vector>

#include "common/lxmldbmanager_unit.h"
#include "fuzz_support.h"

namespace {

const char* const kIndex =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n  <factures>\r\n"
    "    <facture code=\"FA36001\">\r\n      <code>FA36001</code>\r\n      <date>01/02/2026</date>\r\n"
    "      <client>C1</client>\r\n      <port/>\r\n    </facture>\r\n"
    "    <facture code=\"FA36002\">\r\n      <code>FA36002</code>\r\n      <client>C2</client>\r\n"
    "    </facture>\r\n  </factures>\r\n</bases>\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::PrepareProcess();
  fuzz_support::WriteFile("Data/Factures.xml", kIndex);
  TXMLDBManager store(fuzz_support::FuzzFiles(), "./Data/Factures.xml");
  std::vector<std::string> batch;
  for (const std::string& piece : fuzz_support::Pieces(fuzz_support::Text(data, size))) {
    if (piece.empty()) continue;
    const std::string path = piece.substr(1);
    switch (static_cast<unsigned char>(piece[0]) % 4) {
      case 0:
        store.Get(path, static_cast<unsigned char>(piece[0]) % 8 == 0 ? -1 : 1);
        break;
      case 1:
        store.Put(path);
        break;
      case 2:
        store.Delete(path);
        break;
      default:
        batch.push_back(path);
        break;
    }
  }
  if (!batch.empty()) store.GetMany(batch);
  fuzz_support::WriteFile("Data/Reloaded.xml", store.XMLText());
  TXMLDBManager reloaded(fuzz_support::FuzzFiles(), "./Data/Reloaded.xml");
  if (!reloaded.IsLoaded()) std::abort();
  fuzz_support::ForgetNotices();
  return 0;
}
