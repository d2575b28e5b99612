# The unit's libraries for the platforms other than the build's own, made
# from the same sources by cross builds of this project (no tests, host or
# benchmark) inside the build, so that one build makes the archive for every
# platform.
include(ExternalProject)

# Cross-builds the unit with toolchain (a file in cmake/) in
# <build>/platforms/<folder> and copies its library to
# <fmu_dir>/binaries/<folder>/<model identifier><suffix>. Appends that entry
# to the caller's OSTREL_PLATFORM_ENTRIES and the target that makes it to
# OSTREL_PLATFORM_TARGETS.
function(ostrel_add_platform_library folder toolchain suffix fmu_dir)
  set(dir "${PROJECT_BINARY_DIR}/platforms/${folder}")
  set(entry "binaries/${folder}/${OSTREL_MODEL_IDENTIFIER}${suffix}")
  set(built "${dir}/fmu/${entry}")
  string(MAKE_C_IDENTIFIER "${folder}" name)
  # Always run: the sub-build itself knows when its sources changed. Its
  # default build command shares the outer make's jobs.
  ExternalProject_Add(ostrel_unit_${name}
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${dir}"
    CMAKE_ARGS
      "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${toolchain}"
      -DCMAKE_BUILD_TYPE=Release
      -DOSTREL_BUILD_TESTS=OFF
      "-DOSTREL_MODEL_IDENTIFIER=${OSTREL_MODEL_IDENTIFIER}"
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${built}" ${OSTREL_PLATFORM_FMI3_BYPRODUCT_${name}})
  add_custom_command(OUTPUT "${fmu_dir}/${entry}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${built}" "${fmu_dir}/${entry}"
    DEPENDS ostrel_unit_${name} "${built}"
    VERBATIM)
  add_custom_target(ostrel_unit_${name}_packed DEPENDS "${fmu_dir}/${entry}")
  set(OSTREL_PLATFORM_ENTRIES ${OSTREL_PLATFORM_ENTRIES} "${entry}" PARENT_SCOPE)
  set(OSTREL_PLATFORM_TARGETS ${OSTREL_PLATFORM_TARGETS} ostrel_unit_${name}_packed PARENT_SCOPE)
endfunction()
