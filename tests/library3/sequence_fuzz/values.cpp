// The typed getters and setters, the partial derivatives and the variable
// dependencies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "buffer.h"
#include "fuzzer.h"

// The typed getters: Float64 has the variables; the others are called with
// the references of no variable of theirs.
void Fmi3SequenceFuzzer::getValues() {
  const Handle h = anyHandle();
  const std::size_t nvr = anyCount();
  // Drawn separately from nvr, so the two counts can disagree; such a call must be refused.
  const std::size_t nValues = nearly(nvr);
  Buffer<fmi3ValueReference> vr(nvr, random.percent(5));
  for (std::size_t i = 0; i < nvr && !vr.isNull(); ++i) vr.data()[i] = anyReference();
  const bool nullValues = random.percent(5);
  const std::size_t type = random.below(10);
  const char* names[] = {"fmi3GetFloat64", "fmi3GetInt32",  "fmi3GetBoolean", "fmi3GetString",
                         "fmi3GetFloat32", "fmi3GetUInt64", "fmi3GetBinary"};
  // 80% of calls go to Float64; the six other types share the rest, a little over 3% each.
  const std::size_t which = type < 8 ? 0 : 1 + random.below(6);
  std::string refs;
  for (std::size_t i = 0; i < nvr && !vr.isNull(); ++i) refs += " " + std::to_string(vr.data()[i]);
  begin(h, std::string(names[which]) + "(" + h.kind + ", {" + refs + " }, " + std::to_string(nvr) +
               ", " + (nullValues ? "null" : "values") + ", " + std::to_string(nValues) + ")");
  Expected e;
  // One rule serves every type: the Float64 entry decides whether a getter of any type gets as far
  // as its arguments.
  if (reaches(h.value, ruleOf("fmi3GetFloat64"), e)) {
    // Null arrays are allowed only when there is nothing to transfer.
    const bool fits = nvr == nValues && (nvr == 0 || (!vr.isNull() && !nullValues));
    if (which == 0) {
      // True for an empty list, which asks for no variable at all. With a null array of references
      // it is false, so the call is refused without reading them.
      bool allFloat64 = !vr.isNull() || nvr == 0;
      for (std::size_t i = 0; i < nvr && !vr.isNull(); ++i) allFloat64 &= isFloat64(vr.data()[i]);
      // One Float64 into no array: the instance's own check answers.
      if (nvr == 1 && nValues == 1 && allFloat64 && nullValues) {
        e = eitherWay;
      } else if (!fits || !allFloat64) {
        e = reported();
      }
    } else if (!(nvr == 0 && nValues == 0)) {
      e = reported();
    }
  }
  fmi3Status status = fmi3Error;
  // At least one element, so that a refused call with a count of zero that writes all the same is
  // still caught by the check below.
  const std::size_t n = std::max<std::size_t>(nValues, 1);
  Buffer<double> floats(n, nullValues);
  Buffer<fmi3Int32> ints(n, nullValues);
  Buffer<fmi3Boolean> booleans(n, nullValues);
  Buffer<fmi3String> strings(n, nullValues);
  Buffer<fmi3Float32> singles(n, nullValues);
  Buffer<fmi3UInt64> longs(n, nullValues);
  Buffer<std::size_t> sizes(n, nullValues);
  Buffer<fmi3Binary> binaries(n, nullValues);
  switch (which) {
    case 0:
      status = f.getFloat64(h.value, vr.data(), nvr, floats.data(), nValues);
      break;
    case 1:
      status = f.getInt32(h.value, vr.data(), nvr, ints.data(), nValues);
      break;
    case 2:
      status = f.getBoolean(h.value, vr.data(), nvr, booleans.data(), nValues);
      break;
    case 3:
      status = f.getString(h.value, vr.data(), nvr, strings.data(), nValues);
      break;
    case 4:
      status = f.getFloat32(h.value, vr.data(), nvr, singles.data(), nValues);
      break;
    case 5:
      status = f.getUInt64(h.value, vr.data(), nvr, longs.data(), nValues);
      break;
    default:
      status = f.getBinary(h.value, vr.data(), nvr, sizes.data(), binaries.data(), nValues);
      break;
  }
  const bool wasLive = k.isLive(h.value);
  // Looks at the arrays only after a certain refusal. Where either answer was allowed, or a
  // callback freed the instance during the call, nothing is claimed about them.
  if (status != fmi3OK && !freedInCallback && e.statusKnown) {
    EXPECT_TRUE(floats.untouched() && ints.untouched() && booleans.untouched() &&
                strings.untouched() && singles.untouched() && longs.untouched() &&
                sizes.untouched() && binaries.untouched())
        << "a refused getter wrote its values";
  }
  if (!verify(h.value, true, status, e) || !wasLive || which != 0) return;
  // Compared exactly, without a tolerance, as k.time is kept from the value set or reported. Other
  // variables are not compared, and an unknown time ends the loop at once.
  for (std::size_t i = 0; i < nvr && k.timeKnown; ++i) {
    if (vr.data()[i] == time3) {
      EXPECT_EQ(floats.data()[i], k.time) << "the time the unit reads";
    }
  }
}

