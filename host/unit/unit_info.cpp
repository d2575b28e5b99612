/*
 * Prints a readable summary of a unit: a block of labelled lines, then an aligned table of its
 * variables. Small helpers turn lists, optional numbers and counts into text, with a placeholder
 * where there is nothing to show. The table is built in memory first, because the column widths
 * depend on every row.
 */
#include "unit/unit_info.h"

#include <algorithm>
#include <vector>

#include "files/numbers.h"

namespace {

std::string platforms(const std::vector<std::string>& found) {
  std::string text;
  for (const std::string& platform : found) text += (text.empty() ? "" : ", ") + platform;
  return text.empty() ? "none" : text;
}

// An absent value prints as "-", which keeps it distinct from a given 0.
std::string number(const std::optional<double>& value) {
  if (!value) return "-";
  return shortestText(*value);
}

// Only 1 is singular: 0 gives "0 states", 1 gives "1 state".
std::string counted(std::size_t n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// Each interface the unit offers, with its library's identifier.
std::string interfaces(const ModelDescription& d) {
  std::string text;
  if (d.coSimulation) text = "co-simulation (" + d.modelIdentifier + ")";
  if (d.modelExchange) {
    // With both interfaces the result reads like "co-simulation (a), model exchange (b, 2 states,
    // 1 event indicator)".
    text += std::string(text.empty() ? "" : ", ") + "model exchange (" + d.modelExchangeIdentifier +
            ", " + counted(d.states.size(), "state") + ", " +
            counted(d.numberOfEventIndicators, "event indicator") + ")";
  }
  return text;
}

}  // namespace

void writeUnitInfo(const ModelDescription& d, const UnitContents& contents, std::FILE* out) {
  std::fprintf(out, "model name:         %s\n", d.modelName.c_str());
  const bool fmi3 = d.fmiVersion == FmiVersion::fmi3;
  std::fprintf(out, "FMI version:        %s\n", fmi3 ? "3.0" : "2.0");
  std::fprintf(out, "model identifier:   %s\n", d.modelIdentifier.c_str());
  std::fprintf(out, "%s%s\n",
               fmi3 ? "instantiationToken: " : "GUID:               ", d.guid.c_str());
  std::fprintf(out, "platforms:          %s\n", platforms(contents.platforms).c_str());
  std::fprintf(out, "sources:            %s\n", contents.sources ? "yes" : "no");
  std::fprintf(out, "default experiment: startTime %s, stopTime %s, stepSize %s\n",
               number(d.startTime).c_str(), number(d.stopTime).c_str(), number(d.stepSize).c_str());
  std::fprintf(out, "interfaces:         %s\n", interfaces(d).c_str());
  std::fprintf(out, "variables:\n");

  // The headings are an ordinary first row, so they count towards the widths too. Every row must
  // have as many cells as this one, since widths is sized from it.
  std::vector<std::vector<std::string>> rows = {
      {"name", "value reference", "type", "causality", "variability", "start"}};
  for (const ScalarVariable& v : d.variables) {
    rows.push_back({v.name, std::to_string(v.valueReference), typeName(v.type), v.causality,
                    v.variability, v.start.value_or("")});
  }
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string line = " ";
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += " " + row[i];
      // One space of padding and the next cell's leading space put two between columns: in a
      // column 15 wide, "7" is followed by 15 spaces and then that one. The subtraction cannot
      // wrap, as the width is the column's maximum. The last cell gets no padding, and spaces left
      // by an empty start are trimmed below.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 1, ' ');
    }
    while (line.back() == ' ') line.pop_back();
    std::fprintf(out, "%s\n", line.c_str());
  }
}
