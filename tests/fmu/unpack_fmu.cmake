# Unpacks ARCHIVE into DESTINATION and fails unless it holds exactly the
# files listed in EXPECTED, each equal to its copy in the unpacked unit
# FMU_DIR (so the archive is as current as the folder).
file(REMOVE_RECURSE "${DESTINATION}")
file(MAKE_DIRECTORY "${DESTINATION}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${ARCHIVE}"
  WORKING_DIRECTORY "${DESTINATION}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Cannot unpack ${ARCHIVE}: ${err}")
endif()
file(GLOB_RECURSE actual RELATIVE "${DESTINATION}" LIST_DIRECTORIES false "${DESTINATION}/*")
list(SORT actual)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT actual STREQUAL expected)
  string(REPLACE ";" "\n  " a "${actual}")
  string(REPLACE ";" "\n  " e "${expected}")
  message(FATAL_ERROR "Files in ${ARCHIVE} differ.\nExpected:\n  ${e}\nActual:\n  ${a}")
endif()
foreach(file IN LISTS expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
    "${DESTINATION}/${file}" "${FMU_DIR}/${file}" RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${file} in ${ARCHIVE} differs from ${FMU_DIR}/${file}")
  endif()
endforeach()
