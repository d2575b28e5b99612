# The unit as an FMI 3.0 unit: its constants and its modelDescription.xml,
# generated from the same rows of OstrelInterface.cmake as the FMI 2.0 ones.
# FMI 3.0 numbers value references across all types, so a variable's is
# its row's place in OSTREL_VARIABLES.

set(OSTREL_FMI3_Real_TYPE Float64)
set(OSTREL_FMI3_Integer_TYPE Int32)
set(OSTREL_FMI3_Boolean_TYPE Boolean)
set(OSTREL_FMI3_String_TYPE String)
set(OSTREL_FMI3_Real_CODE float64)
set(OSTREL_FMI3_Integer_CODE int32)
set(OSTREL_FMI3_Boolean_CODE boolean)
set(OSTREL_FMI3_String_CODE string)

# The FMI 3.0 value reference of the variable called name.
function(ostrel_fmi3_reference out name)
  set(index 0)
  foreach(row IN LISTS OSTREL_VARIABLES)
    ostrel_parse_variable("${row}")
    if(OSTREL_VAR_name STREQUAL name)
      set(${out} ${index} PARENT_SCOPE)
      return()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  message(FATAL_ERROR "No variable called ${name}")
endfunction()

# The current row's direct dependencies as FMI 3.0 value references,
# space-separated; empty for none.
function(ostrel_fmi3_dependencies out)
  set(references "")
  if(NOT OSTREL_VAR_dependencies MATCHES "^(none|)$")
    string(REPLACE "," ";" names "${OSTREL_VAR_dependencies}")
    foreach(name IN LISTS names)
      ostrel_fmi3_reference(known "${name}")
      list(APPEND references ${known})
    endforeach()
  endif()
  list(JOIN references " " references)
  set(${out} "${references}" PARENT_SCOPE)
endfunction()

# Writes ostrel_fmi3_interface.h into dir: per FMI 3.0 value reference the
# type, the reference of the one core, when a master may set it, and its
# direct dependencies.
function(ostrel_write_fmi3_generated_code dir)
  set(rows "")
  set(dependencies "")
  set(first 0)
  foreach(row IN LISTS OSTREL_VARIABLES)
    ostrel_parse_variable("${row}")
    set(settable 0)
    if(OSTREL_VAR_causality STREQUAL "input")
      if(OSTREL_VAR_variability STREQUAL "continuous")
        set(settable "settableBeforeRun | settableInEvents | settableInContinuousTime")
      else()
        set(settable "settableBeforeRun | settableInEvents")
      endif()
    elseif(OSTREL_VAR_causality STREQUAL "parameter" AND OSTREL_VAR_variability STREQUAL "tunable")
      set(settable "settableBeforeRun | settableInEvents")
    elseif(OSTREL_VAR_causality STREQUAL "parameter" OR
        (OSTREL_VAR_initial MATCHES "^(exact|approx)$" AND
         NOT OSTREL_VAR_variability STREQUAL "constant" AND
         NOT OSTREL_VAR_causality STREQUAL "independent"))
      set(settable "settableBeforeRun")
    endif()
    set(known false)
    set(count 0)
    if(OSTREL_VAR_causality STREQUAL "output" OR NOT OSTREL_VAR_stateOf STREQUAL "")
      set(known true)
      ostrel_fmi3_dependencies(references)
      if(NOT references STREQUAL "")
        string(REPLACE " " ";" references "${references}")
        list(LENGTH references count)
        foreach(reference IN LISTS references)
          string(APPEND dependencies "${reference}, ")
        endforeach()
      endif()
    endif()
    string(APPEND rows
      "    // ${OSTREL_VAR_name}\n"
      "    {Fmi3Type::${OSTREL_FMI3_${OSTREL_VAR_type}_CODE}, ${OSTREL_VAR_vr}, ${settable}, "
      "${known}, ${first}, ${count}},\n")
    math(EXPR first "${first} + ${count}")
  endforeach()
  list(LENGTH OSTREL_VARIABLES OSTREL_FMI3_VARIABLE_COUNT)
  set(OSTREL_FMI3_VARIABLE_ROWS "${rows}")
  set(OSTREL_FMI3_DEPENDENCY_COUNT ${first})
  set(OSTREL_FMI3_DEPENDENCIES "${dependencies}")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ostrel_fmi3_interface.h.in"
    "${dir}/ostrel_fmi3_interface.h" @ONLY)
