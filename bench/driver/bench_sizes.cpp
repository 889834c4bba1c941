/*
 * Writes the rows of a benchmark run as text, reads them back and sets two runs side by side with
 * their ratios. RowsText and ParseRows are the two ends of one format of six tab-separated fields,
 * so a change to one needs the same change in the other. SizeRowSet pairs the rows of the parsed
 * runs through RowKey, prints the pairs by section, then names the rows left without a partner.
 */
#include "driver/bench_sizes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

// Decimals shrink as the value grows: 1.234 stays 1.234, 12.34 gives 12.3 and 123.4 gives 123.
std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, v >= 100 ? "%.0f" : v >= 10 ? "%.1f" : "%.3f", v);
  return buf;
}

// A zero or negative base gives "-" instead of a division; 30 over 20 gives 1.50x.
std::string Ratio(double aLarger, double aSmaller) {
  if (aSmaller <= 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2fx", aLarger / aSmaller);
  return buf;
}

// Text as wide as the column or wider is returned uncut, so a long name pushes its row to the
// right.
std::string Pad(const std::string& s, std::size_t width, bool right = false) {
  if (s.size() >= width) return s;
  return right ? std::string(width - s.size(), ' ') + s : s + std::string(width - s.size(), ' ');
}

// Section and name, each run of digits (with the separators inside a number) standing as "#".
std::string RowKey(const TResultRow& aRow) {
  std::string key;
  const std::string text = aRow.fSection + "\t" + aRow.fName;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      key += text[i];
      continue;
    }
    // A comma or point belongs to the number only when a digit follows it: "1,000 rows" becomes "#
    // rows", while "3, 4" becomes "#, #".
    while (i + 1 < text.size() && (std::isdigit(static_cast<unsigned char>(text[i + 1])) ||
                                   ((text[i + 1] == ',' || text[i + 1] == '.') && i + 2 < text.size() &&
                                    std::isdigit(static_cast<unsigned char>(text[i + 2])))))
      ++i;
    key += '#';
  }
  return key;
}

// Empty fields are kept, so n tabs give n + 1 fields and the caller can check a line by its field
// count.
std::vector<std::string> SplitTabs(const std::string& aLine) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (;;) {
    const std::size_t tab = aLine.find('\t', from);
    fields.push_back(aLine.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return fields;
    from = tab + 1;
  }
}

double ParseNumber(const std::string& aText, const std::string& aLine) {
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(aText, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // std::stod stops at the first character it cannot use, so the whole text must have been
  // consumed: "12ms" uses 2 of 4 characters and is refused.
  if (used == 0 || used != aText.size()) throw std::runtime_error("not a row of the benchmark: " + aLine);
  return value;
}

}  // namespace

// Nothing is escaped: a tab or a line break inside a section, name or unit would make the row
// unreadable to ParseRows. A missing p99 is written as "-", which keeps it apart from a measured
// 0.
std::string RowsText(const std::string& aLabel, const std::vector<TResultRow>& aRows) {
  std::ostringstream out;
  out << "# " << aLabel << "\n";
  for (const TResultRow& r : aRows) {
    char median[64], p99[64];
    std::snprintf(median, sizeof median, "%.6g", r.fMedian);
    std::snprintf(p99, sizeof p99, "%.6g", r.fP99.value_or(0));
    out << r.fSection << '\t' << r.fName << '\t' << r.fCount << '\t' << median << '\t' << (r.fP99 ? p99 : "-")
        << '\t' << r.fUnit << "\n";
  }
  return out.str();
}

