# The unit's interface, stated once. The build generates from it the
# library's constants (ostrel_interface.h), the binding of value references
# to storage (ostrel_binding.h), modelDescription.xml and the documentation's
# variable table, and derives the GUID from it, so the GUID changes exactly
# when the interface does.

set(OSTREL_MODEL_NAME "Ostrel")
# The solver's fixed step, as a C++ double literal; every communication step
# must be a whole number of it.
set(OSTREL_LOCAL_STEP_SIZE "1e-5" CACHE STRING "The unit's fixed local step")
set(OSTREL_MODEL_DESCRIPTION "First-order linear system x' = -x + u, y = x, integrated by explicit Euler with a fixed local step of ${OSTREL_LOCAL_STEP_SIZE}")

# The variables, in the order of the description. Fields, separated by '|':
# name | type | causality | variability | initial | start |
# direct dependencies | storage | description
# The type is Real, Integer, Boolean or String; value references run 0, 1, 2,
# ... per type in this order. An output names, comma-separated, the inputs it
# depends on without delay, or "none"; the field is empty for every other
# causality. The storage is what the variable's table entry refers to, as a
# C++ lvalue in the scope of the instance's binding (`instance` is the
# FmuInstance): a double, an int32_t, a uint8_t or a char array.
set(OSTREL_VARIABLES
  "u|Real|input|continuous||0||modelInput|Input u of the state equation x' = -x + u"
  "y|Real|output|continuous|calculated||none|modelOutput|Output y = x at the communication time"
  "time|Real|independent|continuous||||instance.time|Communication time of the instance")

# The categories the unit's messages are sent under, as name|description
# (no semicolons: they would split the row).
# fmi2SetDebugLogging does not filter by them: errors are always sent, and
# progress messages whenever logging is on.
set(OSTREL_LOG_CATEGORIES
  "error|A call was refused or failed, always sent"
  "info|Progress of the calls (values read and written, steps taken), sent while logging is on")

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
  "${OSTREL_MODEL_NAME}" "${OSTREL_LOCAL_STEP_SIZE}" ${OSTREL_VARIABLES})
string(UUID _ostrel_uuid
  NAMESPACE "6f737472-656c-4f4d-8955-6e6974000000"
  NAME "${_ostrel_interface_text}" TYPE SHA1)
string(TOLOWER "{${_ostrel_uuid}}" OSTREL_GUID)

set(OSTREL_VARIABLE_TYPES Real Integer Boolean String)

# Splits one variable row into OSTREL_VAR_<field> variables in the caller,
# and gives it its value reference: the count of the rows of its type before
# it in OSTREL_VARIABLES.
function(ostrel_parse_variable row)
  string(REPLACE "|" ";" fields "${row}")
  list(LENGTH fields count)
  if(NOT count EQUAL 9)
    message(FATAL_ERROR "Variable row needs 9 fields: ${row}")
  endif()
  list(GET fields 0 name)
  list(GET fields 1 type)
  list(GET fields 2 causality)
  list(GET fields 3 variability)
  list(GET fields 4 initial)
  list(GET fields 5 start)
  list(GET fields 6 dependencies)
  list(GET fields 7 storage)
  list(GET fields 8 description)
  if(NOT type IN_LIST OSTREL_VARIABLE_TYPES)
    message(FATAL_ERROR "Type must be one of ${OSTREL_VARIABLE_TYPES}: ${row}")
  endif()
  if(causality STREQUAL "output" AND dependencies STREQUAL "")
    message(FATAL_ERROR "Output ${name} needs its direct dependencies, or none: ${row}")
  endif()
  if(NOT causality STREQUAL "output" AND NOT dependencies STREQUAL "")
    message(FATAL_ERROR "Only an output has direct dependencies: ${row}")
  endif()
  if(storage STREQUAL "")
    message(FATAL_ERROR "Variable ${name} needs its storage: ${row}")
  endif()
  set(vr 0)
  foreach(other IN LISTS OSTREL_VARIABLES)
    if(other STREQUAL row)
      break()
    endif()
    if(other MATCHES "^[^|]*\\|${type}\\|")
      math(EXPR vr "${vr} + 1")
    endif()
  endforeach()
  foreach(field name type vr causality variability initial start dependencies storage description)
    set(OSTREL_VAR_${field} "${${field}}" PARENT_SCOPE)
  endforeach()
endfunction()

# Writes the header through which the code sees the interface, and the
# binding of every table entry to its storage.
function(ostrel_write_interface_header path binding_path)
  set(refs "")
  set(bindings "")
  set(outputs "")
  foreach(type IN LISTS OSTREL_VARIABLE_TYPES)
    set(count_${type} 0)
  endforeach()
  set(table_Real realVars)
  set(table_Integer intVars)
  set(table_Boolean boolVars)
  set(table_String stringVars)
  foreach(row IN LISTS OSTREL_VARIABLES)
    ostrel_parse_variable("${row}")
    set(reference "${OSTREL_VAR_name}Reference")
    math(EXPR count_${OSTREL_VAR_type} "${count_${OSTREL_VAR_type}} + 1")
    string(APPEND refs
      "// ${OSTREL_VAR_type}: ${OSTREL_VAR_description}\n"
      "constexpr fmi2ValueReference ${reference} = ${OSTREL_VAR_vr};\n")
    if(OSTREL_VAR_type STREQUAL "String")
      string(APPEND bindings
        "  instance.stringVars[${reference}] = ${OSTREL_VAR_storage};\n"
        "  instance.stringCapacities[${reference}] = sizeof ${OSTREL_VAR_storage};\n")
    else()
      string(APPEND bindings
        "  instance.${table_${OSTREL_VAR_type}}[${reference}] = &${OSTREL_VAR_storage};\n")
    endif()
    if(OSTREL_VAR_type STREQUAL "Real" AND OSTREL_VAR_causality STREQUAL "output")
      list(APPEND outputs "${reference}")
    endif()
  endforeach()
  list(LENGTH outputs OSTREL_REAL_OUTPUT_COUNT)
  list(JOIN outputs ", " OSTREL_REAL_OUTPUT_REFERENCES)
  set(OSTREL_REFERENCES "${refs}")
  set(OSTREL_BINDINGS "${bindings}")
  foreach(type IN LISTS OSTREL_VARIABLE_TYPES)
    set(OSTREL_${type}_COUNT ${count_${type}})
  endforeach()
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ostrel_interface.h.in" "${path}" @ONLY)
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ostrel_binding.h.in" "${binding_path}" @ONLY)
endfunction()
