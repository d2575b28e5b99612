cmake_minimum_required(VERSION 3.25)
# Copies the unit's sources and tests from SOURCE_DIR into BUILD_DIR/source
# and changes only the interface source's rows and the equations, to a
# second model: two states (x1' = -x1 + u, x2' = x1 - k * x2), a tunable
# Real parameter k (start 2), a Real output z = x2 beside y = x1 and a
# Boolean output positive = x1 > 0 with its event indicator x1. Then, in
# BUILD_DIR/build, with STEP as the local step when it is given: the
# library, core and host suites of that build must pass unchanged, and CHECKER
# checks the model against the equations through its library and the runs
# HOST (ostrel-host) makes of it in both interfaces.
set(variables
  "u|Real|input|continuous||0||modelInput|Input u of x1' = -x1 + u"
  "k|Real|parameter|tunable|exact|2||modelK|Rate of x2' = x1 - k * x2"
  "y|Real|output|continuous|calculated||x1|modelOutput|Output y = x1"
  "z|Real|output|continuous|calculated||x2|modelZ|Output z = x2"
  "time|Real|independent|continuous||||instance.time|Communication time of the instance"
  "x1|Real|local|continuous|exact|0||model.modelState|The first state"
  "x2|Real|local|continuous|exact|0||model.modelState|The second state"
  "positive|Boolean|output|discrete|calculated||x1|modelPositive|Whether x1 > 0"
  "der(x1)|Real|local|continuous|calculated||x1,u|model.modelStateDerivative|x1' = -x1 + u"
  "der(x2)|Real|local|continuous|calculated||x1,x2|model.modelStateDerivative|x2' = x1 - k * x2")
set(indicators "x1|x1, whose sign positive shows")
set(equations [=[
  // x1' = -1.0 * x1 + u
  auto derivative1 = stateGain * e.state(x1Index);
  derivative1 = derivative1 + e.read(modelInput);
  e.derivative(x1Index, derivative1);
  // x2' = x1 - k * x2
  auto derivative2 = e.read(modelK) * e.state(x2Index);
  derivative2 = e.state(x1Index) - derivative2;
  e.derivative(x2Index, derivative2);
  e.output(modelOutput, outputGain * e.state(x1Index));
  e.output(modelZ, outputGain * e.state(x2Index));
  e.output(modelPositive, e.state(x1Index) > 0.0);
  e.indicator(x1Indicator, e.state(x1Index));
]=])

set(source "${BUILD_DIR}/source")
set(build "${BUILD_DIR}/build")
file(REMOVE_RECURSE "${source}")
foreach(entry CMakeLists.txt LICENSE cmake include src importer host tests)
  file(COPY "${SOURCE_DIR}/${entry}" DESTINATION "${source}")
endforeach()

# Replaces what pattern matches in the copied file with after, or fails.
function(ostrel_replace file pattern after)
  file(READ "${source}/${file}" text)
  string(REGEX REPLACE "${pattern}" "${after}" changed "${text}")
  if(changed STREQUAL text)
    message(FATAL_ERROR "${file} no longer holds: ${pattern}")
  endif()
  file(WRITE "${source}/${file}" "${changed}")
endfunction()
list(TRANSFORM variables PREPEND "\n  \"")
list(TRANSFORM variables APPEND "\"")
list(JOIN variables "" rows)
ostrel_replace(cmake/OstrelInterface.cmake "set\\(OSTREL_VARIABLES(\n  \"[^\"]*\")*\\)"
  "set(OSTREL_VARIABLES${rows})")
ostrel_replace(cmake/OstrelInterface.cmake "set\\(OSTREL_EVENT_INDICATORS\\)"
  "set(OSTREL_EVENT_INDICATORS \"${indicators}\")")
ostrel_replace(src/model/model_equations.h
  "(inline void modelEquations\\(Evaluation& e\\) {\n)[^}]*}" "\\1${equations}}")

set(step_option "")
if(STEP)
  set(step_option "-DOSTREL_LOCAL_STEP_SIZE_OVERRIDE=${STEP}")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${source}" -B "${build}" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" -DCMAKE_BUILD_TYPE=Release
    -DOSTREL_BUILD_BENCH=OFF -DOSTREL_ALL_PLATFORMS=OFF ${step_option}
  OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the unit of two states failed")
