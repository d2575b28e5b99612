// The description's ModelStructure against what the equations show: the
// dependencies of every Real output and derivative, as its directional
// derivatives by the states and inputs find them at a point where no
// partial vanishes by chance, must be exactly the ones the description
// lists, so that a wrong row fails whatever model the build carries.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "importer.h"
#include "ostrel_interface.h"
#include "unit_under_test.h"

namespace {

struct DescribedVariable {
  std::string name;
  fmi2ValueReference vr;
  std::string type;
};

// The ModelVariables in their order (index 1 first) and each Unknown of one
// ModelStructure list: its index and the indices it depends on.
struct Description {
  std::vector<DescribedVariable> variables;
  std::string text;

  std::vector<std::pair<int, std::vector<int>>> unknowns(const std::string& list) const {
    std::vector<std::pair<int, std::vector<int>>> found;
    std::smatch section;
    if (!std::regex_search(text, section, std::regex("<" + list + ">([^]*?)</" + list + ">"))) {
      return found;
    }
    const std::string body = section[1];
    const std::regex unknown("<Unknown index=\"([0-9]+)\" dependencies=\"([0-9 ]*)\"");
    for (std::sregex_iterator it(body.begin(), body.end(), unknown), end; it != end; ++it) {
      std::vector<int> dependencies;
      std::istringstream indices((*it)[2]);
      for (int index = 0; indices >> index;) dependencies.push_back(index);
      found.emplace_back(std::stoi((*it)[1]), dependencies);
    }
    return found;
  }
  const DescribedVariable& at(int index) const { return variables.at(index - 1); }
};

Description readDescription() {
  std::ifstream file(std::string(unitFmuDirectory) + "/modelDescription.xml");
  Description d;
  d.text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  const std::regex variable(
      "<ScalarVariable name=\"([^\"]*)\" valueReference=\"([0-9]+)\"[^>]*>\\s*<([A-Za-z]+)");
  for (std::sregex_iterator it(d.text.begin(), d.text.end(), variable), end; it != end; ++it) {
    d.variables.push_back(
        {(*it)[1], static_cast<fmi2ValueReference>(std::stoul((*it)[2])), (*it)[3]});
  }
  return d;
}

class ModelStructure : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(unit.library, nullptr) << unit.loadError;
    c = unit.fmi.instantiate("unit", fmi2ModelExchange, unitGuid, unitResourceUri().c_str(),
                             &unit.callbacks, fmi2False, fmi2False);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(unit.fmi.enterInitializationMode(c), fmi2OK);
    ASSERT_EQ(unit.fmi.exitInitializationMode(c), fmi2OK);
    // A point of distinct values, none zero.
    double value = 0.3;
    for (const fmi2ValueReference vr : knowns()) {
      ASSERT_EQ(unit.fmi.setReal(c, &vr, 1, &value), fmi2OK);
      value = value + 0.1;
    }
  }
  void TearDown() override {
    if (c != nullptr) unit.fmi.freeInstance(c);
  }

  static std::vector<fmi2ValueReference> knowns() {
    std::vector<fmi2ValueReference> all(stateReferences.begin(), stateReferences.end());
    all.insert(all.end(), realInputReferences.begin(), realInputReferences.end());
    return all;
  }

  // The knowns whose directional derivative of unknown is not zero.
  std::set<fmi2ValueReference> shownDependencies(fmi2ValueReference unknown) {
    std::set<fmi2ValueReference> shown;
    for (const fmi2ValueReference known : knowns()) {
      const double seed = 1.0;
      double partial = 0.0;
      EXPECT_EQ(unit.fmi.getDirectionalDerivative(c, &unknown, 1, &known, 1, &seed, &partial),
                fmi2OK);
      if (partial != 0.0) shown.insert(known);
    }
    return shown;
  }

  Importer unit;
  fmi2Component c = nullptr;
};

TEST_F(ModelStructure, EveryRealOutputAndDerivativeListsExactlyWhatItDependsOn) {
  const Description d = readDescription();
  ASSERT_EQ(d.variables.size(),
            static_cast<std::size_t>(realVariableCount + integerVariableCount +
                                     booleanVariableCount + stringVariableCount));
  std::vector<fmi2ValueReference> derivatives;
  for (const auto& [index, dependencies] : d.unknowns("Derivatives")) {
    derivatives.push_back(d.at(index).vr);
  }
  EXPECT_EQ(derivatives, std::vector<fmi2ValueReference>(derivativeReferences.begin(),
                                                         derivativeReferences.end()));
  std::set<fmi2ValueReference> realOutputs;
  for (const char* list : {"Outputs", "Derivatives"}) {
    for (const auto& [index, dependencies] : d.unknowns(list)) {
      const DescribedVariable& unknown = d.at(index);
      SCOPED_TRACE(std::string(list) + ": " + unknown.name);
      // A discrete output's dependence shows in no derivative.
      if (unknown.type != "Real") continue;
      if (std::string(list) == "Outputs") realOutputs.insert(unknown.vr);
      std::set<fmi2ValueReference> listed;
      for (const int known : dependencies) {
        EXPECT_EQ(d.at(known).type, "Real") << d.at(known).name;
        listed.insert(d.at(known).vr);
      }
      EXPECT_EQ(listed, shownDependencies(unknown.vr));
    }
  }
  EXPECT_EQ(realOutputs,
            std::set<fmi2ValueReference>(realOutputReferences.begin(), realOutputReferences.end()));
}

}  // namespace
