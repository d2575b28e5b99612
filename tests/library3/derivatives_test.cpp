// Partial derivatives and variable dependencies of the FMI 3.0 unit: the
// directional ones against central differences of the unit's own values,
// the adjoint ones against the transposed directional ones.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "fmi3_unit.h"

namespace {

// Checks the partial derivatives of a model with one state and one input, at points the tests
// choose. The fixture brings a model exchange instance to Continuous-Time Mode with u = 0.5 and x
// = 1.5. Directional derivatives are held against difference quotients, and the Jacobian they
// yield then predicts the adjoint result. The same call, seeded one known at a time, also tells
// which dependencies the unit should list. The last test makes its own co-simulation instance,
// where the state is no longer accepted as a known.
class Fmi3Derivatives : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(unit.loaded()) << unit.loadError << unit.missing;
    ASSERT_NE(unit.modelExchange(), nullptr);
    unit.initialize(0.5);
    // Leaving initialization puts a model exchange instance in Event Mode, where
    // setContinuousStates is refused, so this must come before setState.
    ASSERT_EQ(unit.fmi.enterContinuousTimeMode(unit.instance), fmi3OK);
    setState(1.5);
  }
  void setState(double x) { ASSERT_EQ(unit.fmi.setContinuousStates(unit.instance, &x, 1), fmi3OK); }
  // The unknowns y and der(x) at the state and input given.
  std::array<double, 2> unknownsAt(double x, double u) {
    // Both values must be set before either is read. The result holds y first and der(x) second,
    // the order of unknowns.
    setState(x);
    unit.setFloat64(u3, u);
    return {unit.getFloat64(y3), unit.getFloat64(derx3)};
  }
  Fmi3Unit unit;
};

// The order matches the array of unknownsAt, so index i means the same variable in a sensitivity
// and in a difference.
constexpr fmi3ValueReference unknowns[] = {y3, derx3};
// Index 0 is x and index 1 is u; the seeds and the columns of the Jacobian follow this order.
constexpr fmi3ValueReference knowns[] = {x3, u3};

TEST_F(Fmi3Derivatives, DirectionalDerivativesMatchCentralDifferences) {
  const double h = 1e-6;
  const double x = 1.5, u = 0.5;
  for (int j = 0; j < 2; ++j) {
    // A unit vector that moves one known at a time: j = 0 gives {1, 0}, so plus is taken at x =
    // 1.500001 and minus at x = 1.499999, both with u = 0.5.
    const double seed[2] = {j == 0 ? 1.0 : 0.0, j == 1 ? 1.0 : 0.0};
    const auto plus = unknownsAt(x + seed[0] * h, u + seed[1] * h);
    const auto minus = unknownsAt(x - seed[0] * h, u - seed[1] * h);
    // Puts the instance back at the middle point; without this the partials would be taken at the
    // minus point.
    unknownsAt(x, u);
    // An entry the call leaves unwritten stays at 99 and cannot pass for a partial of zero.
    double sensitivity[2] = {99.0, 99.0};
    ASSERT_EQ(unit.fmi.getDirectionalDerivative(unit.instance, unknowns, 2, knowns, 2, seed, 2,
                                                sensitivity, 2),
              fmi3OK);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(sensitivity[i], (plus[i] - minus[i]) / (2 * h), 1e-6) << i << "," << j;
    }
  }
  EXPECT_TRUE(unit.messages.empty());
}

TEST_F(Fmi3Derivatives, TheAdjointIsTheTransposedDirectional) {
  double jacobian[2][2];
  for (int j = 0; j < 2; ++j) {
    // One known with seed 1 gives the partials of both unknowns along it, which is one column of
    // the Jacobian.
    const double seed[1] = {1.0};
    double column[2];
    ASSERT_EQ(unit.fmi.getDirectionalDerivative(unit.instance, unknowns, 2, &knowns[j], 1, seed, 1,
                                                column, 2),
              fmi3OK);
    jacobian[0][j] = column[0];
    jacobian[1][j] = column[1];
  }
  // The adjoint weighs the rows: sensitivity[j] is 0.75 times the partial of y plus -3 times that
  // of der(x), both along known j. Unequal weights make swapped rows show.
  const double weights[2] = {0.75, -3.0};
  double sensitivity[2] = {99.0, 99.0};
  ASSERT_EQ(unit.fmi.getAdjointDerivative(unit.instance, unknowns, 2, knowns, 2, weights, 2,
                                          sensitivity, 2),
            fmi3OK);
  for (int j = 0; j < 2; ++j) {
    const double first = weights[0] * jacobian[0][j];
    const double second = weights[1] * jacobian[1][j];
    // Compared exactly, not within a tolerance, so the unit has to round its products and their
    // sum as is done here.
    EXPECT_EQ(sensitivity[j], 0.0 + first + second) << j;
  }
  EXPECT_TRUE(unit.messages.empty());
}

