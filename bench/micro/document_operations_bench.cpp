// Storing, deleting and duplicating one invoice beside 1,000 or 100,000 others: each costs what it
// touches (indexed record lookups, the listing's binary search, one client's invoices) and the line
// file it writes durably, so the two sizes should take about the same time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/lxmldbmanager_unit.h"
#include "platform/file_store.h"
#include "platform/locale_format.h"
#include "server/documents/document_deletion.h"
#include "server/documents/document_duplication.h"
#include "server/documents/document_update.h"
#include "server/documents/numbering.h"
#include "server/listings/grille.h"
#include "server/similarity/similarity.h"

namespace {

// Codes run from FA10000 to FA99999 while i is below 90000, then start again behind a zero: 90000
// gives FA010000 and 99999 gives FA019999. The extra digit keeps the second range distinct from
// the first, so no two of the 100,000 invoices share a code.
std::string Code(int i) {
  return i < 90000 ? "FA" + std::to_string(10000 + i) : "FA0" + std::to_string(10000 + i - 90000);
}

// A data folder with n invoices (one client in 400 per invoice, dates one day apart) and the server
// state built on it, kept for the whole run.
struct TOffice {
  explicit TOffice(int n) {
    const std::string folder = (std::filesystem::temp_directory_path() /
                                ("documents_bench_" + std::to_string(::getpid()) + "_" + std::to_string(n)))
                                   .string();
    for (const char* sub : {"Factures", "Devis", "Avoirs", "Poubelle"})
      std::filesystem::create_directories(folder + "/Data/" + sub);
    // The stores below are written and opened through ./Data paths, so the process must be inside
    // the new folder before the first of them is touched.
    std::filesystem::current_path(folder);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n  <factures>\r\n";
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) {
      const std::string date = platform::DateToText(platform::Today() - i % 3000);
      // Clients are 1000 to 1399, so one client holds 2 or 3 invoices in the small office and 250
      // in the large one.
      const std::string client = std::to_string(1000 + i % 400);
      xml += "    <facture code=\"" + Code(i) + "\">\r\n      <code>" + Code(i) + "</code>\r\n      <date>" +
             date + "</date>\r\n      <client>" + client +
             "</client>\r\n      <societe>PHARMA</societe>\r\n"
             "      <montant_ht>10</montant_ht>\r\n      <montant_ttc>12</montant_ttc>\r\n      "
             "<port>0</port>\r\n"
             "      <poids_estime>100</poids_estime>\r\n    </facture>\r\n";
      // The listing line is built in the same pass as the index record, from the same code, date
      // and client, so that the listing and the store describe the same invoices.
      lines.push_back(Code(i) + ";" + date + ";" + client + ";PHARMA;10;12;0;0,1");
    }
    xml += "  </factures>\r\n</bases>\r\n";
    const std::string empty =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n  <devis/>\r\n</bases>\r\n";
    if (!(platform::RealFileSystem().WriteFile("./Data/Factures.xml", xml, false)))
      throw std::runtime_error("cannot write a file of the bench");
    if (!(platform::RealFileSystem().WriteFile("./Data/Devis.xml", empty, false)))
      throw std::runtime_error("cannot write a file of the bench");
    if (!(platform::RealFileSystem().WriteFile("./Data/Avoirs.xml", empty, false)))
      throw std::runtime_error("cannot write a file of the bench");
    factures = TXMLDBManager::Create(files, "./Data/Factures.xml");
    devis = TXMLDBManager::Create(files, "./Data/Devis.xml");
    avoirs = TXMLDBManager::Create(files, "./Data/Avoirs.xml");
    grilleFactures.LoadLines(lines);
    grilleFactures.GetUpdateListIdx("10.0.0.1");
    numbering = std::make_unique<TNumbering>(files, checkpoint, *factures, *devis, *avoirs);
    // Runs once the three stores are open and filled, and before duplication, which is given this
    // numbering.
    numbering->InitNumeroDeFacture();
    TDocumentKind f = FacturesKind(files, *factures, grilleFactures),
                  d = DevisKind(files, *devis, grilleDevis), a = AvoirsKind(files, *avoirs, grilleAvoirs);
    update = std::make_unique<TDocumentUpdate>(f, d, a, similarity);
    deletion = std::make_unique<TDocumentDeletion>(f, d, a, similarity);
    duplication = std::make_unique<TDocumentDuplication>(f, d, a, *numbering, similarity);
  }
  platform::TFiles files;
  std::unique_ptr<TXMLDBManager> factures, devis, avoirs;
  TRequestCheckpoint checkpoint;
  // Members are initialised in declaration order: the checkpoint must stay above the listings, and
  // the files, checkpoint and invoice listing above the similarity search that is constructed from
  // them.
  TGrille grilleFactures{checkpoint}, grilleDevis{checkpoint}, grilleAvoirs{checkpoint};
  TSimilarity similarity{files, checkpoint, grilleFactures};
  std::unique_ptr<TNumbering> numbering;
  std::unique_ptr<TDocumentUpdate> update;
  std::unique_ptr<TDocumentDeletion> deletion;
  std::unique_ptr<TDocumentDuplication> duplication;
};