endfunction()

function(ostrel_write_fmi3_model_description path)
  _ostrel_markup_values()
  set(variables "")
  set(outputs "")
  set(derivatives "")
  set(initialUnknowns "")
  set(vr 0)
  foreach(row IN LISTS OSTREL_VARIABLES)
    ostrel_parse_variable("${row}")
    ostrel_escape_markup(description "${OSTREL_VAR_description}")
    ostrel_escape_markup(name "${OSTREL_VAR_name}")
    set(attributes "name=\"${name}\" valueReference=\"${vr}\"")
    string(APPEND attributes " description=\"${description}\"")
    string(APPEND attributes " causality=\"${OSTREL_VAR_causality}\"")
    string(APPEND attributes " variability=\"${OSTREL_VAR_variability}\"")
    if(NOT OSTREL_VAR_initial STREQUAL "")
      string(APPEND attributes " initial=\"${OSTREL_VAR_initial}\"")
    endif()
    if(NOT OSTREL_VAR_stateOf STREQUAL "")
      ostrel_fmi3_reference(state "${OSTREL_VAR_stateOf}")
      string(APPEND attributes " derivative=\"${state}\"")
    endif()
    set(type "${OSTREL_FMI3_${OSTREL_VAR_type}_TYPE}")
    ostrel_escape_markup(start "${OSTREL_VAR_start}")
    if(OSTREL_VAR_type STREQUAL "String")
      string(APPEND variables "    <${type} ${attributes}>\n"
        "      <Start value=\"${start}\"/>\n    </${type}>\n")
    else()
      if(NOT start STREQUAL "")
        string(APPEND attributes " start=\"${start}\"")
      endif()
      string(APPEND variables "    <${type} ${attributes}/>\n")
    endif()

    ostrel_fmi3_dependencies(known)
    set(unknown "    <@KIND@ valueReference=\"${vr}\" dependencies=\"${known}\"/>\n")
    if(OSTREL_VAR_causality STREQUAL "output")
      string(REPLACE "@KIND@" "Output" line "${unknown}")
      string(APPEND outputs "${line}")
    endif()
    if(NOT OSTREL_VAR_stateOf STREQUAL "")
      string(REPLACE "@KIND@" "ContinuousStateDerivative" line "${unknown}")
      string(APPEND derivatives "${line}")
    endif()
    if((OSTREL_VAR_causality STREQUAL "output" OR NOT OSTREL_VAR_stateOf STREQUAL "") AND
        OSTREL_VAR_initial MATCHES "^(approx|calculated)$")
      string(APPEND initialUnknowns "    <InitialUnknown valueReference=\"${vr}\"/>\n")
    endif()
    math(EXPR vr "${vr} + 1")
  endforeach()
  # FMI 3.0 gives each event indicator a Float64 variable of its own: they
  # follow the rows, named indicator(<name>).
  set(indicators "")
  foreach(row IN LISTS OSTREL_EVENT_INDICATORS)
    string(FIND "${row}" "|" bar)
    string(SUBSTRING "${row}" 0 ${bar} name)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${row}" ${bar} -1 text)
    ostrel_escape_markup(text "${text}")
    string(APPEND variables "    <Float64 name=\"indicator(${name})\" valueReference=\"${vr}\" "
      "description=\"${text}\" causality=\"local\" variability=\"continuous\"/>\n")
    string(APPEND indicators "    <EventIndicator valueReference=\"${vr}\"/>\n")
    math(EXPR vr "${vr} + 1")
  endforeach()
  ostrel_xml_log_categories(OSTREL_XML_LOG_CATEGORIES)
  set(OSTREL_XML_VARIABLES "${variables}")
  set(OSTREL_XML_STRUCTURE "${outputs}${derivatives}${initialUnknowns}${indicators}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/fmi3_modelDescription.xml.in" "${path}" @ONLY)
