cmake_minimum_required(VERSION 3.25)
# Copies the unit's sources and tests from SOURCE_DIR into BUILD_DIR/source
# and changes only the rows and the equations: a second Real output
# z = k * x, a fixed Integer parameter k and a tunable Real parameter gain
# of the input. Then, in BUILD_DIR/build, with STEP as the local step when
# it is given: the library and core suites of that build must pass, HOST
# (ostrel-host) runs the unit with k = 5 on every way of the step, and
# CHECKER checks each row against the equations, the parameters' rules and
# a round trip of the state.
set(rows
  "z|Real|output|continuous|calculated||x|modelZ|Second output z = k * x"
  "k|Integer|parameter|fixed|exact|2||modelK|Gain of the second output"
  "gain|Real|parameter|tunable|exact|1||modelGain|Gain of the input in the state equation")
set(source "${BUILD_DIR}/source")
set(build "${BUILD_DIR}/build")
file(REMOVE_RECURSE "${source}")
foreach(entry CMakeLists.txt LICENSE cmake include src importer host tests)
  file(COPY "${SOURCE_DIR}/${entry}" DESTINATION "${source}")
endforeach()

# Replaces the one text before with after in the copied file, or fails.
function(ostrel_change file before after)
  file(READ "${source}/${file}" text)
  string(FIND "${text}" "${before}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${file} no longer holds: ${before}")
  endif()
  string(REPLACE "${before}" "${after}" text "${text}")
  file(WRITE "${source}/${file}" "${text}")
endfunction()
set(added "")
foreach(row IN LISTS rows)
  string(APPEND added "\n  \"${row}\"")
endforeach()
file(READ "${source}/cmake/OstrelInterface.cmake" text)
# The rows go before the derivatives, which must be the last Real rows.
string(REGEX REPLACE "(\n  \"der\\()" "${added}\\1" changed "${text}")
if(changed STREQUAL text)
  message(FATAL_ERROR "no derivative row found in OstrelInterface.cmake")
endif()
file(WRITE "${source}/cmake/OstrelInterface.cmake" "${changed}")
ostrel_change(src/model/model_equations.h
  "derivative = derivative + e.read(modelInput);"
  "derivative = derivative + e.read(modelGain) * e.read(modelInput);")
ostrel_change(src/model/model_equations.h
  "e.output(modelOutput, outputGain * e.state(xIndex));"
  "e.output(modelOutput, outputGain * e.state(xIndex));\n  e.output(modelZ, static_cast<double>(e.read(modelK)) * e.state(xIndex));")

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
  message(FATAL_ERROR "configuring the unit with the second output failed")
endif()
set(suites library_tests library_sequence_tests core_tests core_heap_tests)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" -j 4 --target ostrel_unit ${suites}
  OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the unit with the second output and its suites failed")
endif()
foreach(suite IN LISTS suites)
  execute_process(COMMAND "${build}/tests/${suite}" --gtest_brief=1
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${suite} fails on the unit with the second output:\n${out}")
  endif()
endforeach()

# What the checker needs, read from the build's generated constants.
file(READ "${build}/generated/ostrel_interface.h" constants)
foreach(name z k gain)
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

# The host's runs, each of whose first step leaving initialization goes
# through the record's references: steps of one local step (then the inline
# way), of many (the run by name), with logging on (every step checked), and
# a run split in two by a saved state, which must give the rows of the whole
# run.
set(common --start-value k=5 --start-value gain=0.5 --input 1 --output-variables y,z)
set(runs "")
foreach(way single many logged)
  if(way STREQUAL "single")
    set(options --step-size ${local_step} --stop-time 0.0005)
  elseif(way STREQUAL "many")
    set(options --step-size 0.001 --stop-time 0.05)
  else()
    set(options --step-size 0.001 --stop-time 0.01 --log)
  endif()
  execute_process(COMMAND "${HOST}" run "${build}/fmu" ${common} ${options}
    --output "${BUILD_DIR}/${way}.csv" RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ostrel-host fails on the unit with the second output (${way}):\n${err}")
  endif()
  list(APPEND runs "${BUILD_DIR}/${way}.csv")
endforeach()
execute_process(COMMAND "${HOST}" run "${build}/fmu" ${common} --step-size 0.001 --stop-time 0.02
  --final-state "${BUILD_DIR}/middle.state" --output "${BUILD_DIR}/first.csv" RESULT_VARIABLE rc1)
execute_process(COMMAND "${HOST}" run "${build}/fmu" ${common} --step-size 0.001 --stop-time 0.05
  --initial-state "${BUILD_DIR}/middle.state" --output "${BUILD_DIR}/second.csv"
  RESULT_VARIABLE rc2 ERROR_VARIABLE err)
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "ostrel-host cannot split the run by a saved state:\n${err}")
endif()
file(STRINGS "${BUILD_DIR}/many.csv" whole)
file(STRINGS "${BUILD_DIR}/second.csv" second)
list(LENGTH second count)
list(LENGTH whole total)
math(EXPR first_row "${total} - ${count} + 1")
list(SUBLIST whole ${first_row} -1 tail)
list(SUBLIST second 1 -1 second_rows)
if(NOT tail STREQUAL second_rows)
  message(FATAL_ERROR "the run from the saved state gives other rows than the whole run")
endif()
list(APPEND runs "${BUILD_DIR}/second.csv")

list(JOIN runs "," run_list)
execute_process(COMMAND "${CHECKER}" "--library=${build}/fmu/binaries/${PLATFORM_FOLDER}/Ostrel${LIBRARY_SUFFIX}"
  "--guid=${guid}" "--step=${local_step}" "--z=${z_vr}" "--k=${k_vr}" "--gain=${gain_vr}"
  "--runs=${run_list}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the unit with the second output does not follow its rows and equations")
endif()