// Kept until the process ends: the stores must not be saved while the process exits.
TOffice& Office(int n) {
  static auto* offices = new std::map<int, TOffice*>;
  // A size not seen yet gets a null entry from the map, which the reference then fills. Each size
  // is therefore built once and shared by the benchmarks that ask for it.
  TOffice*& office = (*offices)[n];
  if (office == nullptr) office = new TOffice(n);
  return *office;
}

// The invoice of i = 500, present in both sizes. Its client is 1000 + 500 % 400 = 1100, the one
// named in the store message.
const std::string kMiddle = "FA10500";
// The header ends with a 2, matching the two products that follow. In each product the last figure
// is the product of the two before it: 1 x 2,5 = 2,5 and 2 x 4 = 8.
std::string StoreMessage() {
  return kMiddle + ";" + platform::DateToText(platform::Today()) +
         ";1100;PHARMA;10;12;0;100;2;3400930000001;DOLIPRANE;1;2,5;2,5;3400930000002;SPASFON;2;4;8";
}

void BM_UpdateFacture(benchmark::State& state) {
  TOffice& office = Office(static_cast<int>(state.range(0)));
  const std::string msg = StoreMessage();
  for (auto _ : state) {
    (void)(office.update->UpdateFacture(msg));
    // Taken on each pass so that updates don't pile up for this client over the run; its cost is
    // part of the measured time.
    office.grilleFactures.TakeUpdates("10.0.0.1");
  }
}
BENCHMARK(BM_UpdateFacture)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A deletion needs an invoice to delete, so each pass first stores it again with the clock
// stopped. The clock then covers the deletion and the taking of the updates.
void BM_DeleteOnly(benchmark::State& state) {
  TOffice& office = Office(static_cast<int>(state.range(0)));
  const std::string msg = StoreMessage();
  for (auto _ : state) {
    state.PauseTiming();
    (void)(office.update->UpdateFacture(msg));
    state.ResumeTiming();
    (void)(office.deletion->DeleteFacture(kMiddle));
    office.grilleFactures.TakeUpdates("10.0.0.1");
  }
}
BENCHMARK(BM_DeleteOnly)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The source invoice is stored before the loop because the deletion benchmark leaves it deleted in
// the shared office. Only the duplication is timed; the code it returns tells the untimed part
// which copy to remove.
void BM_DuplicateFacture(benchmark::State& state) {
  TOffice& office = Office(static_cast<int>(state.range(0)));
  (void)(office.update->UpdateFacture(StoreMessage()));
  for (auto _ : state) {
    const std::string copy = office.duplication->DuplicateFacture(kMiddle);
    // The copies would otherwise pile up as look-alikes of one another.
    state.PauseTiming();
    (void)(office.deletion->DeleteFacture(copy));
    office.grilleFactures.TakeUpdates("10.0.0.1");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DuplicateFacture)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