// Mirrors getValues, with two more things that decide the answer: whether each variable may be set
// in the present mode, and whether the values are finite. k is not changed, since the model does
// not follow the values of variables.
void Fmi3SequenceFuzzer::setValues() {
  const Handle h = anyHandle();
  const std::size_t nvr = anyCount();
  const std::size_t nValues = nearly(nvr);
  Buffer<fmi3ValueReference> vr(nvr, random.percent(5));
  for (std::size_t i = 0; i < nvr && !vr.isNull(); ++i) {
    // Leans towards u3 so that longer lists are not nearly always refused for one bad reference:
    // for three references, at least 42% of lists (0.75 cubed) are u3 throughout.
    vr.data()[i] = random.percent(75) ? u3 : anyReference();
  }
  const bool nullValues = random.percent(5);
  const std::size_t type = random.below(10);
  const char* names[] = {"fmi3SetFloat64", "fmi3SetInt32",  "fmi3SetBoolean", "fmi3SetString",
                         "fmi3SetFloat32", "fmi3SetUInt64", "fmi3SetBinary"};
  const std::size_t which = type < 8 ? 0 : 1 + random.below(6);
  const std::size_t n = std::max<std::size_t>(nValues, 1);
  Buffer<double> floats(n, nullValues);
  bool finite = true;
  for (std::size_t i = 0; i < n && !floats.isNull(); ++i) {
    // Filled before the expectation is worked out, as finite takes part in it.
    floats.data()[i] = anyValue();
    finite &= std::isfinite(floats.data()[i]);
  }
  std::string refs;
  for (std::size_t i = 0; i < nvr && !vr.isNull(); ++i) refs += " " + std::to_string(vr.data()[i]);
  begin(h, std::string(names[which]) + "(" + h.kind + ", {" + refs + " }, " + std::to_string(nvr) +
               ", " + (nullValues ? "null" : "values") + ", " + std::to_string(nValues) + ")");
  Expected e;
  if (reaches(h.value, ruleOf("fmi3SetFloat64"), e)) {
    const bool fits = nvr == nValues && (nvr == 0 || (!vr.isNull() && !nullValues));
    if (which == 0) {
      bool allSettable = !vr.isNull() || nvr == 0;
      for (std::size_t i = 0; i < nvr && !vr.isNull(); ++i) {
        // Depends on k.mode, so the same list can be accepted in one mode and refused in another.
        allSettable &= settableIn(vr.data()[i], k.mode);
      }
      // The order decides. A single null value is left open, then wrong counts, nulls and
      // variables that cannot be set are certain refusals, and only an otherwise correct call is
      // left open for NaN or infinity.
      if (nvr == 1 && nValues == 1 && allSettable && nullValues) {
        e = eitherWay;
      } else if (!fits || !allSettable) {
        e = reported();
      } else if (!finite) {
        e = eitherWay;
      }
    } else if (!(nvr == 0 && nValues == 0)) {
      e = reported();
    }
  }
  Buffer<fmi3Int32> ints(n, nullValues);
  Buffer<fmi3Boolean> booleans(n, nullValues);
  Buffer<fmi3String> strings(n, nullValues);
  Buffer<fmi3Float32> singles(n, nullValues);
  Buffer<fmi3UInt64> longs(n, nullValues);
  Buffer<std::size_t> sizes(n, nullValues);
  Buffer<fmi3Binary> binaries(n, nullValues);
  // strings, binaries and sizes share the nullValues flag, so testing one covers all three. The
  // literals live as long as the program, so the pointers stay valid after the call; 5 is the
  // length of "bytes" without its terminator.
  for (std::size_t i = 0; i < n && !strings.isNull(); ++i) {
    strings.data()[i] = "text";
    binaries.data()[i] = reinterpret_cast<const fmi3Byte*>("bytes");
    sizes.data()[i] = 5;
  }
  fmi3Status status = fmi3Error;
  switch (which) {
    case 0:
      status = f.setFloat64(h.value, vr.data(), nvr, floats.data(), nValues);
      break;
    case 1:
      status = f.setInt32(h.value, vr.data(), nvr, ints.data(), nValues);
      break;
    case 2:
      status = f.setBoolean(h.value, vr.data(), nvr, booleans.data(), nValues);
      break;
    case 3:
      status = f.setString(h.value, vr.data(), nvr, strings.data(), nValues);
      break;
    case 4:
      status = f.setFloat32(h.value, vr.data(), nvr, singles.data(), nValues);
      break;
    case 5:
      status = f.setUInt64(h.value, vr.data(), nvr, longs.data(), nValues);
      break;
    default:
      status = f.setBinary(h.value, vr.data(), nvr, sizes.data(), binaries.data(), nValues);
      break;
  }
  // The result is not needed, because an accepted setter changes nothing that k records.
  verify(h.value, true, status, e);
}

