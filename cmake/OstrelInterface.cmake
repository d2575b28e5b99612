# The unit's interface, stated once. The build generates from it the
# library's constants (ostrel_interface.h), the binding of value references
# to storage (ostrel_binding.h), modelDescription.xml and the documentation's
# variable table, and derives the GUID from it, so the GUID changes exactly
# when the interface does.

set(OSTREL_MODEL_NAME "Ostrel")
# The solver's fixed step, as a C++ double literal; every communication step
# must be a whole number of it. An edit here takes effect at the next build
# of a configured tree; a build may take another step without one, by
# cmake -DOSTREL_LOCAL_STEP_SIZE_OVERRIDE=2e-5.
set(OSTREL_LOCAL_STEP_SIZE "1e-5")
if(OSTREL_LOCAL_STEP_SIZE_OVERRIDE)
  set(OSTREL_LOCAL_STEP_SIZE "${OSTREL_LOCAL_STEP_SIZE_OVERRIDE}")
endif()
set(OSTREL_MODEL_DESCRIPTION "First-order linear system x' = -x + u, y = x, integrated by the master in Model Exchange, in co-simulation by explicit Euler with a fixed local step of ${OSTREL_LOCAL_STEP_SIZE}")

# The variables, in the order of the description. Fields, separated by '|':
# name | type | causality | variability | initial | start |
# direct dependencies | storage | description
# The type is Real, Integer, Boolean or String; value references run 0, 1, 2,
# ... per type in this order. A variable named der(<state>) is the
# derivative of the Real variable <state>, a continuous state of Model
# Exchange. An output or a derivative names, comma-separated, the inputs and
# states it depends on without delay, or "none"; the field is empty for
# every other variable. The storage names where the value lives: a state's
# is model.modelState and a derivative's model.modelStateDerivative, the
# model's state and derivative vectors, of which each takes the element of
# its place among the der() rows; for the rest, a name of
# the model's own, which the build declares for the model's equations (a
# double, an int32_t, a uint8_t 0 or 1, or a char array of
# OSTREL_STRING_CAPACITY bytes); model.<name> for what the model's own code
# declares and a saved state keeps with the model record (its state and the
# state's derivative); or instance.<field> for what the interface layer
# holds in the FmuInstance itself. The model's storage of either kind takes
# the start value, or zero, from fmi2Instantiate and fmi2Reset where a
# master may set the variable before initialization (an input, a parameter,
# an initial exact or approx), else at each initialization; what the build
# declares holds it from load too. A saved FMU state holds every other
# variable, in this order.
set(OSTREL_VARIABLES
  "u|Real|input|continuous||0||modelInput|Input u of the state equation x' = -x + u"
  "y|Real|output|continuous|calculated||x|modelOutput|Output y = x at the communication time"
  "time|Real|independent|continuous||||instance.time|Communication time of the instance"
  "x|Real|local|continuous|exact|0||model.modelState|The continuous state x, one local step ahead of y in co-simulation"
  "der(x)|Real|local|continuous|calculated||x,u|model.modelStateDerivative|The derivative x' = -x + u at x and u as they stand")

# The event indicators of Model Exchange, in the order of their vector, as
# name|description (no semicolons). The equations give each one's value
# (e.indicator(<name>Indicator, value)); a master locates an event where
# one changes its sign.
set(OSTREL_EVENT_INDICATORS)

# The room of a String variable's storage, its terminating NUL included: a
# longer text is stored cut short.
set(OSTREL_STRING_CAPACITY 256)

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
  "${OSTREL_MODEL_NAME}" "${OSTREL_LOCAL_STEP_SIZE}" ${OSTREL_VARIABLES} ${OSTREL_EVENT_INDICATORS})
# The room of a text belongs to the interface too, where there is a text.
foreach(_ostrel_row IN LISTS OSTREL_VARIABLES)
  if(_ostrel_row MATCHES "^[^|]*\\|String\\|")
    string(APPEND _ostrel_interface_text ";${OSTREL_STRING_CAPACITY}")
    break()
  endif()
endforeach()
string(UUID _ostrel_uuid
  NAMESPACE "6f737472-656c-4f4d-8955-6e6974000000"
  NAME "${_ostrel_interface_text}" TYPE SHA1)
string(TOLOWER "{${_ostrel_uuid}}" OSTREL_GUID)

set(OSTREL_VARIABLE_TYPES Real Integer Boolean String)

