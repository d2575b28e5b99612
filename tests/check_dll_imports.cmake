cmake_minimum_required(VERSION 3.25)
# Fails when the DLL LIBRARY imports from a MinGW runtime DLL (libgcc_s,
# libstdc++, libwinpthread, ...): an importer's machine has none of them, so
# the unit must carry that code inside and import only Windows' own DLLs.
# Under wine the tests alone would not show it where WINEPATH reaches the
# MinGW runtime.
execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}" OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" entries "${table}")
set(imports "")
set(runtime "")
foreach(entry IN LISTS entries)
  string(REPLACE "DLL Name: " "" name "${entry}")
  list(APPEND imports "${name}")
  if(name MATCHES "^lib")
    list(APPEND runtime "${name}")
  endif()
endforeach()
if(NOT imports)
  message(FATAL_ERROR "No import table found in ${LIBRARY}")
endif()
if(runtime)
  message(FATAL_ERROR "${LIBRARY} needs MinGW runtime DLLs beside it: ${runtime}")
endif()
message(STATUS "Imports only system DLLs: ${imports}")