endfunction()

function(ostrel_write_fmi3_documentation path)
  _ostrel_markup_values()
  set(rows "")
  set(vr 0)
  foreach(row IN LISTS OSTREL_VARIABLES)
    ostrel_parse_variable("${row}")
    ostrel_escape_markup(description "${OSTREL_VAR_description}")
    ostrel_escape_markup(name "${OSTREL_VAR_name}")
    set(start "${OSTREL_VAR_start}")
    if(start STREQUAL "")
      set(start "&#8212;")
    endif()
    string(APPEND rows
      "<tr><td><code>${name}</code></td><td>${OSTREL_FMI3_${OSTREL_VAR_type}_TYPE}</td>"
      "<td>${vr}</td>"
      "<td>${OSTREL_VAR_causality}</td><td>${OSTREL_VAR_variability}</td>"
      "<td>${start}</td><td>${description}</td></tr>\n")
    math(EXPR vr "${vr} + 1")
  endforeach()
  set(OSTREL_HTML_VARIABLES "${rows}")
  set(platforms "")
  foreach(folder IN LISTS OSTREL_FMI3_FMU_PLATFORMS)
    if(folder STREQUAL "x86_64-windows")
      set(suffix ".dll")
    else()
      set(suffix ".so")
    endif()
    list(APPEND platforms "<code>binaries/${folder}/${OSTREL_MODEL_IDENTIFIER}${suffix}</code>")
  endforeach()
  list(JOIN platforms ", " OSTREL_HTML_PLATFORMS)
  set(OSTREL_HTML_SOURCES "")
  if(OSTREL_FMI3_FMU_SOURCE_FILES)
    list(JOIN OSTREL_FMI3_FMU_SOURCE_FILES " " files)
    string(CONCAT OSTREL_HTML_SOURCES
      "<h2>Building from the sources</h2>\n"
      "<p>The folder <code>sources</code> holds the unit's own code, in C++17; "
      "<code>sources/buildDescription.xml</code> names the files to compile, with "
      "<code>sources</code> alone on the include path. From inside it, on Linux:</p>\n"
      "<pre>c++ -std=c++17 -O2 -ffp-contract=off -fvisibility=hidden -shared -fPIC -I. -o "
      "${OSTREL_MODEL_IDENTIFIER}.so ${files}</pre>\n"
      "<p>Compile with floating-point contraction off and without fast-math: the "
      "unit's results are those of one IEEE double operation at a time.</p>\n")
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/cmake/fmi3_index.html.in" "${path}" @ONLY)
endfunction()

# Copies the FMI 3.0 library that the cross build of ostrel_add_platform_library
# made for folder (its FMI 2.0 folder) into fmu_dir under fmi3_folder.
# Appends the entry and the target to OSTREL_FMI3_PLATFORM_ENTRIES and
# OSTREL_FMI3_PLATFORM_TARGETS.
function(ostrel_add_fmi3_platform_library folder fmi3_folder suffix fmu_dir)
  string(MAKE_C_IDENTIFIER "${folder}" name)
  set(entry "binaries/${fmi3_folder}/${OSTREL_MODEL_IDENTIFIER}${suffix}")
  set(built "${PROJECT_BINARY_DIR}/platforms/${folder}/fmi3/fmu/${entry}")
  add_custom_command(OUTPUT "${fmu_dir}/${entry}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${built}" "${fmu_dir}/${entry}"
    DEPENDS ostrel_unit_${name} "${built}"
    VERBATIM)
  add_custom_target(ostrel_unit3_${name}_packed DEPENDS "${fmu_dir}/${entry}")
  set(OSTREL_FMI3_PLATFORM_ENTRIES ${OSTREL_FMI3_PLATFORM_ENTRIES} "${entry}" PARENT_SCOPE)
  set(OSTREL_FMI3_PLATFORM_TARGETS ${OSTREL_FMI3_PLATFORM_TARGETS} ostrel_unit3_${name}_packed
    PARENT_SCOPE)
endfunction()