TEST_F(Fmi3Derivatives, OnlyOutputsAndDerivativesAlongInputsAndStates) {
  const double seed[1] = {1.0};
  double sensitivity[1];
  // Passes der(x) in the place of a known. Its reference is 4, the number the message gives.
  EXPECT_EQ(unit.fmi.getDirectionalDerivative(unit.instance, &unknowns[0], 1, &unknowns[1], 1, seed,
                                              1, sensitivity, 1),
            fmi3Error);
  ASSERT_EQ(unit.messages.size(), 1u);
  EXPECT_EQ(unit.messages[0].text,
            "fmi3GetDirectionalDerivative: Variable 4 is not an input or a state.");
}

// The dependencies the unit gives are those its own partials show, at a
// point where none vanishes by chance: a known is listed exactly when the
// unknown's derivative along it is not zero.
TEST_F(Fmi3Derivatives, DependenciesAreThoseThePartialsShow) {
  for (fmi3ValueReference dependent : {y3, derx3}) {
    std::vector<fmi3ValueReference> derived;
    // The references ascend here, 0 and then 3, so derived is already in the order that
    // independents gets from the sort below.
    for (fmi3ValueReference known : {u3, x3}) {
      const double seed[1] = {1.0};
      double sensitivity[1] = {0.0};
      ASSERT_EQ(unit.fmi.getDirectionalDerivative(unit.instance, &dependent, 1, &known, 1, seed, 1,
                                                  sensitivity, 1),
                fmi3OK);
      if (sensitivity[0] != 0.0) derived.push_back(known);
    }
    size_t n = 99;
    ASSERT_EQ(unit.fmi.getNumberOfVariableDependencies(unit.instance, dependent, &n), fmi3OK);
    // The fill values 9, 99 and fmi3Independent all differ from what is expected afterwards, so an
    // entry the call skips is noticed.
    std::vector<size_t> elements(n, 9), independentElements(n, 9);
    std::vector<fmi3ValueReference> independents(n, 99);
    std::vector<fmi3DependencyKind> kinds(n, fmi3Independent);
    ASSERT_EQ(unit.fmi.getVariableDependencies(unit.instance, dependent, elements.data(),
                                               independents.data(), independentElements.data(),
                                               kinds.data(), n),
              fmi3OK);
    std::sort(independents.begin(), independents.end());
    EXPECT_EQ(independents, derived) << "dependent " << dependent;
    EXPECT_EQ(elements, std::vector<size_t>(n, 0));
    EXPECT_EQ(independentElements, std::vector<size_t>(n, 0));
    EXPECT_EQ(kinds, std::vector<fmi3DependencyKind>(n, fmi3Dependent));
  }
  size_t n = 0;
  // An input is not an unknown. The single message found next also shows that the calls in the
  // loop logged nothing.
  EXPECT_EQ(unit.fmi.getNumberOfVariableDependencies(unit.instance, u3, &n), fmi3Error);
  ASSERT_EQ(unit.messages.size(), 1u);
  EXPECT_EQ(unit.messages[0].text,
            "fmi3GetNumberOfVariableDependencies: Variable 0 is no output or derivative.");
}

// In co-simulation the states are the unit's own: y along u alone.
TEST(Fmi3CoSimulationDerivatives, TheOutputAlongTheInputIsZero) {
  Fmi3Unit unit;
  ASSERT_TRUE(unit.loaded()) << unit.loadError << unit.missing;
  ASSERT_NE(unit.coSimulation(), nullptr);
  unit.initialize(1.0);
  const fmi3ValueReference y = y3, u = u3, x = x3;
  const double seed[1] = {1.0};
  double sensitivity[1] = {99.0};
  ASSERT_EQ(unit.fmi.getDirectionalDerivative(unit.instance, &y, 1, &u, 1, seed, 1, sensitivity, 1),
            fmi3OK);
  EXPECT_EQ(sensitivity[0], 0.0);
  // The fixture's instance takes x as a known in model exchange; in co-simulation the same
  // reference is refused.
  EXPECT_EQ(unit.fmi.getDirectionalDerivative(unit.instance, &y, 1, &x, 1, seed, 1, sensitivity, 1),
            fmi3Error);
  ASSERT_EQ(unit.messages.size(), 1u);
  EXPECT_EQ(unit.messages[0].text, "fmi3GetDirectionalDerivative: Variable 3 is not an input.");
}

}  // namespace
