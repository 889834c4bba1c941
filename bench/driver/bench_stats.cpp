/*
 * Turns collected durations into percentiles and lays result rows out as a text table. SampleRow
 * condenses a TSamples into a row with its count, median and p99; the caller may add a floor and a
 * target before the row goes into a TResultTable. Text then prints the rows by section and ends
 * with the targets that were missed.
 */
#include "driver/bench_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

double TSamples::Percentile(double p) const {
  if (fValues.empty()) return 0;
  // Sorts a copy, so the method stays const and the samples keep the order they were added in.
  std::vector<double> sorted = fValues;
  std::sort(sorted.begin(), sorted.end());
  // With 200 samples, p = 99 gives rank 198 and index 197. The median of 4 samples is the second
  // smallest, not an average of the middle two. p = 0 gives rank 0, which the next line turns into
  // the first index.
  const double rank = std::ceil(p / 100.0 * static_cast<double>(sorted.size()));
  const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
  return sorted[std::min(index, sorted.size() - 1)];
}

namespace {

// Fewer decimals as the value grows: 1.234 stays 1.234, 12.34 becomes 12.3 and 123.4 becomes 123.
std::string Number(double v) {
  char buf[32];
  if (v >= 100)
    std::snprintf(buf, sizeof buf, "%.0f", v);
  else if (v >= 10)
    std::snprintf(buf, sizeof buf, "%.1f", v);
  else
    std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// A text already as wide as its column is returned whole, so a long name pushes the rest of its
// row to the right and is not cut.
std::string Pad(const std::string& s, std::size_t width, bool right = false) {
  if (s.size() >= width) return s;
  return right ? std::string(width - s.size(), ' ') + s : s + std::string(width - s.size(), ' ');
}

}  // namespace

TResultRow SampleRow(const std::string& section, const std::string& name, const TSamples& samples) {
  TResultRow r;
  r.fSection = section;
  r.fName = name;
  r.fCount = samples.Count();
  r.fMedian = samples.Median();
  r.fP99 = samples.Percentile(99);
  return r;
}

std::string TResultTable::Text() const {
  std::ostringstream out;
  const std::size_t nameWidth = 44, numWidth = 10, floorNameWidth = 34;
  // Rows grouped by section, sections in the order they first appear.
  std::vector<std::string> sections;
  for (const TResultRow& r : fRows)
    if (std::find(sections.begin(), sections.end(), r.fSection) == sections.end())
      sections.push_back(r.fSection);
  out << Pad("figure", nameWidth) << Pad("n", 7, true) << Pad("median", numWidth, true)
      << Pad("p99", numWidth, true) << "  " << Pad("unit", 5) << Pad("floor", numWidth, true) << "  "
      << Pad("floor is", floorNameWidth) << Pad("ratio", 8, true) << "  target\n";
  for (const std::string& section : sections) {
    out << "-- " << section << "\n";
    for (const TResultRow& r : fRows) {
      if (r.fSection != section) continue;
      // Missing figures print as a dash. The ratio also needs a floor above 0, which keeps it from
      // dividing by zero.
      out << Pad(r.fName, nameWidth) << Pad(std::to_string(r.fCount), 7, true)
          << Pad(Number(r.fMedian), numWidth, true) << Pad(r.fP99 ? Number(*r.fP99) : "-", numWidth, true)
          << "  " << Pad(r.fUnit, 5) << Pad(r.fFloor ? Number(*r.fFloor) : "-", numWidth, true) << "  "
          << Pad(r.fFloorName, floorNameWidth)
          << Pad(r.fFloor && *r.fFloor > 0 ? Number(r.fMedian / *r.fFloor) : "-", 8, true) << "  "
          << r.fTarget;
      if (r.fMet) out << (*r.fMet ? "  met" : "  MISSED");
      out << "\n";
    }
  }
  // Rows without a target have no fMet and are passed over, so a table with no targets at all also
  // ends with "All targets met."
  std::ostringstream missed;
  for (const TResultRow& r : fRows)
    if (r.fMet && !*r.fMet)
      missed << "  " << r.fName << ": " << Number(r.fMedian) << " " << r.fUnit << " (" << r.fTarget << ")\n";
  const std::string m = missed.str();
  out << (m.empty() ? "All targets met.\n" : "Missed targets:\n" + m);
  return out.str();
}