TRunRows ParseRows(const std::string& aText) {
  TRunRows run;
  std::istringstream in(aText);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    // The flag also serves after the loop: still set, it means that the text held no line at all.
    if (first) {
      first = false;
      if (line.rfind("# ", 0) != 0) throw std::runtime_error("not a file of benchmark rows: " + line);
      run.fLabel = line.substr(2);
      continue;
    }
    if (line.empty()) continue;
    const std::vector<std::string> fields = SplitTabs(line);
    if (fields.size() != 6) throw std::runtime_error("not a row of the benchmark: " + line);
    TResultRow row;
    row.fSection = fields[0];
    row.fName = fields[1];
    row.fCount = static_cast<std::size_t>(ParseNumber(fields[2], line));
    row.fMedian = ParseNumber(fields[3], line);
    if (fields[4] != "-") row.fP99 = ParseNumber(fields[4], line);
    row.fUnit = fields[5];
    run.fRows.push_back(std::move(row));
  }
  if (first) throw std::runtime_error("empty file of benchmark rows");
  return run;
}

std::string SizeRowSet(const TRunRows& aSmaller, const TRunRows& aLarger) {
  // The map points into aLarger.fRows, which must stay unchanged while it is used. When two rows
  // share a key, because only their numbers differ, emplace keeps the first.
  std::map<std::string, const TResultRow*> larger;
  for (const TResultRow& r : aLarger.fRows) larger.emplace(RowKey(r), &r);
  // Only the presence of a key counts here; it marks the larger run's rows that found a partner.
  std::map<std::string, bool> matched;
  std::ostringstream out;
  const std::size_t nameWidth = 52, numWidth = 11;
  out << "Size row set: " << aLarger.fLabel << " against " << aSmaller.fLabel
      << " (ratio: the figure at the larger size over the same figure at the smaller)\n";
  out << Pad("figure", nameWidth) << Pad("median", numWidth, true) << Pad("median", numWidth, true)
      << Pad("ratio", 9, true) << Pad("p99", numWidth, true) << Pad("p99", numWidth, true)
      << Pad("ratio", 9, true) << "  unit\n";
  out << Pad("", nameWidth) << Pad("smaller", numWidth, true) << Pad("larger", numWidth, true) << Pad("", 9)
      << Pad("smaller", numWidth, true) << Pad("larger", numWidth, true) << "\n";
  // Rows grouped by section, sections in the order they first appear (as the table prints them).
  std::vector<std::string> sections;
  for (const TResultRow& r : aSmaller.fRows)
    if (std::find(sections.begin(), sections.end(), r.fSection) == sections.end())
      sections.push_back(r.fSection);
  for (const std::string& section : sections) {
    bool headed = false;
    // Scanning all rows for each section gathers under one heading those that are apart in the
    // input.
    for (const TResultRow& s : aSmaller.fRows) {
      if (s.fSection != section) continue;
      const auto found = larger.find(RowKey(s));
      if (found == larger.end()) continue;
      matched[found->first] = true;
      const TResultRow& l = *found->second;
      // The heading waits for the first matched row, so a section without a match prints none.
      if (!headed) out << "-- " << section << "\n";
      headed = true;
      // Both p99 figures are shown only when both runs have one, since one alone gives no ratio.
      const bool p99 = s.fP99 && l.fP99;
      out << Pad(s.fName, nameWidth) << Pad(Number(s.fMedian), numWidth, true)
          << Pad(Number(l.fMedian), numWidth, true) << Pad(Ratio(l.fMedian, s.fMedian), 9, true)
          << Pad(p99 ? Number(*s.fP99) : "-", numWidth, true)
          << Pad(p99 ? Number(*l.fP99) : "-", numWidth, true)
          << Pad(p99 ? Ratio(*l.fP99, *s.fP99) : "-", 9, true) << "  " << s.fUnit << "\n";
    }
  }
  // Collected apart so that the title line appears only if there is something to list.
  std::ostringstream alone;
  for (const TResultRow& s : aSmaller.fRows)
    if (larger.count(RowKey(s)) == 0) alone << "  " << aSmaller.fLabel << " only: " << s.fName << "\n";
  for (const TResultRow& l : aLarger.fRows)
    if (matched.count(RowKey(l)) == 0) alone << "  " << aLarger.fLabel << " only: " << l.fName << "\n";
  const std::string a = alone.str();
  if (!a.empty()) out << "Rows of one run only:\n" << a;
  return out.str();
}
