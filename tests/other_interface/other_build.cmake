# Configures and builds the unit from the sources in source_dir, in
# build_dir, with the cache settings that follow; "what" names the build in
# failures. Sets in the caller: description (the text of its
# modelDescription.xml), guid, fmu (its unpacked folder) and library (its
# library there, for PLATFORM_FOLDER and LIBRARY_SUFFIX).
function(ostrel_build_other_unit source_dir build_dir what)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${source_dir}" -B "${build_dir}" -G "${GENERATOR}"
      "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" -DCMAKE_BUILD_TYPE=Release
      -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=OFF -DOSTREL_ALL_PLATFORMS=OFF ${ARGN}
    OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the unit ${what} failed")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build_dir}" --target ostrel_unit -j 4
    OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building the unit ${what} failed")
  endif()

  set(fmu "${build_dir}/fmu")
  file(READ "${fmu}/modelDescription.xml" description)
  if(NOT description MATCHES "guid=\"([^\"]+)\"")
    message(FATAL_ERROR "the description of the unit ${what} has no guid")
  endif()
  set(guid "${CMAKE_MATCH_1}")
  if(NOT description MATCHES "modelIdentifier=\"([^\"]+)\"")
    message(FATAL_ERROR "the description of the unit ${what} has no model identifier")
  endif()
  set(library "${fmu}/binaries/${PLATFORM_FOLDER}/${CMAKE_MATCH_1}${LIBRARY_SUFFIX}")
  foreach(name description guid fmu library)
    set(${name} "${${name}}" PARENT_SCOPE)
  endforeach()
endfunction()
