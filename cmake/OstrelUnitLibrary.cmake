# The unit's shared library of one FMI version: its exported layer's SOURCES
# over the core, named by the model identifier, written into BINARIES and
# linked to load with nothing beside it.
function(ostrel_unit_library target binaries import_dir)
  add_library(${target} SHARED ${ARGN})
  target_link_libraries(${target} PRIVATE ostrel_core)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${OSTREL_MODEL_IDENTIFIER}"
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY "${binaries}"
    RUNTIME_OUTPUT_DIRECTORY "${binaries}"
    # The import library that the MinGW linker writes beside a DLL: importers
    # load the unit at run time and never link it, so it stays out of the unit.
    ARCHIVE_OUTPUT_DIRECTORY "${import_dir}")
  if(WIN32)
    # The DLL must load with nothing beside it: the MinGW runtime (libgcc,
    # libstdc++, winpthread) goes inside; only system DLLs are imported.
    # No link time in the DLL's header, for the same bytes from every build.
    target_link_options(${target} PRIVATE -static -Wl,--no-insert-timestamp)
  else()
    # Loads on any glibc from the baseline on, with nothing else installed: the
    # C++ runtime, where any of it is used, goes inside and stays hidden.
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc
      -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  endif()
endfunction()