// Covers the directional and the adjoint derivative in one method. They take the same arguments
// and differ only in which side the seeds belong to. The answer is checked for its status and
// messages, not for the derivative values.
void Fmi3SequenceFuzzer::partialDerivative() {
  const Handle h = anyHandle();
  const bool adjoint = random.percent(40);
  const std::size_t nUnknowns = anyCount();
  const std::size_t nKnowns = anyCount();
  Buffer<fmi3ValueReference> unknowns(nUnknowns, random.percent(4));
  Buffer<fmi3ValueReference> knowns(nKnowns, random.percent(4));
  const fmi3ValueReference unknownChoices[] = {y3, y3, derx3, u3, x3, 9};
  const fmi3ValueReference knownChoices[] = {u3, u3, x3, y3, 9};
  // Every reference is drawn alone, so lists may repeat a variable or mix valid and invalid ones;
  // one that does not fit is enough to spoil the call.
  for (std::size_t i = 0; i < nUnknowns && !unknowns.isNull(); ++i) {
    unknowns.data()[i] = random.pick(unknownChoices);
  }
  for (std::size_t i = 0; i < nKnowns && !knowns.isNull(); ++i) {
    knowns.data()[i] = random.pick(knownChoices);
  }
  // A directional derivative takes a seed per known and gives a sensitivity per unknown; the
  // adjoint swaps them. With 2 unknowns and 3 knowns, the first needs 3 seeds and 2 sensitivities,
  // the second 2 seeds and 3 sensitivities.
  const std::size_t seedExpected = adjoint ? nUnknowns : nKnowns;
  const std::size_t sensitivityExpected = adjoint ? nKnowns : nUnknowns;
  const std::size_t nSeed = nearly(seedExpected);
  const std::size_t nSensitivity = nearly(sensitivityExpected);
  Buffer<double> seed(nSeed, random.percent(4));
  Buffer<double> sensitivity(nSensitivity, random.percent(4));
  for (std::size_t i = 0; i < nSeed && !seed.isNull(); ++i) seed.data()[i] = 1.0;
  const char* name = adjoint ? "fmi3GetAdjointDerivative" : "fmi3GetDirectionalDerivative";
  begin(h, std::string(name) + "(" + h.kind + ", " + std::to_string(nUnknowns) + " unknowns, " +
               std::to_string(nKnowns) + " knowns, " + std::to_string(nSeed) + " seeds, " +
               std::to_string(nSensitivity) + " sensitivities)");
  Expected e;
  if (reaches(h.value, ruleOf(name), e)) {
    // Each of the four arrays may be null only when its own count is zero.
    bool fits = nSeed == seedExpected && nSensitivity == sensitivityExpected &&
                (nUnknowns == 0 || !unknowns.isNull()) && (nKnowns == 0 || !knowns.isNull()) &&
                (nSeed == 0 || !seed.isNull()) && (nSensitivity == 0 || !sensitivity.isNull());
    // fits in the loop condition is more than a shortcut: it keeps a null array with a count above
    // zero from being read.
    for (std::size_t i = 0; fits && i < nUnknowns; ++i) {
      // Which variables count as unknowns or knowns depends on the interface of the live instance,
      // so k.modelExchange goes into both tests.
      fits = isUnknown(unknowns.data()[i], k.modelExchange);
    }
    for (std::size_t i = 0; fits && i < nKnowns; ++i) {
      fits = isKnown(knowns.data()[i], k.modelExchange);
    }
    if (!fits) e = reported();
  }
  const fmi3Status status =
      adjoint
          ? f.getAdjointDerivative(h.value, unknowns.data(), nUnknowns, knowns.data(), nKnowns,
                                   seed.data(), nSeed, sensitivity.data(), nSensitivity)
          : f.getDirectionalDerivative(h.value, unknowns.data(), nUnknowns, knowns.data(), nKnowns,
                                       seed.data(), nSeed, sensitivity.data(), nSensitivity);
  verify(h.value, true, status, e);
}

