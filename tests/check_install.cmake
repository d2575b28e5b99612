# Installs the build BUILD_DIR under PREFIX, as the README installs under
# ~/.local, and fails unless the prefix holds the host and the archive
# ARCHIVE_NAME (of the FMI 2.0 unit, and of the FMI 3.0 one in fmi3/) and nothing else, and the installed host, started from
# elsewhere, runs the installed archive as BUILT_HOST runs BUILT_ARCHIVE.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}${err}")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
set(expected "bin/ostrel-host;share/ostrel/${ARCHIVE_NAME};share/ostrel/fmi3/${ARCHIVE_NAME}")
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed ${installed}, expected ${expected}")
endif()

set(run run --input 1 --stop-time 1 --step-size 0.25)
execute_process(COMMAND "${PREFIX}/bin/ostrel-host" ${run} "${PREFIX}/share/ostrel/${ARCHIVE_NAME}"
  WORKING_DIRECTORY "${PREFIX}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE installed_csv ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed host failed on the installed archive:\n${err}")
endif()
execute_process(COMMAND "${BUILT_HOST}" ${run} "${BUILT_ARCHIVE}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE built_csv ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the built host failed on the built archive:\n${err}")
endif()
if(NOT installed_csv STREQUAL built_csv OR installed_csv STREQUAL "")
  message(FATAL_ERROR "the installed run wrote\n${installed_csv}\nthe built one\n${built_csv}")
endif()
