cmake_minimum_required(VERSION 3.25)
# Fails unless the documentation page PAGE is well-formed (read by XMLLINT),
# draws the step response as an SVG inside the page's body, with both curves
# (the unit's y and 1 - e^(-t), each a line through at least MIN_POINTS
# points), and stands alone: nothing is fetched from elsewhere.
if(NOT XMLLINT)
  message(FATAL_ERROR "xmllint not found; install libxml2-utils")
endif()
execute_process(COMMAND "${XMLLINT}" --noout "${PAGE}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PAGE} is not well-formed:\n${err}")
endif()

function(query out xpath)
  execute_process(COMMAND "${XMLLINT}" --xpath "${xpath}" "${PAGE}"
    OUTPUT_VARIABLE result RESULT_VARIABLE rc ERROR_QUIET)
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(svg "//*[local-name()='body']//*[local-name()='svg']")
query(pictures "count(${svg})")
if(NOT pictures EQUAL 1)
  message(FATAL_ERROR "${PAGE} should hold one inline SVG in its body, holds ${pictures}")
endif()

foreach(curve "1|y of the unit" "2|1 - e")
  string(REPLACE "|" ";" curve "${curve}")
  list(GET curve 0 number)
  list(GET curve 1 title)
  set(plot "${svg}//*[local-name()='g'][@id='gnuplot_plot_${number}']")
  query(named "string(${plot}/*[local-name()='title'])")
  if(NOT named MATCHES "^${title}")
    message(FATAL_ERROR "Curve ${number} of the picture should be \"${title}...\", is \"${named}\"")
  endif()
  query(lines "${plot}//*[local-name()='path']/@d")
  string(REGEX MATCHALL "L" points "${lines}")
  list(LENGTH points count)
  if(count LESS MIN_POINTS)
    message(FATAL_ERROR "Curve \"${title}\" has ${count} points, fewer than ${MIN_POINTS}")
  endif()
endforeach()

file(READ "${PAGE}" text)
if(text MATCHES "(src|href)=[\"']?(https?:)?//")
  message(FATAL_ERROR "${PAGE} refers to something elsewhere: ${CMAKE_MATCH_0}")
endif()
message(STATUS "${PAGE}: well-formed, one inline picture with both curves")
