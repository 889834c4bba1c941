#pragma once
// The size row set: the rows of two runs of the benchmark on offices of two sizes, side by side, with
// the ratio of each figure at the larger size to the same figure at the smaller one. A run writes its
// rows to a file (RowsText); the comparison reads two such files.
#include <string>
#include <vector>

#include "driver/bench_stats.h"

// The rows as lines of tab-separated fields (section, name, count, median, p99, unit), after a first
// line "# <label>" that names the run (the data folder).
std::string RowsText(const std::string& aLabel, const std::vector<TResultRow>& aRows);

struct TRunRows {
  std::string fLabel;
  std::vector<TResultRow> fRows;
};
// The rows RowsText wrote; throws std::runtime_error on a line that is not one of them.
TRunRows ParseRows(const std::string& aText);

// Every row found in both runs, in the order of the smaller run's table and grouped by its sections:
// median and p99 at each size and their ratios (larger over smaller). Rows are matched by section and
// name with their numbers set aside, since some names carry a count or a file size that grows with
// the office. The rows that only one run has are named after the table.
std::string SizeRowSet(const TRunRows& aSmaller, const TRunRows& aLarger);
