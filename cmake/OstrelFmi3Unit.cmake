# The FMI 3.0 unit: its exported layer as a shared library over the same
# core, its description, and its archive <build>/fmi3/<identifier>.fmu,
# packed as the FMI 2.0 one is. Included by CMakeLists.txt after the FMI
# 2.0 unit, whose settings it reads; cmake/OstrelFmi3.cmake is included
# already, as the generated code is written before anything reads it.

# FMI 3.0 names the platform folders by architecture and system.
if(WIN32)
  set(OSTREL_FMI3_PLATFORM_FOLDER "x86_64-windows")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(OSTREL_FMI3_PLATFORM_FOLDER "aarch64-linux")
else()
  set(OSTREL_FMI3_PLATFORM_FOLDER "x86_64-linux")
endif()
set(OSTREL_FMI3_DIR "${PROJECT_BINARY_DIR}/fmi3")
set(OSTREL_FMI3_FMU_DIR "${OSTREL_FMI3_DIR}/fmu")
set(OSTREL_FMI3_BINARIES_DIR "${OSTREL_FMI3_FMU_DIR}/binaries/${OSTREL_FMI3_PLATFORM_FOLDER}")

ostrel_unit_library(ostrel_unit3 "${OSTREL_FMI3_BINARIES_DIR}" "${PROJECT_BINARY_DIR}/lib3"
  src/fmi3/layer.cpp
  src/fmi3/export/instantiation.cpp
  src/fmi3/export/modes.cpp
  src/fmi3/export/access.cpp
  src/fmi3/export/step.cpp
  src/fmi3/export/model_exchange.cpp
  src/fmi3/export/fmu_state.cpp
  src/fmi3/export/refused.cpp
)

set(OSTREL_FMI3_FMU_PLATFORMS "${OSTREL_FMI3_PLATFORM_FOLDER}")
set(OSTREL_FMI3_FMU_ENTRIES
  modelDescription.xml
  documentation/index.html
  documentation/licenses/license.txt
  binaries/${OSTREL_FMI3_PLATFORM_FOLDER}/${OSTREL_MODEL_IDENTIFIER}${OSTREL_LIBRARY_SUFFIX})
set(OSTREL_FMI3_FMU_TARGETS ostrel_unit3)
if(OSTREL_ALL_PLATFORMS)
  ostrel_add_fmi3_platform_library(win64 x86_64-windows .dll "${OSTREL_FMI3_FMU_DIR}")
  ostrel_add_fmi3_platform_library(aarch64-linux aarch64-linux .so "${OSTREL_FMI3_FMU_DIR}")
  list(APPEND OSTREL_FMI3_FMU_PLATFORMS x86_64-windows aarch64-linux)
  list(APPEND OSTREL_FMI3_FMU_ENTRIES ${OSTREL_FMI3_PLATFORM_ENTRIES})
  list(APPEND OSTREL_FMI3_FMU_TARGETS ${OSTREL_FMI3_PLATFORM_TARGETS})
endif()

# Its sources, as the FMI 2.0 unit's: the core and this layer.
set(OSTREL_FMI3_FMU_SOURCE_FILES "")
if(OSTREL_ALL_PLATFORMS)
  set(OSTREL_FMI3_SOURCES_DIR "${OSTREL_FMI3_FMU_DIR}/sources")
else()
  set(OSTREL_FMI3_SOURCES_DIR "${OSTREL_FMI3_DIR}/sources")
endif()
# The FMI 2.0 unit's tree stays in OSTREL_SOURCE_TREE and
# OSTREL_SOURCE_FILES; this one's goes to OSTREL_FMI3_SOURCE_TREE.
set(_ostrel_fmi2_source_tree "${OSTREL_SOURCE_TREE}")
set(_ostrel_fmi2_source_files "${OSTREL_SOURCE_FILES}")
ostrel_add_unit_sources(ostrel_sources3 "${OSTREL_FMI3_SOURCES_DIR}" ostrel_core ostrel_unit3)
set(OSTREL_FMI3_SOURCE_TREE "${OSTREL_SOURCE_TREE}")
if(OSTREL_ALL_PLATFORMS)
  set(OSTREL_FMI3_FMU_SOURCE_FILES "${OSTREL_SOURCE_FILES}")
  foreach(name IN LISTS OSTREL_SOURCE_TREE)
    list(APPEND OSTREL_FMI3_FMU_ENTRIES "sources/${name}")
  endforeach()
  list(APPEND OSTREL_FMI3_FMU_TARGETS ostrel_sources3)
endif()
set(OSTREL_SOURCE_TREE "${_ostrel_fmi2_source_tree}")
set(OSTREL_SOURCE_FILES "${_ostrel_fmi2_source_files}")

ostrel_write_fmi3_model_description("${OSTREL_FMI3_FMU_DIR}/modelDescription.xml")
ostrel_write_fmi3_documentation("${OSTREL_FMI3_FMU_DIR}/documentation/index.html")
configure_file(LICENSE "${OSTREL_FMI3_FMU_DIR}/documentation/licenses/license.txt" COPYONLY)
set(OSTREL_FMI3_ARCHIVE "${OSTREL_FMI3_DIR}/${OSTREL_MODEL_IDENTIFIER}.fmu")
ostrel_add_fmu_archive(ostrel_fmu3 "${OSTREL_FMI3_ARCHIVE}" "${OSTREL_FMI3_FMU_DIR}"
  FILES ${OSTREL_FMI3_FMU_ENTRIES} DEPENDS ${OSTREL_FMI3_FMU_TARGETS})
install(FILES "${OSTREL_FMI3_ARCHIVE}" DESTINATION "${CMAKE_INSTALL_DATADIR}/ostrel/fmi3")
