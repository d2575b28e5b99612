# The unit as importers receive it: modelDescription.xml and the
# documentation page, written from the interface of OstrelInterface.cmake,
# and the .fmu archive packed from the unpacked folder.

# Text made safe for an XML or HTML attribute value or element content.
function(ostrel_escape_markup out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The markup values both templates use.
macro(_ostrel_markup_values)
  ostrel_escape_markup(OSTREL_XML_MODEL_NAME "${OSTREL_MODEL_NAME}")
  ostrel_escape_markup(OSTREL_XML_MODEL_DESCRIPTION "${OSTREL_MODEL_DESCRIPTION}")
  ostrel_escape_markup(OSTREL_XML_GENERATION_TOOL "${PROJECT_NAME} ${PROJECT_VERSION}")
endmacro()

# The 1-based index of the variable called name in the variables table, the
# number by which ModelStructure refers to it.
function(ostrel_variable_index out name)
  set(index 0)
  foreach(row IN LISTS OSTREL_VARIABLES)
    math(EXPR index "${index} + 1")
    ostrel_parse_variable("${row}")
    if(OSTREL_VAR_name STREQUAL name)
      set(${out} ${index} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "No variable called ${name}")
endfunction()

function(ostrel_write_model_description path)
  _ostrel_markup_values()
  set(variables "")
  set(outputs "")
  set(initialUnknowns "")
  set(index 0)
  foreach(row IN LISTS OSTREL_VARIABLES)
    math(EXPR index "${index} + 1")
    ostrel_parse_variable("${row}")
    ostrel_escape_markup(description "${OSTREL_VAR_description}")
    set(attributes "name=\"${OSTREL_VAR_name}\" valueReference=\"${OSTREL_VAR_vr}\"")
    string(APPEND attributes " description=\"${description}\"")
    string(APPEND attributes " causality=\"${OSTREL_VAR_causality}\"")
    string(APPEND attributes " variability=\"${OSTREL_VAR_variability}\"")
    if(NOT OSTREL_VAR_initial STREQUAL "")
      string(APPEND attributes " initial=\"${OSTREL_VAR_initial}\"")
    endif()
    set(element "<${OSTREL_VAR_type}/>")
    if(NOT OSTREL_VAR_start STREQUAL "")
      ostrel_escape_markup(start "${OSTREL_VAR_start}")
      set(element "<${OSTREL_VAR_type} start=\"${start}\"/>")
    endif()
    string(APPEND variables
      "    <!-- ${index} -->\n"
      "    <ScalarVariable ${attributes}>\n"
      "      ${element}\n"
      "    </ScalarVariable>\n")

    if(OSTREL_VAR_causality STREQUAL "output")
      set(dependencies "")
      if(NOT OSTREL_VAR_dependencies STREQUAL "none")
        string(REPLACE "," ";" names "${OSTREL_VAR_dependencies}")
        foreach(name IN LISTS names)
          ostrel_variable_index(known "${name}")
          list(APPEND dependencies ${known})
        endforeach()
        list(JOIN dependencies " " dependencies)
      endif()
      string(APPEND outputs
        "      <Unknown index=\"${index}\" dependencies=\"${dependencies}\"/>\n")
      if(OSTREL_VAR_initial MATCHES "^(approx|calculated)$")
        string(APPEND initialUnknowns "      <Unknown index=\"${index}\"/>\n")
      endif()
    endif()
  endforeach()
  set(categories "")
  foreach(row IN LISTS OSTREL_LOG_CATEGORIES)
    string(FIND "${row}" "|" bar)
    string(SUBSTRING "${row}" 0 ${bar} name)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${row}" ${bar} -1 text)
    ostrel_escape_markup(name "${name}")
    ostrel_escape_markup(text "${text}")
    string(APPEND categories "    <Category name=\"${name}\" description=\"${text}\"/>\n")
  endforeach()
  set(OSTREL_XML_LOG_CATEGORIES "${categories}")
  set(OSTREL_XML_VARIABLES "${variables}")
  set(OSTREL_XML_OUTPUTS "${outputs}")
  set(OSTREL_XML_INITIAL_UNKNOWNS "${initialUnknowns}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/modelDescription.xml.in" "${path}" @ONLY)
endfunction()

function(ostrel_write_documentation path)
  _ostrel_markup_values()
  set(rows "")
  foreach(row IN LISTS OSTREL_VARIABLES)
    ostrel_parse_variable("${row}")
    ostrel_escape_markup(description "${OSTREL_VAR_description}")
    set(start "${OSTREL_VAR_start}")
    if(start STREQUAL "")
      set(start "&#8212;")
    endif()
    string(APPEND rows
      "<tr><td><code>${OSTREL_VAR_name}</code></td><td>${OSTREL_VAR_type}</td>"
      "<td>${OSTREL_VAR_vr}</td>"
      "<td>${OSTREL_VAR_causality}</td><td>${OSTREL_VAR_variability}</td>"
      "<td>${start}</td><td>${description}</td></tr>\n")
  endforeach()
  set(OSTREL_HTML_VARIABLES "${rows}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/index.html.in" "${path}" @ONLY)
endfunction()

# Packs the unpacked unit in fmu_dir into archive, a zip, each time the
# library or a packed file changes. The target is named target.
function(ostrel_add_fmu_archive target archive fmu_dir library_target)
  set(packed modelDescription.xml documentation/index.html)
  set(depends ${library_target} $<TARGET_FILE:${library_target}>)
  foreach(file IN LISTS packed)
    list(APPEND depends "${fmu_dir}/${file}")
  endforeach()
  # Entries are named relative to fmu_dir, so they sit at the archive's root.
  add_custom_command(OUTPUT "${archive}"
    COMMAND "${CMAKE_COMMAND}" -E rm -f "${archive}"
    COMMAND "${CMAKE_COMMAND}" -E tar cf "${archive}" --format=zip
      modelDescription.xml documentation binaries
    WORKING_DIRECTORY "${fmu_dir}"
    DEPENDS ${depends}
    COMMENT "Packing ${archive}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${archive}")
endfunction()
