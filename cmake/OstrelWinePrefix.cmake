# The wine prefix in which the test programs of a Windows cross build run.
# It is created once, by the build, so that no test pays for its creation and
# parallel test processes never race to create it. Needs the toolchain's
# OSTREL_WINE and OSTREL_WINE_PREFIX.

get_filename_component(_ostrel_wine_dir "${OSTREL_WINE}" DIRECTORY)
find_program(OSTREL_WINESERVER NAMES wineserver64 wineserver
  HINTS "${_ostrel_wine_dir}" PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(NOT OSTREL_WINESERVER)
  message(FATAL_ERROR "wineserver not found beside ${OSTREL_WINE}")
endif()

set(_ostrel_wine_stamp "${OSTREL_WINE_PREFIX}/ostrel-prefix-ready")
add_custom_command(OUTPUT "${_ostrel_wine_stamp}"
  COMMAND "${CMAKE_COMMAND}"
    "-DWINE=${OSTREL_WINE}"
    "-DWINESERVER=${OSTREL_WINESERVER}"
    "-DPREFIX=${OSTREL_WINE_PREFIX}"
    "-DSTAMP=${_ostrel_wine_stamp}"
    -P "${CMAKE_CURRENT_LIST_DIR}/wine_prefix_init.cmake"
  COMMENT "Creating the wine prefix for the tests"
  VERBATIM)
add_custom_target(wine_prefix ALL DEPENDS "${_ostrel_wine_stamp}")
