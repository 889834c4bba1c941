/*
 * Times two operations of the string manager with Google Benchmark. CheckKind runs CheckType over
 * a fixed mix of codes, once per registered kind, so the kinds can be compared on the same input.
 * SortColumnByValue builds typed keys for a column of 10,000 texts and sorts them.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/lstring_manager_unit.h"

namespace {

// A mix of codes as they arrive in requests: valid ones of every kind, near misses and blanks.
const std::vector<std::string>& Codes() {
  // Built once, on the first call, so the timed loop does not pay for making the strings.
  static const std::vector<std::string> codes = {
      "FA12345", "FA012345", "FA123456", "FA0123456", " FA54321 ", "DE1234", "DE12345",  "DE012345",
      "AV123",   "AV1234",   "FA1234",   "FA01234",   "DE123",     "AV12",   "",         "XX99999",
      "fa12345", "FA1234X",  "12345",    "FACTURE",   "AV99999",   "DE0123", "FA99999 ", " AV001"};
  return codes;
}

void CheckKind(benchmark::State& state, TTypesSimples kind) {
  const auto& codes = Codes();
  std::size_t i = 0;
  for (auto _ : state) {
    // DoNotOptimize keeps the compiler from dropping a call whose result is not used.
    benchmark::DoNotOptimize(SM.CheckType(codes[i], kind));
    if (++i == codes.size()) i = 0;
  }
  // One iteration checks one code, so the reported rate is checks per second, averaged over the
  // mix of 24.
  state.SetItemsProcessed(state.iterations());
}

// The first name labels the benchmark in the output, the second is the value passed as kind.
BENCHMARK_CAPTURE(CheckKind, TSFACTURENUMBER, TSFACTURENUMBER);
BENCHMARK_CAPTURE(CheckKind, TSFACTUREALLTYPESNUMBER, TSFACTUREALLTYPESNUMBER);
BENCHMARK_CAPTURE(CheckKind, TSFACTUREFANUMBER, TSFACTUREFANUMBER);
BENCHMARK_CAPTURE(CheckKind, TSFACTURESCISSIONNUMBER, TSFACTURESCISSIONNUMBER);
BENCHMARK_CAPTURE(CheckKind, TSFACTUREFANUMBERORFACTURESCISSIONNUMBER,
                  TSFACTUREFANUMBERORFACTURESCISSIONNUMBER);
BENCHMARK_CAPTURE(CheckKind, TSNOTFACTURENUMBERATALLOREMPTY, TSNOTFACTURENUMBERATALLOREMPTY);
BENCHMARK_CAPTURE(CheckKind, TSNOTFACTURENUMBERNOTEMPTY, TSNOTFACTURENUMBERNOTEMPTY);
BENCHMARK_CAPTURE(CheckKind, TSDEVISNUMBER, TSDEVISNUMBER);
BENCHMARK_CAPTURE(CheckKind, TSNOTDEVISNUMBERNOTEMPTY, TSNOTDEVISNUMBERNOTEMPTY);
BENCHMARK_CAPTURE(CheckKind, TSDEVISDENUMBER, TSDEVISDENUMBER);
BENCHMARK_CAPTURE(CheckKind, TSAVOIRNUMBER, TSAVOIRNUMBER);
BENCHMARK_CAPTURE(CheckKind, TSNOTAVOIRNUMBERNOTEMPTY, TSNOTAVOIRNUMBERNOTEMPTY);

// The table index's sort of one column of 10,000 values by the value-aware order, keys built once.
void SortColumnByValue(benchmark::State& state) {
  // Filled by arithmetic alone, so every run sorts the same values: i = 4 gives "31676", i = 5
  // "FA10155", i = 6 "6,6" and i = 7 "PRODUIT 7".
  std::vector<std::string> column;
  for (int i = 0; i < 10000; ++i) {
    switch (i % 4) {
      case 0:
        column.push_back(std::to_string((i * 7919) % 100000));
        break;
      case 1:
        column.push_back("FA" + std::to_string(10000 + (i * 31) % 89999));
        break;
      case 2:
        column.push_back(std::to_string(i % 97) + "," + std::to_string(i % 100));
        break;
      default:
        column.push_back("PRODUIT " + std::to_string(i));
        break;
    }
  }
  for (auto _ : state) {
    // The keys are built anew inside the timed loop, so every iteration sorts from the same
    // unsorted order and the time includes making the keys. Reusing them would time the sorting of
    // a sorted list.
    std::vector<TTypedValueKey> keys;
    keys.reserve(column.size());
    for (const auto& v : column) keys.push_back(SM.MakeTypedValueKey(v));
    // A negative result means a comes before b. Equal keys give false both ways, as the sort
    // requires, and stay in column order.
    std::stable_sort(keys.begin(), keys.end(), [](const TTypedValueKey& a, const TTypedValueKey& b) {
      return TStringManager::CompareTypedValueKeys(a, b) < 0;
    });
    benchmark::DoNotOptimize(keys.data());
  }
}
BENCHMARK(SortColumnByValue)->Unit(benchmark::kMillisecond);

}  // namespace
