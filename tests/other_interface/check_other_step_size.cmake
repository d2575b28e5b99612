cmake_minimum_required(VERSION 3.25)
# Builds the unit from SOURCE_DIR in BUILD_DIR with the local step STEP and
# checks that everything follows it: the generated constants, the
# description (its text and its GUID, which must differ from MAIN_GUID) and
# the library, which CHECKER loads from binaries/PLATFORM_FOLDER and steps.
include("${CMAKE_CURRENT_LIST_DIR}/other_build.cmake")
ostrel_build_other_unit("${SOURCE_DIR}" "${BUILD_DIR}" "with the local step ${STEP}"
  "-DOSTREL_LOCAL_STEP_SIZE_OVERRIDE=${STEP}")
if(NOT description MATCHES "fixed local step of ${STEP}\"")
  message(FATAL_ERROR "the description does not name the local step ${STEP}")
endif()
file(READ "${BUILD_DIR}/generated/ostrel_interface.h" constants)
if(NOT constants MATCHES "localStepSize = ${STEP};")
  message(FATAL_ERROR "the generated constants do not hold the local step ${STEP}")
endif()
file(READ "${fmu}/documentation/index.html" documentation)
if(NOT documentation MATCHES "fixed local step of\n${STEP}\\.")
  message(FATAL_ERROR "the documentation does not name the local step ${STEP}")
endif()
if(NOT documentation MATCHES "step of ${STEP} stays within ([0-9.e-]+) of it")
  message(FATAL_ERROR "the documentation does not say how close a step of ${STEP} stays")
endif()
set(claimed "${CMAKE_MATCH_1}")

execute_process(COMMAND "${CHECKER}" "--library=${library}" "--guid=${guid}"
  "--main-guid=${MAIN_GUID}" "--step=${STEP}" "--claimed-error=${claimed}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the unit built with the local step ${STEP} does not step by it")
endif()
