// How long ostrel-host takes to read a model description of N variables
// (default 10^5), and whether it stays within a bound (default 1 s), so
// that reading stays n log n: a quadratic reading of 10^5 variables takes
// tens of seconds. Prints the time; exits 1 above the bound.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "unit/model_description.h"

namespace {

std::string descriptionOf(long count) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<fmiModelDescription fmiVersion=\"2.0\" modelName=\"Large\" guid=\"{large}\">\n"
      "<CoSimulation modelIdentifier=\"Large\"/>\n<ModelVariables>\n";
  for (long i = 0; i < count; ++i) {
    text += "<ScalarVariable name=\"v" + std::to_string(i) + "\" valueReference=\"" +
            std::to_string(i) + "\" causality=\"output\"><Real/></ScalarVariable>\n";
  }
  return text + "</ModelVariables>\n</fmiModelDescription>\n";
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 100000;
  const double bound = argc > 2 ? std::atof(argv[2]) : 1.0;
  const std::string text = descriptionOf(count);
  ModelDescription description;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  const bool read = readModelDescription(text, description, error);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!read || description.variables.size() != static_cast<std::size_t>(count)) {
    std::fprintf(stderr, "description_read: %s\n", error.c_str());
    return 1;
  }
  std::printf("description_read: %ld variables in %.3f s (at most %g s)\n", count, took.count(),
              bound);
  return took.count() <= bound ? 0 : 1;
}
