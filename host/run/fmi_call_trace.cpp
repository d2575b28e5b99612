/*
 * Turns the arguments of a call into text and writes the finished call as one line. The array
 * functions share one template and differ only in the element formatter they hand it.
 */
#include "run/fmi_call_trace.h"

#include "files/numbers.h"

std::string tracePointer(const void* pointer) {
  if (pointer == nullptr) return "NULL";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%p", pointer);
  return buffer;
}

std::string traceBoolean(fmi2Boolean value) { return value ? "fmi2True" : "fmi2False"; }

std::string traceString(fmi2String text) {
  // NULL stands without quotes, so a null pointer reads differently from a string that holds those
  // letters, which comes out as "NULL" in quotes.
  if (text == nullptr) return "NULL";
  std::string quoted(1, '"');
  quoted.append(text).push_back('"');
  return quoted;
}

namespace {

template <class T, class Format>
std::string traceArray(const T* values, std::size_t count, Format format) {
  // A null array gives NULL whatever its count, while a non-null one with count 0 gives {}. Two
  // references 3 and 7 give {3, 7}.
  if (values == nullptr) return "NULL";
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i) text += (i > 0 ? ", " : "") + format(values[i]);
  return text + "}";
}

}  // namespace

std::string traceReferences(const fmi2ValueReference* vr, std::size_t nvr) {
  return traceArray(vr, nvr, [](fmi2ValueReference r) { return std::to_string(r); });
}

std::string traceReals(const fmi2Real* values, std::size_t count) {
  return traceArray(values, count, shortestText);
}

std::string traceIntegers(const fmi2Integer* values, std::size_t count) {
  return traceArray(values, count, [](fmi2Integer v) { return std::to_string(v); });
}

std::string traceBooleans(const fmi2Boolean* values, std::size_t count) {
  return traceArray(values, count, traceBoolean);
}

void writeTrace(std::FILE* out, const char* function, const std::string& arguments,
                const std::string& result) {
  std::fprintf(out, "%s(%s) -> %s\n", function, arguments.c_str(), result.c_str());
}
