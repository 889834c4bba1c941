// The invoice index at the scale of several years of business: 100,000 records.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/lxmldbmanager_unit.h"
#include "platform/file_store.h"
#include "platform/progress_bar.h"
#include "platform/text_view.h"
#include "server/listings/grille.h"
#include "server/listings/grille_loading.h"
#include "server/listings/statistics_listings.h"

namespace {

constexpr int kInvoices = 100000;

// The scratch folder of this run; removed at exit, after the stores that may save into it.
const std::string& ScratchFolder() {
  static const struct TScratch {
    std::string fPath;
    ~TScratch() {
      std::error_code ignored;
      std::filesystem::remove_all(fPath, ignored);
    }
  } scratch{(std::filesystem::temp_directory_path() / ("lxmldbmanager_bench_" + std::to_string(::getpid())))
                .string()};
  return scratch.fPath;
}

// The index of kInvoices invoices in a fresh folder; every shipping charge is empty when Port is.
std::string WriteFacturesFile(const std::string& Name, const std::string& Port) {
  const std::string& folder = ScratchFolder();
  std::filesystem::create_directories(folder);
  const std::string port = Port.empty() ? "<port/>" : "<port>" + Port + "</port>";
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n  <factures>\r\n";
  for (int i = 0; i < kInvoices; ++i) {
    std::string code = "FA" + std::to_string(10000 + i);
    text += "    <facture code=\"" + code + "\">\r\n      <code>" + code +
            "</code>\r\n      <date>14/12/2026</date>\r\n      <client>Pharmacie du Centre " +
            std::to_string(i % 400) +
            "</client>\r\n      <societe>Societe &amp; Fils</societe>\r\n      "
            "<montant_ht>1234,56</montant_ht>\r\n"
            "      <montant_ttc>1481,47</montant_ttc>\r\n      " +
            port + "\r\n      <poids_estime>12,5</poids_estime>\r\n    </facture>\r\n";
  }
  text += "  </factures>\r\n</bases>\r\n";
  if (!(platform::RealFileSystem().WriteFile(folder + "/" + Name, text, false)))
    throw std::runtime_error("cannot write a file of the bench");
  return folder + "/" + Name;
}

std::string FacturesFile() {
  static const std::string path = WriteFacturesFile("Factures.xml", "");
  return path;
}

platform::TFiles& BenchFiles() {
  static platform::TFiles files;
  return files;
}

TXMLDBManager& Store() {
  static std::unique_ptr<TXMLDBManager> store = TXMLDBManager::Create(BenchFiles(), FacturesFile());
  return *store;
}

void BM_Load100000Invoices(benchmark::State& state) {
  const std::string path = FacturesFile();
  for (auto _ : state) {
    TXMLDBManager db(BenchFiles(), path);
    benchmark::DoNotOptimize(db.IsLoaded());
  }
}
BENCHMARK(BM_Load100000Invoices)->Unit(benchmark::kMillisecond);

void BM_GetAllCodes(benchmark::State& state) {
  Store();
  for (auto _ : state) benchmark::DoNotOptimize(Store().Get("factures.facture.code", -1));
}
BENCHMARK(BM_GetAllCodes)->Unit(benchmark::kMillisecond);

// The four lists of the country statistics read in one walk of the index.
void BM_GetManyFourFields(benchmark::State& state) {
  Store();
  const std::vector<std::string> paths = {"factures.facture.code", "factures.facture.date",
                                          "factures.facture.client", "factures.facture.montant_ttc"};
  for (auto _ : state) benchmark::DoNotOptimize(Store().GetMany(paths));
}
BENCHMARK(BM_GetManyFourFields)->Unit(benchmark::kMillisecond);

// "GRILLEFACTURESPOURSTATSPAYS": code, date, client and amount of every invoice, with the progress bar
// moved once per invoice.
void BM_StatsPays(benchmark::State& state) {
  Store();
  platform::TProgressBar progress;
  for (auto _ : state) benchmark::DoNotOptimize(BuildGrilleFacturesPourStatsPays(Store(), progress));
}
BENCHMARK(BM_StatsPays)->Unit(benchmark::kMillisecond);

// The start-up listing of the invoices read from an index whose every field is filled (the file is
// parsed once, outside the timing).
void BM_FirstLoadGrilleFactures(benchmark::State& state) {
  TXMLDBManager store(BenchFiles(), WriteFacturesFile("FacturesPleines.xml", "0"));
  platform::TProgressBar progress;
  for (auto _ : state) {
    TRequestCheckpoint checkpoint;
    TGrille grille{checkpoint};
    platform::TTextView memo;
    benchmark::DoNotOptimize(FirstLoadGrilleFactures(store, grille, memo, progress));
  }
}
BENCHMARK(BM_FirstLoadGrilleFactures)->Unit(benchmark::kMillisecond);

void BM_GetOneFieldByCode(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Store().Get(
        "factures.facture-code=FA" + std::to_string(10000 + (i++ * 7919) % kInvoices) + ".date", 1));
  }
}
BENCHMARK(BM_GetOneFieldByCode);

void BM_PutOneFieldByCode(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Store().Put("factures.facture-code=FA" +
                                         std::to_string(10000 + (i * 7919) % kInvoices) +
                                         ".port=" + std::to_string(i)));
    ++i;
  }
}
BENCHMARK(BM_PutOneFieldByCode);

void BM_WriteWholeText(benchmark::State& state) {
  Store();
  for (auto _ : state) benchmark::DoNotOptimize(Store().XMLText());
}
BENCHMARK(BM_WriteWholeText)->Unit(benchmark::kMillisecond);

void BM_SaveDurably(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    Store().Put("factures.facture-code=FA10000.port=" + std::to_string(i++));
    Store().Save();
  }
}
BENCHMARK(BM_SaveDurably)->Unit(benchmark::kMillisecond);

}  // namespace
