#pragma once
// Timings collected by the benchmark and the one table it prints.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Durations of one measured thing, in milliseconds.
class TSamples {
 public:
  void Add(double ms) { fValues.push_back(ms); }
  void AddSince(std::chrono::steady_clock::time_point start) {
    Add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::size_t Count() const { return fValues.size(); }
  bool Empty() const { return fValues.empty(); }
  // Nearest-rank percentile (p in 0..100); 0 when empty.
  double Percentile(double p) const;
  double Median() const { return Percentile(50); }
  double Max() const { return Percentile(100); }

 private:
  std::vector<double> fValues;
};

// One row of the result table: a figure, its floor and the target it is held to.
struct TResultRow {
  std::string fSection;
  std::string fName;
  std::size_t fCount = 0;
  double fMedian = 0;
  std::optional<double> fP99;
  std::optional<double> fFloor;
  std::string fFloorName;
  std::string fUnit = "ms";
  std::string fTarget;       // empty: no target
  std::optional<bool> fMet;  // nullopt: no target
};

// A row of samples in milliseconds: count, median and 99th percentile, no floor and no target yet.
TResultRow SampleRow(const std::string& section, const std::string& name, const TSamples& samples);

class TResultTable {
 public:
  void Add(TResultRow row) { fRows.push_back(std::move(row)); }
  const std::vector<TResultRow>& Rows() const { return fRows; }
  // The table as text, one row per line, followed by the list of missed targets.
  std::string Text() const;

 private:
  std::vector<TResultRow> fRows;
};
