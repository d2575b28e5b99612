cmake_minimum_required(VERSION 3.25)
# Copies the unit's sources from SOURCE_DIR into BUILD_DIR/source, adds a
# row of each type but Real to the interface source and changes nothing
# else, then builds the unit from them and checks that everything follows
# the rows: the generated
# constants, the description (held to the schema by a test of its own),
# the documentation, the GUID (which must differ from
# MAIN_GUID) and the library, which CHECKER loads from
# binaries/PLATFORM_FOLDER beside MAIN_LIBRARY, the unit of this build.
set(rows
  "count|Integer|input|discrete||7||modelCount|A whole number the equations do not read"
  "flag|Boolean|input|discrete||true||modelFlag|A flag the equations do not read"
  "label|String|input|discrete||ostrel||modelLabel|A text the equations do not read")
set(source "${BUILD_DIR}/source")
file(REMOVE_RECURSE "${BUILD_DIR}")
foreach(entry CMakeLists.txt LICENSE cmake include src importer host)
  file(COPY "${SOURCE_DIR}/${entry}" DESTINATION "${source}")
endforeach()
set(interface "${source}/cmake/OstrelInterface.cmake")
file(READ "${interface}" text)
set(added "")
foreach(row IN LISTS rows)
  string(APPEND added "\n  \"${row}\"")
endforeach()
# The rows go before the derivatives, which must be the last Real rows.
string(REGEX REPLACE "(\n  \"der\\()" "${added}\\1" changed "${text}")
if(changed STREQUAL text)
  message(FATAL_ERROR "no derivative row found in ${interface}")
endif()
file(WRITE "${interface}" "${changed}")

include("${CMAKE_CURRENT_LIST_DIR}/other_build.cmake")
ostrel_build_other_unit("${source}" "${BUILD_DIR}/build" "with the added variables")
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 type)
  list(GET fields 5 start)
  list(GET fields 8 text)
  string(CONCAT element "<ScalarVariable name=\"${name}\" valueReference=\"0\" "
    "description=\"${text}\" causality=\"input\" variability=\"discrete\">\n *"
    "<${type} start=\"${start}\"/>")
  if(NOT description MATCHES "${element}")
    message(FATAL_ERROR "the description does not declare the ${type} ${name}:\n${description}")
  endif()
endforeach()
file(READ "${BUILD_DIR}/build/generated/ostrel_interface.h" constants)
# The Real rows are the unit's own, whatever their number.
string(REGEX MATCHALL "\n  \"[^|\n]*\\|Real\\|" reals "${changed}")
list(LENGTH reals realCount)
foreach(constant "countReference = 0;" "flagReference = 0;" "labelReference = 0;"
    "realVariableCount = ${realCount};" "integerVariableCount = 1;" "booleanVariableCount = 1;"
    "stringVariableCount = 1;")
  if(NOT constants MATCHES "${constant}")
    message(FATAL_ERROR "the generated constants do not hold ${constant}")
  endif()
endforeach()
file(READ "${fmu}/documentation/index.html" documentation)
foreach(entry count</code></td><td>Integer flag</code></td><td>Boolean
    label</code></td><td>String)
  if(NOT documentation MATCHES "<td><code>${entry}</td>")
    message(FATAL_ERROR "the documentation's table does not list ${entry}")
  endif()
endforeach()
# 149 bytes of this build's state, and 4 + 1 + 256 of the added variables.
if(NOT documentation MATCHES "fmi2SerializeFMUstate</code>, 410 bytes")
  message(FATAL_ERROR "the documentation does not give the size of a state, 410 bytes")
endif()

execute_process(COMMAND "${CHECKER}" "--library=${library}" "--guid=${guid}"
  "--main-library=${MAIN_LIBRARY}" "--main-guid=${MAIN_GUID}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the unit with the added variables does not follow them")
endif()
