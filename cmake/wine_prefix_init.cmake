# Script mode: creates the wine prefix PREFIX with WINE, waits with
# WINESERVER until wine has written it to disk, then touches STAMP. Runs
# without a display and without input, in the environment of wine_run.sh.
set(wine_env
  "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
  "WINEPREFIX=${PREFIX}" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")

execute_process(COMMAND ${wine_env} "${WINE}" wineboot --init
  INPUT_FILE /dev/null
  OUTPUT_VARIABLE out ERROR_VARIABLE out
  RESULT_VARIABLE rc
  TIMEOUT 600)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wineboot --init failed (${rc}):\n${out}")
endif()

# The registry reaches the disk when the prefix's wineserver exits.
execute_process(COMMAND ${wine_env} "${WINESERVER}" -w
  RESULT_VARIABLE rc
  TIMEOUT 600)
if(NOT rc EQUAL 0 OR NOT EXISTS "${PREFIX}/system.reg")
  message(FATAL_ERROR "wine did not finish the prefix ${PREFIX} (${rc}):\n${out}")
endif()
file(TOUCH "${STAMP}")
