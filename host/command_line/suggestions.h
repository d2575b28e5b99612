// The name a mistyped subcommand or option was probably meant to be.
#ifndef OSTREL_HOST_SUGGESTIONS_H
#define OSTREL_HOST_SUGGESTIONS_H

#include <string>
#include <string_view>
#include <vector>

// What word was probably meant to be: the one candidate it begins (or the
// shortest, when it begins every other), else the nearest within a third
// of its length and at most two edits; empty when none is that near.
std::string closestName(std::string_view word, const std::vector<std::string>& candidates);

// "; did you mean <closest>?", or " (see --help)" when none is near.
std::string suggestion(std::string_view word, const std::vector<std::string>& candidates);

#endif
