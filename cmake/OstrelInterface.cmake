# The unit's interface, stated once. The library's constants (generated
# header) and modelDescription.xml are both produced from what is set here,
# and the GUID is derived from it, so it changes exactly when the interface
# does.

set(OSTREL_MODEL_NAME "Ostrel")
set(OSTREL_MODEL_DESCRIPTION "First-order linear system x' = -x + u, y = x, integrated by explicit Euler with a fixed local step of 1e-5")
set(OSTREL_LOCAL_STEP_SIZE "1e-5")

# Real variables, in value-reference order. Fields, separated by '|':
# name | value reference | causality | variability | initial | start |
# direct dependencies | description
# An output names, comma-separated, the inputs it depends on without delay,
# or "none"; the field is empty for every other causality.
set(OSTREL_REAL_VARIABLES
  "u|0|input|continuous||0||Input u of the state equation x' = -x + u"
  "y|1|output|continuous|calculated||none|Output y = x at the communication time"
  "time|2|independent|continuous||||Communication time of the instance")

# The experiment an importer offers by default.
set(OSTREL_DEFAULT_START_TIME "0")
set(OSTREL_DEFAULT_STOP_TIME "10")
set(OSTREL_DEFAULT_STEP_SIZE "0.001")

# The platform's folder under "binaries" and its library suffix. The unit's
# code knows its platform from the compiler (src/location/platform.h), so
# that its sources build anywhere without generated files.
if(WIN32)
  set(OSTREL_PLATFORM_FOLDER "win64")
  set(OSTREL_PATH_SEPARATOR "\\\\")
  set(OSTREL_LIBRARY_SUFFIX ".dll")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(OSTREL_PLATFORM_FOLDER "aarch64-linux")
  set(OSTREL_PATH_SEPARATOR "/")
  set(OSTREL_LIBRARY_SUFFIX ".so")
else()
  set(OSTREL_PLATFORM_FOLDER "linux64")
  set(OSTREL_PATH_SEPARATOR "/")
  set(OSTREL_LIBRARY_SUFFIX ".so")
endif()
# One archive carries every platform under the one identifier "Ostrel"; the
# Windows build alone keeps its own for callers that expect Ostrel_win64.
if(WIN32)
  set(_ostrel_default_identifier "${OSTREL_MODEL_NAME}_win64")
else()
  set(_ostrel_default_identifier "${OSTREL_MODEL_NAME}")
endif()
set(OSTREL_MODEL_IDENTIFIER "${_ostrel_default_identifier}" CACHE STRING
  "Model identifier: the library's and the archive's name")

# The GUID fingerprints what an importer binds to: the model, its variables
# and the step rule. It does not depend on the platform, so the Linux and
# Windows units of one interface share it.
string(JOIN ";" _ostrel_interface_text
  "${OSTREL_MODEL_NAME}" "${OSTREL_LOCAL_STEP_SIZE}" ${OSTREL_REAL_VARIABLES})
string(UUID _ostrel_uuid
  NAMESPACE "6f737472-656c-4f4d-8955-6e6974000000"
  NAME "${_ostrel_interface_text}" TYPE SHA1)
string(TOLOWER "{${_ostrel_uuid}}" OSTREL_GUID)

# Split one variable row into OSTREL_VAR_<FIELD> variables in the caller.
function(ostrel_parse_variable row)
  string(REPLACE "|" ";" fields "${row}")
  list(LENGTH fields count)
  if(NOT count EQUAL 8)
    message(FATAL_ERROR "Variable row needs 8 fields: ${row}")
  endif()
  list(GET fields 0 name)
  list(GET fields 1 vr)
  list(GET fields 2 causality)
  list(GET fields 3 variability)
  list(GET fields 4 initial)
  list(GET fields 5 start)
  list(GET fields 6 dependencies)
  list(GET fields 7 description)
  if(causality STREQUAL "output" AND dependencies STREQUAL "")
    message(FATAL_ERROR "Output ${name} needs its direct dependencies, or none: ${row}")
  endif()
  if(NOT causality STREQUAL "output" AND NOT dependencies STREQUAL "")
    message(FATAL_ERROR "Only an output has direct dependencies: ${row}")
  endif()
  foreach(field name vr causality variability initial start dependencies description)
    set(OSTREL_VAR_${field} "${${field}}" PARENT_SCOPE)
  endforeach()
endfunction()

# Writes the header through which the code sees the interface.
function(ostrel_write_interface_header path)
  set(refs "")
  set(expected 0)
  foreach(row IN LISTS OSTREL_REAL_VARIABLES)
    ostrel_parse_variable("${row}")
    if(NOT OSTREL_VAR_vr EQUAL expected)
      message(FATAL_ERROR "Real value references must run 0, 1, 2, ...: ${row}")
    endif()
    math(EXPR expected "${expected} + 1")
    string(APPEND refs
      "// ${OSTREL_VAR_description}\n"
      "constexpr fmi2ValueReference ${OSTREL_VAR_name}Reference = ${OSTREL_VAR_vr};\n")
  endforeach()
  set(OSTREL_REAL_REFERENCES "${refs}")
  set(OSTREL_REAL_VARIABLE_COUNT ${expected})
  configure_file("${PROJECT_SOURCE_DIR}/cmake/ostrel_interface.h.in" "${path}" @ONLY)
endfunction()
