#include "command_line/suggestions.h"

#include <algorithm>

namespace {

// Optimal string alignment distance: the insertions, deletions,
// substitutions and swaps of neighbours that turn a into b.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, substitution});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

// What word was probably meant to be: the one candidate it begins (or the
// shortest, when it begins every other), else the nearest within a third
// of its length and at most two edits; empty when none is that near.
std::string closestName(std::string_view word, const std::vector<std::string>& candidates) {
  std::vector<std::string> extended;
  for (const std::string& c : candidates) {
    if (c.size() > word.size() && c.compare(0, word.size(), word) == 0) extended.push_back(c);
  }
  std::sort(extended.begin(), extended.end(),
            [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  const bool beginsAll =
      !extended.empty() && std::all_of(extended.begin(), extended.end(), [&](const std::string& c) {
        return c.compare(0, extended.front().size(), extended.front()) == 0;
      });
  if (beginsAll) return extended.front();
  std::string best;
  std::size_t bestDistance = std::min<std::size_t>(2, word.size() / 3) + 1;
  for (const std::string& c : candidates) {
    const std::size_t distance = editDistance(word, c);
    if (distance < bestDistance) {
      best = c;
      bestDistance = distance;
    }
  }
  return best;
}

std::string suggestion(std::string_view word, const std::vector<std::string>& candidates) {
  const std::string closest = closestName(word, candidates);
  return closest.empty() ? " (see --help)" : "; did you mean " + closest + "?";
}
