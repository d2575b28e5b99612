cmake_minimum_required(VERSION 3.25)
# Builds the unit from SOURCE_DIR in BUILD_DIR with the local step STEP and
# checks that everything follows it: the generated constants, the
# description (its text and its GUID, which must differ from MAIN_GUID) and
# the library, which CHECKER loads from binaries/PLATFORM_FOLDER and steps.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BUILD_DIR}" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" -DCMAKE_BUILD_TYPE=Release
    "-DOSTREL_LOCAL_STEP_SIZE=${STEP}" -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=OFF
    -DOSTREL_ALL_PLATFORMS=OFF
  OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the unit with the local step ${STEP} failed")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target ostrel_unit -j 4
  OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the unit with the local step ${STEP} failed")
endif()

file(READ "${BUILD_DIR}/fmu/modelDescription.xml" description)
if(NOT description MATCHES "guid=\"([^\"]+)\"")
  message(FATAL_ERROR "the description has no guid")
endif()
set(guid "${CMAKE_MATCH_1}")
if(NOT description MATCHES "fixed local step of ${STEP}\"")
  message(FATAL_ERROR "the description does not name the local step ${STEP}")
endif()
file(READ "${BUILD_DIR}/generated/ostrel_interface.h" constants)
if(NOT constants MATCHES "localStepSize = ${STEP};")
  message(FATAL_ERROR "the generated constants do not hold the local step ${STEP}")
endif()
file(READ "${BUILD_DIR}/fmu/documentation/index.html" documentation)
if(NOT documentation MATCHES "fixed local step of\n${STEP}\\.")
  message(FATAL_ERROR "the documentation does not name the local step ${STEP}")
endif()

if(NOT description MATCHES "modelIdentifier=\"([^\"]+)\"")
  message(FATAL_ERROR "the description has no model identifier")
endif()
set(library "${BUILD_DIR}/fmu/binaries/${PLATFORM_FOLDER}/${CMAKE_MATCH_1}${LIBRARY_SUFFIX}")
execute_process(COMMAND "${CHECKER}" "--library=${library}" "--guid=${guid}"
  "--main-guid=${MAIN_GUID}" "--step=${STEP}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the unit built with the local step ${STEP} does not step by it")
endif()
