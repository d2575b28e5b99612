/*
 * Writes down what shaped a sweep's results as lines of text, and compares two such texts.
 * sweepRecord puts the options in as readable values, while the input table and the runs table,
 * which can be long, go in as digests. recordDifference splits both texts into lines again and
 * pairs them by the label before the first ": ". The labels are therefore part of the format:
 * renaming one makes a record already in a folder differ from a new one.
 */
#include "sweep/sweep_record.h"

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "files/numbers.h"

namespace {

// FNV-1a: the record tells whether a table changed, not who changed it.
// Taken piece by piece, so that a table of millions of runs is never
// written out as one text to be hashed.
struct Digest {
  std::uint64_t hash = 14695981039346656037ull;
  // The cast keeps bytes above 127 from being sign-extended, and the product wraps modulo 2^64.
  // Where the text is cut does not matter: adding "ab" gives the same hash as adding "a" and then
  // "b".
  void add(std::string_view text) {
    for (const char c : text) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ull;
    }
  }
  std::string shown() const {
    // Sixteen hex digits, padded with zeros, and the terminator.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
  }
};

std::string digest(const std::string& text) {
  Digest d;
  d.add(text);
  return d.shown();
}

// A run's line of the table as the digest takes it: its name, ':', its
// start values as appendValues writes them, and a line break.
void addRun(Digest& d, const SweepRun& run) {
  d.add(run.name);
  d.add(":");
  char number[32];
  for (std::size_t i = 0; i < run.startValues.size(); ++i) {
    if (i > 0) d.add(" ");
    d.add(run.startValues[i].variable->name);
    d.add("=");
    // writeShortest returns the end of what it wrote, so the difference is the length. The view
    // has to be hashed before the next value overwrites number.
    d.add(std::string_view(number, writeShortest(number, run.startValues[i].value) - number));
  }
  d.add("\n");
}

void appendValues(std::string& text, const std::vector<VariableValue>& given) {
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (i > 0) text += ' ';
    text += given[i].variable->name;
    text += '=';
    text += shortestText(given[i].value);
  }
}

std::string values(const std::vector<VariableValue>& given) {
  std::string text;
  appendValues(text, given);
  return text;
}

// An input fed from the table reads "u from column 2", a constant one "v = 0", and one with a step
// "v = 0 then 1 from 0.5".
std::string inputs(const RunPlan& plan) {
  std::string text;
  for (const InputSource& s : plan.inputs) {
    if (!text.empty()) text += "; ";
    text += s.variable->name;
    if (s.column >= 0) {
      text += " from column " + std::to_string(s.column);
    } else {
      text += " = " + shortestText(s.value);
      if (s.step)
        text += " then " + shortestText(s.step->value) + " from " + shortestText(s.step->time);
    }
  }
  return text;
}

// The digested text is a line of names, each followed by a comma, then a line per time with that
// row's values. at() throws when a column has fewer values than there are times.
std::string inputTable(const InputTable& table) {
  if (table.columns.empty()) return "none";
  std::string text;
  for (const InputColumn& c : table.columns) text += c.variable->name + ",";
  for (std::size_t row = 0; row < table.times.size(); ++row) {
    text += "\n" + shortestText(table.times[row]);
    for (const InputColumn& c : table.columns) text += "," + shortestText(c.values.at(row));
  }
  return digest(text);
}

// Event Mode and early return change where an FMI 3.0 unit's steps stop.
std::string interface(const RunPlan& base, const Integration* modelExchange) {
  if (modelExchange == nullptr) {
    return std::string("co-simulation") + (base.eventModeUsed ? ", Event Mode" : "") +
           (base.earlyReturnAllowed ? ", early return" : "");
  }
  // The tolerance is left out here, so two euler sweeps that differ in nothing else have the same
  // record.
  if (modelExchange->solver == Solver::euler) return "Model Exchange by euler";
  return "Model Exchange by cvode, relative tolerance " +
         shortestText(modelExchange->relativeTolerance);
}

std::vector<std::string> recordLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::string sweepRecord(const RunPlan& base, const Integration* modelExchange,
                        const std::vector<SweepRun>& runs, const std::string& layout) {
  std::string columns;
  for (const ScalarVariable* c : base.columns) columns += (columns.empty() ? "" : ",") + c->name;
  Digest table;
  // The order of the runs counts: the same runs listed in another order give another digest.
  for (const SweepRun& run : runs) addRun(table, run);
  return "unit: " + base.guid + "\ninterface: " + interface(base, modelExchange) +
         "\nstart time: " + shortestText(base.startTime) +
         "\nstop time: " + shortestText(base.stopTime) +
         "\nstep size: " + shortestText(base.stepSize) +
         "\nsteps per row: " + std::to_string(base.stepsPerRow) +
         "\nstart values: " + values(base.startValues) + "\ninputs: " + inputs(base) +
         "\ninput file: " + inputTable(base.inputTable) + "\ncolumns: " + columns +
         "\nlayout: " + layout + "\nruns table: " + std::to_string(runs.size()) + " runs, digest " +
         table.shown() + "\n";
}

std::string recordDifference(const std::string& was, const std::string& now) {
  const std::vector<std::string> a = recordLines(was);
  const std::vector<std::string> b = recordLines(now);
  for (std::size_t i = 0; i < b.size(); ++i) {
    const std::string& line = b[i];
    const std::size_t colon = line.find(": ");
    const std::string what = line.substr(0, colon);
    std::string before = "not recorded";
    // Paired by label rather than by position, so a line that was lacks is reported under its own
    // label as "not recorded" instead of shifting all the lines after it.
    for (const std::string& old : a) {
      if (old.rfind(what + ": ", 0) == 0) before = old.substr(what.size() + 2);
    }
    const std::string after = colon == std::string::npos ? "" : line.substr(colon + 2);
    if (before == after) continue;
    const auto shown = [](const std::string& v) { return v.empty() ? std::string("none") : v; };
    return what + ": was " + shown(before) + ", now " + shown(after);
  }
  // Each line of now has found its equal by here, so a differing count points to lines in was that
  // now lacks.
  return a.size() == b.size() ? std::string() : "the record holds other lines";
}
