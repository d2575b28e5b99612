// The unit's local step as a user types it into the host's options, so that
// a test steps, stops and reads the time column on the grid of whatever step
// the unit was built with.
#ifndef OSTREL_TESTS_HOST_LOCAL_STEP_H
#define OSTREL_TESTS_HOST_LOCAL_STEP_H

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "ostrel_interface.h"

// The shortest text that reads back as value, as the host writes numbers.
inline std::string shortestText(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// count local steps, times 10^shift, as a decimal: the step's digits
// multiplied, so that three steps of 1e-5 read 3e-5, not a sum of doubles.
inline std::string localSteps(long long count, int shift = 0) {
  const std::string step = shortestText(localStepSize);
  const std::size_t e = step.find('e');
  std::string digits = step.substr(0, e);
  int exponent = e == std::string::npos ? 0 : std::atoi(step.c_str() + e + 1);
  const std::size_t point = digits.find('.');
  if (point != std::string::npos) {
    exponent -= static_cast<int>(digits.size() - point - 1);
    digits.erase(point, 1);
  }
  return std::to_string(std::stoll(digits) * count) + "e" + std::to_string(exponent + shift);
}

// The time column's text at count local steps.
inline std::string localStepTime(long long count) {
  return shortestText(std::strtod(localSteps(count).c_str(), nullptr));
}

// The local steps in a communication step of size.
inline int localStepsIn(double size) { return static_cast<int>(std::lround(size / localStepSize)); }

#endif