// Tests the number of dependencies in 40% of calls and the list itself in the rest, both against
// the fmi3Variables table.
void Fmi3SequenceFuzzer::dependencies() {
  const Handle h = anyHandle();
  const fmi3ValueReference vr = anyReference();
  // The reference serves as index into the table, so the entries must stand in the order of their
  // references. The size is tested first, since a drawn reference may lie beyond the end.
  const bool hasDependencies = vr < fmi3Variables.size() && fmi3Variables[vr].hasDependencies;
  const std::size_t count = hasDependencies ? fmi3Variables[vr].dependencyCount : 0;
  if (random.percent(40)) {
    Buffer<std::size_t> n(1, random.percent(5));
    begin(h, "fmi3GetNumberOfVariableDependencies(" + std::string(h.kind) + ", " +
                 std::to_string(vr) + ")");
    Expected e;
    // A variable without dependency information is refused here, not answered with a count of 0.
    if (reaches(h.value, ruleOf("fmi3GetNumberOfVariableDependencies"), e) &&
        (n.isNull() || !hasDependencies)) {
      e = reported();
    }
    const fmi3Status status = f.getNumberOfVariableDependencies(h.value, vr, n.data());
    if (verify(h.value, true, status, e)) {
      EXPECT_EQ(*n.data(), count);
    }
    return;
  }
  // May differ from the true count. The list function has to be given exactly that count, so a
  // larger array is refused just as a smaller one is.
  const std::size_t n = nearly(count);
  const bool nullArrays = random.percent(5);
  // Only this array is ever null; the other three stay real, so a refusal must come from this one
  // alone.
  Buffer<std::size_t> elements(n, nullArrays);
  Buffer<fmi3ValueReference> independents(n, false);
  Buffer<std::size_t> independentElements(n, false);
  Buffer<fmi3DependencyKind> kinds(n, false);
  begin(h, "fmi3GetVariableDependencies(" + std::string(h.kind) + ", " + std::to_string(vr) + ", " +
               std::to_string(n) + (nullArrays ? ", null arrays)" : ")"));
  Expected e;
  if (reaches(h.value, ruleOf("fmi3GetVariableDependencies"), e) &&
      (!hasDependencies || n != count || (n != 0 && nullArrays))) {
    e = reported();
  }
  const fmi3Status status =
      f.getVariableDependencies(h.value, vr, elements.data(), independents.data(),
                                independentElements.data(), kinds.data(), n);
  if (!verify(h.value, true, status, e)) return;
  for (std::size_t i = 0; i < n; ++i) {
    // Passes true, not k.modelExchange, so the variables are held against the Model Exchange set
    // for either interface. Only the independents are checked, not their elements or kinds.
    EXPECT_TRUE(isKnown(independents.data()[i], true))
        << "a dependency on " << independents.data()[i];
  }
}