endif()
set(suites library_tests library_sequence_tests core_tests core_heap_tests host/host_core_tests
  host/host_run_tests)
set(targets "")
foreach(suite IN LISTS suites)
  get_filename_component(target "${suite}" NAME)
  list(APPEND targets "${target}")
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" -j 4 --target ostrel_unit ${targets}
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the unit of two states and its suites failed:\n${out}")
endif()
foreach(suite IN LISTS suites)
  execute_process(COMMAND "${build}/tests/${suite}" --gtest_brief=1
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${suite} fails on the unit of two states:\n${out}")
  endif()
endforeach()

# What the checker needs, read from the build's generated constants.
file(READ "${build}/generated/ostrel_interface.h" constants)
foreach(name z positive)
  if(NOT constants MATCHES "${name}Reference = ([0-9]+);")
    message(FATAL_ERROR "the generated constants have no reference of ${name}")
  endif()
  set(${name}_vr "${CMAKE_MATCH_1}")
endforeach()
if(NOT constants MATCHES "localStepSize = ([^;]+);")
  message(FATAL_ERROR "the generated constants have no local step")
endif()
set(local_step "${CMAKE_MATCH_1}")
file(READ "${build}/fmu/modelDescription.xml" description)
if(NOT description MATCHES "guid=\"([^\"]+)\"")
  message(FATAL_ERROR "the description has no guid")
endif()
set(guid "${CMAKE_MATCH_1}")
if(NOT description MATCHES "numberOfEventIndicators=\"1\"")
  message(FATAL_ERROR "the description does not count the event indicator")
endif()

# The host's runs: co-simulation with u = 1, whole and split at a saved
# state, which must give the rows of the whole run; Model Exchange by CVODE
# with u = -1 up to 0.5 s and 1 after.
set(outputs --output-variables y,z,positive)
function(ostrel_host_run what)
  execute_process(COMMAND "${HOST}" run "${build}/fmu" ${outputs} ${ARGN}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ostrel-host fails on the unit of two states (${what}):\n${err}")
  endif()
endfunction()
set(cosimulation --input 1 --step-size 0.001)
ostrel_host_run("co-simulation" ${cosimulation} --stop-time 1 --output "${BUILD_DIR}/cs.csv")
ostrel_host_run("the run's first part" ${cosimulation} --stop-time 0.5
  --final-state "${BUILD_DIR}/middle.state" --output "${BUILD_DIR}/first.csv")
ostrel_host_run("the run's second part" ${cosimulation} --stop-time 1
  --initial-state "${BUILD_DIR}/middle.state" --output "${BUILD_DIR}/second.csv")
file(STRINGS "${BUILD_DIR}/cs.csv" whole)
file(STRINGS "${BUILD_DIR}/second.csv" second)
list(LENGTH second count)
list(LENGTH whole total)
math(EXPR first_row "${total} - ${count} + 1")
list(SUBLIST whole ${first_row} -1 tail)
list(SUBLIST second 1 -1 second_rows)
if(NOT tail STREQUAL second_rows)
  message(FATAL_ERROR "the run from the saved state gives other rows than the whole run")
endif()
file(WRITE "${BUILD_DIR}/input.csv" "time,u\n0,-1\n0.5,-1\n0.5,1\n2,1\n")
ostrel_host_run("Model Exchange" --interface-type me --relative-tolerance 1e-9
  --input-file "${BUILD_DIR}/input.csv" --step-size 0.01 --stop-time 2
  --output "${BUILD_DIR}/me.csv")

execute_process(COMMAND "${CHECKER}"
  "--library=${build}/fmu/binaries/${PLATFORM_FOLDER}/Ostrel${LIBRARY_SUFFIX}"
  "--guid=${guid}" "--step=${local_step}" "--z=${z_vr}" "--positive=${positive_vr}"
  "--cosimulation=${BUILD_DIR}/cs.csv" "--model-exchange=${BUILD_DIR}/me.csv" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the unit of two states does not follow its rows and equations")
endif()
