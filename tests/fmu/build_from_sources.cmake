cmake_minimum_required(VERSION 3.25)
# Builds the unit as an importer builds a source unit: every file that
# SOURCES_DIR/buildDescription.xml names, compiled by COMPILER with FLAGS and
# only SOURCES_DIR on the include path, no macro defined, into
# UNIT_DIR/LIBRARY, beside a copy of UNIT_DESCRIPTION, the unit's
# description. When DESCRIPTION is given, the SourceFiles of each of its
# interfaces must name the same files.
function(listed out text element)
  string(REGEX MATCHALL "<${element} name=\"[^\"]+\"" entries "${text}")
  set(names "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*name=\"([^\"]+)\"$" "\\1" name "${entry}")
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

file(READ "${SOURCES_DIR}/buildDescription.xml" build)
listed(files "${build}" SourceFile)
if(NOT files)
  message(FATAL_ERROR "${SOURCES_DIR}/buildDescription.xml names no source file")
endif()
if(DESCRIPTION)
  file(READ "${DESCRIPTION}" description)
  foreach(interface ModelExchange CoSimulation)
    string(FIND "${description}" "<${interface}" begin)
    string(FIND "${description}" "</${interface}>" end)
    set(element "")
    if(begin GREATER_EQUAL 0 AND end GREATER begin)
      math(EXPR length "${end} - ${begin}")
      string(SUBSTRING "${description}" ${begin} ${length} element)
    endif()
    listed(described "${element}" File)
    if(NOT described STREQUAL files)
      message(FATAL_ERROR "SourceFiles of ${interface} in ${DESCRIPTION} (${described}) differ "
        "from the build description's (${files})")
    endif()
  endforeach()
endif()

file(REMOVE_RECURSE "${UNIT_DIR}")
get_filename_component(folder "${UNIT_DIR}/${LIBRARY}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(COMMAND "${COMPILER}" ${flags} -I. -o "${UNIT_DIR}/${LIBRARY}" ${files}
  WORKING_DIRECTORY "${SOURCES_DIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${COMPILER} ${FLAGS} failed on the sources:\n${out}")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "${COMPILER} ${FLAGS} warned on the sources:\n${out}")
endif()
file(COPY_FILE "${UNIT_DESCRIPTION}" "${UNIT_DIR}/modelDescription.xml")
message(STATUS "Built ${LIBRARY} from ${files}")
