cmake_minimum_required(VERSION 3.25)
# Runs the unpacked unit FMU_DIR with ostrel-host (HOST) for u = 1 over 0 to
# 5 s, has GNUPLOT draw it with PLOT, and writes PAGE from PAGE_IN with the
# SVG in place of the marker "<!-- step response -->". The SVG's XML
# declaration and doctype go: inside a page they are not allowed.
file(MAKE_DIRECTORY "${WORK_DIR}")
set(csv "${WORK_DIR}/step_response.csv")
set(svg "${WORK_DIR}/step_response.svg")
execute_process(COMMAND "${HOST}" "${FMU_DIR}" --input 1 --stop-time 5 --step-size 0.01
    --output "${csv}"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ostrel-host failed on ${FMU_DIR}: ${err}")
endif()
execute_process(COMMAND "${GNUPLOT}" -e "data='${csv}'; output='${svg}'" "${PLOT}"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gnuplot failed: ${err}")
endif()

file(READ "${svg}" picture)
string(FIND "${picture}" "<svg" at)
if(at LESS 0)
  message(FATAL_ERROR "gnuplot wrote no <svg> element to ${svg}")
endif()
string(SUBSTRING "${picture}" ${at} -1 picture)
file(READ "${PAGE_IN}" page)
set(marker "<!-- step response -->")
string(FIND "${page}" "${marker}" at)
if(at LESS 0)
  message(FATAL_ERROR "${PAGE_IN} has no ${marker}")
endif()
string(REPLACE "${marker}" "${picture}" page "${page}")
file(WRITE "${PAGE}" "${page}")
