// Loading table files and querying them: a document's line file checked on every look-alike invoice
// test, and a large reference table loaded with all its column indexes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/ldatabase_unit.h"
#include "platform/files.h"

namespace {

// Every value derives from the row number, so each run loads identical data. Row 1, for example,
// is 3408849;PRODUIT 31 COMPRIMES;2;4,13;8,7. The total is filled in separately and need not equal
// quantity times price.
std::string WriteTable(const std::string& name, int rows) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
  std::ofstream out(path, std::ios::binary);
  out << "code;designation;quantite;prix_unit;total_ligne\r\n";
  for (int i = 0; i < rows; ++i) {
    // 7919 shares no factor with 100000, so the codes stay distinct over the first 100000 rows.
    const int cip = 3400930 + (i * 7919) % 100000;
    out << cip << ";PRODUIT " << (i * 31) % 997 << " COMPRIMES;" << 1 + i % 12 << ";" << 3 + i % 40 << ","
        << (i * 13) % 100 << ";" << (1 + i % 12) * (3 + i % 40) << "," << (i * 7) % 100 << "\r\n";
  }
  return path.string();
}

void BM_LineFileLoadAndExactQuery(benchmark::State& state) {
  const std::string path = WriteTable("borvan_bench_line_file.db", 15);
  int found = 0;
  platform::TFiles files;
  for (auto _ : state) {
    TMyDatabase db(files, path);
    // The code of row 1 (3400930 + 7919), so the file needs at least two rows for a match.
    db.Query("code", "3408849", qmExact);
    found += db.QueryGetResultCount();
    benchmark::DoNotOptimize(found);
  }
  std::remove(path.c_str());
  // The count adds up over the iterations, so zero means that no query matched and the timing
  // would be meaningless.
  if (found == 0) state.SkipWithError("the searched code was not found");
}
BENCHMARK(BM_LineFileLoadAndExactQuery)->Unit(benchmark::kMicrosecond);

void BM_LargeTableLoadWithIndexes(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string path = WriteTable("borvan_bench_large.db", rows);
  platform::TFiles files;
  for (auto _ : state) {
    TMyDatabase db(files, path);
    db.IndexesCreate();
    benchmark::DoNotOptimize(db.GetIndex(0));
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_LargeTableLoadWithIndexes)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