# How far explicit Euler with the local step strays at most from the exact
# response 1 - e^-t of x' = -x + 1: h / (2e) to first order, at t = 1,
# rounded up to one significant digit (2e-6 for a step of 1e-5). Integer
# arithmetic on the step's digits: h / (2e) is h * 18394 / 10^5.
function(ostrel_euler_error_bound out step)
  if(NOT step MATCHES "^([0-9]*)\\.?([0-9]*)[eE]?([-+]?[0-9]*)$")
    message(FATAL_ERROR "The local step is no decimal number: ${step}")
  endif()
  set(digits "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  string(LENGTH "${CMAKE_MATCH_2}" fraction)
  set(exponent "${CMAKE_MATCH_3}")
  if(exponent STREQUAL "")
    set(exponent 0)
  endif()
  string(REGEX REPLACE "^0+" "" digits "${digits}")
  math(EXPR product "${digits} * 18394")
  string(LENGTH "${product}" length)
  string(SUBSTRING "${product}" 0 1 leading)
  string(SUBSTRING "${product}" 1 -1 rest)
  if(rest MATCHES "[1-9]")
    math(EXPR leading "${leading} + 1")
  endif()
  math(EXPR exponent "${exponent} - ${fraction} - 5 + ${length} - 1")
  if(leading EQUAL 10)
    set(leading 1)
    math(EXPR exponent "${exponent} + 1")
  endif()
  set(${out} "${leading}e${exponent}" PARENT_SCOPE)
endfunction()
ostrel_euler_error_bound(OSTREL_EULER_ERROR_BOUND "${OSTREL_LOCAL_STEP_SIZE}")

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
  # The name also names the variable's value reference and its member of a
  # saved state in the code; der(x) is der_x there.
  set(stateOf "")
  if(name MATCHES "^der\\(([A-Za-z_][A-Za-z0-9_]*)\\)$")
    set(stateOf "${CMAKE_MATCH_1}")
    set(code "der_${CMAKE_MATCH_1}")
    if(NOT type STREQUAL "Real" OR dependencies STREQUAL "")
      message(FATAL_ERROR "Derivative ${name} is a Real with its dependencies: ${row}")
    endif()
  elseif(name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    set(code "${name}")
  else()
    message(FATAL_ERROR "Variable name must be a C++ identifier or der(<state>): ${row}")
  endif()
  if(NOT causality STREQUAL "output" AND stateOf STREQUAL "" AND NOT dependencies STREQUAL "")
    message(FATAL_ERROR "Only an output or a derivative has direct dependencies: ${row}")
  endif()
  if(NOT storage MATCHES "^(instance\\.|model\\.)?[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR
      "Variable ${name} needs its storage, a name, model.<name> or instance.<field>: ${row}")
  endif()
  # A state and a derivative are elements of the model's vectors: the
  # index of the state's der() row among the der() rows.
  set(stateIndex "")
  set(index 0)
  foreach(other IN LISTS OSTREL_VARIABLES)
    if(other MATCHES "^der\\(([A-Za-z_][A-Za-z0-9_]*)\\)\\|")
      if(CMAKE_MATCH_1 STREQUAL name OR CMAKE_MATCH_1 STREQUAL stateOf)
        set(stateIndex ${index})
      endif()
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  if(NOT stateIndex STREQUAL "")
    set(vector model.modelState)
    if(NOT stateOf STREQUAL "")
      set(vector model.modelStateDerivative)
    endif()
    if(NOT storage STREQUAL vector OR NOT type STREQUAL "Real")
      message(FATAL_ERROR "${name} is a Real stored in ${vector}: ${row}")
    endif()
    set(storage "${storage}[${stateIndex}]")
  endif()
  set(inRecord FALSE)
  if(storage MATCHES "^model\\.(.*)$")
    set(inRecord TRUE)
    set(storage "${CMAKE_MATCH_1}")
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
  foreach(field name code stateOf stateIndex inRecord type vr causality variability initial
      start dependencies storage description)
    set(OSTREL_VAR_${field} "${${field}}" PARENT_SCOPE)
  endforeach()
endfunction()

# How each type is stored, saved and read back: its C++ type, its bytes in
# a serialized state and the state writer's and reader's call for it.
set(OSTREL_Real_CXX double)
set(OSTREL_Real_BYTES 8)
set(OSTREL_Real_IO real)
set(OSTREL_Integer_CXX int32_t)
set(OSTREL_Integer_BYTES 4)
set(OSTREL_Integer_IO i32)
set(OSTREL_Boolean_CXX uint8_t)
set(OSTREL_Boolean_BYTES 1)
set(OSTREL_String_BYTES ${OSTREL_STRING_CAPACITY})
set(OSTREL_Boolean_IO byte)

# The start value of the current row as a C++ expression of its type.
function(ostrel_start_expression out)
  set(start "${OSTREL_VAR_start}")
  if(OSTREL_VAR_type STREQUAL "Boolean")
    if(start MATCHES "^(true|1)$")
      set(start 1)
    elseif(start MATCHES "^(false|0|)$")
      set(start 0)
    else()
      message(FATAL_ERROR "Boolean ${OSTREL_VAR_name} starts at true or false, not ${start}")
    endif()
  elseif(OSTREL_VAR_type STREQUAL "String")
    string(LENGTH "${start}" length)
    if(start MATCHES "[\"\\\\]" OR NOT length LESS OSTREL_STRING_CAPACITY)
      message(FATAL_ERROR "String ${OSTREL_VAR_name} needs a start of fewer than "
        "${OSTREL_STRING_CAPACITY} characters with no quote or backslash")
    endif()
    set(start "\"${start}\"")
  elseif(start STREQUAL "")
    set(start 0)
  endif()
  set(${out} "${start}" PARENT_SCOPE)
endfunction()

# The bytes of a serialized state: 101 of the header, the model record and
# the checksum, 16 of each state (its value and its derivative's work), and
# those of every variable and Real output.
function(ostrel_serialized_state_size out)
  set(size 101)
  foreach(row IN LISTS OSTREL_VARIABLES)
    ostrel_parse_variable("${row}")
    if(NOT OSTREL_VAR_stateOf STREQUAL "")
      math(EXPR size "${size} + 16")
    endif()
    if(OSTREL_VAR_inRecord)
      continue()
    endif()
    math(EXPR size "${size} + ${OSTREL_${OSTREL_VAR_type}_BYTES}")
    if(OSTREL_VAR_type STREQUAL "Real" AND OSTREL_VAR_causality STREQUAL "output")
      math(EXPR size "${size} + 8")
    endif()
  endforeach()
  set(${out} ${size} PARENT_SCOPE)
endfunction()

# Writes into dir what the code sees of the interface: the constants
# (ostrel_interface.h), the model's signals (ostrel_signals.h and .cpp), the
# binding of every table entry and of a saved state to the storage
# (ostrel_binding.h) and the variables' part of a serialized state
# (ostrel_state_layout.h).
function(ostrel_write_generated_code dir)
  set(refs "")
  set(state_indices "")
  set(bindings "")
  set(outputs "")
  set(holds "")
  set(hold_restores "")
  set(hold_bound "")
  set(declarations "")
  set(definitions "")
  set(starts "")
  set(master_starts "")
  set(members "")
  set(captures "")
  set(restores "")
  set(writes_model "")
  set(writes_instance "")
  set(reads_model "")
  set(reads_instance "")
  set(checks "")
  set(bytes_model 0)
  set(bytes_instance 0)
  set(real_inputs "")
  set(state_references "")
  set(derivative_references "")
  set(first_computed "")
  foreach(type IN LISTS OSTREL_VARIABLE_TYPES)
    set(count_${type} 0)
    set(fixed_${type} "")
  endforeach()
  set(table_Real realVars)
  set(table_Integer intVars)
  set(table_Boolean boolVars)
  set(table_String stringVars)
  foreach(row IN LISTS OSTREL_VARIABLES)
    ostrel_parse_variable("${row}")
    set(name "${OSTREL_VAR_code}")
    set(type "${OSTREL_VAR_type}")
    set(storage "${OSTREL_VAR_storage}")
    set(reference "${name}Reference")
    math(EXPR count_${type} "${count_${type}} + 1")
    string(APPEND refs
      "// ${type}: ${OSTREL_VAR_description}\n"
      "constexpr fmi2ValueReference ${reference} = ${OSTREL_VAR_vr};\n")
    if(NOT OSTREL_VAR_stateIndex STREQUAL "" AND OSTREL_VAR_stateOf STREQUAL "")
      string(APPEND state_indices "constexpr std::size_t ${name}Index = ${OSTREL_VAR_stateIndex};\n")
    endif()
    if(type STREQUAL "String")
      string(APPEND bindings
        "  instance.stringVars[${reference}] = ${storage};\n"
        "  instance.stringCapacities[${reference}] = sizeof ${storage};\n")
    else()
      string(APPEND bindings
        "  instance.${table_${type}}[${reference}] = &${storage};\n")
    endif()
    if(type STREQUAL "Real" AND OSTREL_VAR_causality STREQUAL "output")
      if(storage MATCHES "^instance\\.")
        message(FATAL_ERROR "Real output ${name} needs storage of the model's own: ${row}")
      endif()
      list(LENGTH outputs hold_index)
      list(APPEND outputs "${reference}")
      string(APPEND holds "  hold[${hold_index}] = ${storage};\n")
      string(APPEND hold_restores "  ${storage} = hold[${hold_index}];\n")
      string(APPEND hold_bound " && realVars[${reference}] == &${storage}")
    endif()
    if(OSTREL_VAR_causality STREQUAL "parameter" AND OSTREL_VAR_variability STREQUAL "fixed")
      list(APPEND fixed_${type} "${reference}")
    endif()
    if(type STREQUAL "Real" AND OSTREL_VAR_causality STREQUAL "input")
      list(APPEND real_inputs "${reference}")
    endif()
    if(NOT OSTREL_VAR_stateOf STREQUAL "")
      list(APPEND state_references "${OSTREL_VAR_stateOf}Reference")
      list(APPEND derivative_references "${reference}")
      if(first_computed STREQUAL "")
        set(first_computed "${reference}")
      endif()
    elseif(type STREQUAL "Real" AND NOT first_computed STREQUAL "")
      message(FATAL_ERROR "Real ${name} must come before the derivatives, the last Real rows: ${row}")
    endif()
    # What a master may set before initialization (inputs, parameters and
    # every variable whose start is exact or approximate) starts at
    # instantiation and reset, so that initialization begins from what it
    # set; the rest starts at each initialization.
    if(NOT storage MATCHES "^instance\\.")
      ostrel_start_expression(start)
      if(OSTREL_VAR_causality MATCHES "^(input|parameter)$" OR
          (OSTREL_VAR_initial MATCHES "^(exact|approx)$" AND
           NOT OSTREL_VAR_variability STREQUAL "constant"))
        set(start_list master_starts)
      else()
        set(start_list starts)
      endif()
    endif()
    if(OSTREL_VAR_inRecord)
      if(type STREQUAL "String")
        message(FATAL_ERROR "String ${name} needs storage of its own, not model.${storage}: ${row}")
      endif()
      string(APPEND ${start_list} "  ${storage} = ${start};\n")
      continue()
    endif()

    if(storage MATCHES "^instance\\.")
      set(holder instance)
      if(type STREQUAL "String")
        message(FATAL_ERROR "String ${name} needs storage of the model's own: ${row}")
      endif()
    else()
      set(holder model)
      if(type STREQUAL "String")
        string(APPEND declarations "// ${name}\nextern char ${storage}[stringVariableCapacity];\n")
        string(APPEND definitions "char ${storage}[stringVariableCapacity] = ${start};\n")
        string(APPEND ${start_list} "  std::memcpy(${storage}, ${start}, sizeof ${start});\n")
      else()
        string(APPEND declarations "// ${name}\nextern ${OSTREL_${type}_CXX} ${storage};\n")
        string(APPEND definitions "${OSTREL_${type}_CXX} ${storage} = ${start};\n")
        string(APPEND ${start_list} "  ${storage} = ${start};\n")
      endif()
    endif()

    # A saved state keeps texts NUL-padded, so that equal texts save equal
    # bytes whatever the storage held before.
    if(type STREQUAL "String")
      string(APPEND members "  char ${name}[stringVariableCapacity];\n")
      string(APPEND captures "  std::strncpy(v.${name}, ${storage}, sizeof v.${name});\n")
      string(APPEND restores "  std::memcpy(${storage}, v.${name}, sizeof v.${name});\n")
      set(write "  w.text(v.${name}, sizeof v.${name});\n")
      set(read "  r.text(v.${name}, sizeof v.${name});\n")
      string(APPEND checks
        "  if (!isPaddedText(v.${name}, sizeof v.${name})) return \"value of ${name}\";\n")
    else()
      string(APPEND members "  ${OSTREL_${type}_CXX} ${name};\n")
      string(APPEND captures "  v.${name} = ${storage};\n")
      string(APPEND restores "  ${storage} = v.${name};\n")
      set(write "  w.${OSTREL_${type}_IO}(v.${name});\n")
      set(read "  v.${name} = r.${OSTREL_${type}_IO}();\n")
      if(type STREQUAL "Boolean")
        string(APPEND checks "  if (v.${name} > 1) return \"value of ${name}\";\n")
      endif()
    endif()
    math(EXPR bytes_${holder} "${bytes_${holder}} + ${OSTREL_${type}_BYTES}")
    string(APPEND writes_${holder} "${write}")
    string(APPEND reads_${holder} "${read}")
  endforeach()
  list(LENGTH outputs OSTREL_REAL_OUTPUT_COUNT)
  list(JOIN outputs ", " OSTREL_REAL_OUTPUT_REFERENCES)
  list(LENGTH real_inputs OSTREL_REAL_INPUT_COUNT)
  list(JOIN real_inputs ", " OSTREL_REAL_INPUT_REFERENCES)
  list(LENGTH state_references OSTREL_STATE_COUNT)
  list(JOIN state_references ", " OSTREL_STATE_REFERENCES)
  list(JOIN derivative_references ", " OSTREL_DERIVATIVE_REFERENCES)
  set(OSTREL_FIRST_COMPUTED_REAL "${first_computed}")
  if(first_computed STREQUAL "")
    set(OSTREL_FIRST_COMPUTED_REAL "realVariableCount")
  endif()
  set(indicators "")
  set(OSTREL_EVENT_INDICATOR_COUNT 0)
  foreach(row IN LISTS OSTREL_EVENT_INDICATORS)
    if(NOT row MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\|(.*)$")
      message(FATAL_ERROR "An event indicator is name|description: ${row}")
    endif()
    string(APPEND indicators "// ${CMAKE_MATCH_2}\n"
      "constexpr std::size_t ${CMAKE_MATCH_1}Indicator = ${OSTREL_EVENT_INDICATOR_COUNT};\n")
    math(EXPR OSTREL_EVENT_INDICATOR_COUNT "${OSTREL_EVENT_INDICATOR_COUNT} + 1")
  endforeach()
  set(OSTREL_EVENT_INDICATOR_INDICES "${indicators}")
  set(OSTREL_REFERENCES "${refs}")
  set(OSTREL_STATE_INDICES "${state_indices}")
  set(OSTREL_BINDINGS "${bindings}")
  set(OSTREL_SIGNAL_DECLARATIONS "${declarations}")
  set(OSTREL_SIGNAL_DEFINITIONS "${definitions}")
  set(OSTREL_SIGNAL_STARTS "${starts}")
  set(OSTREL_OUTPUT_HOLDS "${holds}")
  set(OSTREL_OUTPUT_HOLD_RESTORES "${hold_restores}")
  set(OSTREL_OUTPUT_HOLD_BOUND "true${hold_bound}")
  set(OSTREL_MASTER_SIGNAL_STARTS "${master_starts}")
  set(OSTREL_STATE_MEMBERS "${members}")
  set(OSTREL_STATE_CAPTURES "${captures}")
  set(OSTREL_STATE_RESTORES "${restores}")
  set(OSTREL_STATE_WRITES_MODEL "${writes_model}")
  set(OSTREL_STATE_WRITES_INSTANCE "${writes_instance}")
  set(OSTREL_STATE_READS_MODEL "${reads_model}")
  set(OSTREL_STATE_READS_INSTANCE "${reads_instance}")
  set(OSTREL_STATE_CHECKS "${checks}")
  set(OSTREL_MODEL_VARIABLE_BYTES ${bytes_model})
  ostrel_serialized_state_size(OSTREL_SERIALIZED_STATE_SIZE)
  set(OSTREL_INSTANCE_VARIABLE_BYTES ${bytes_instance})
  foreach(type IN LISTS OSTREL_VARIABLE_TYPES)
    set(OSTREL_${type}_COUNT ${count_${type}})
    list(LENGTH fixed_${type} OSTREL_${type}_FIXED_COUNT)
    list(JOIN fixed_${type} ", " OSTREL_${type}_FIXED)
  endforeach()
  foreach(file ostrel_interface.h ostrel_binding.h ostrel_signals.h ostrel_signals.cpp
      ostrel_state_layout.h)
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${file}.in" "${dir}/${file}" @ONLY)
  endforeach()
endfunction()
