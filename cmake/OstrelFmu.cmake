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

# The <Category> elements of the log categories' rows, the same in the
# descriptions of both versions.
function(ostrel_xml_log_categories out)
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
  set(${out} "${categories}" PARENT_SCOPE)
endfunction()

# The time the unit is stamped with, for generationDateAndTime and the
# archive's entries: SOURCE_DATE_EPOCH when set, otherwise the time of the
# commit built, so that two builds of one commit give the same archive.
function(ostrel_source_epoch out)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${out} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()
  find_program(OSTREL_GIT git)
  if(OSTREL_GIT)
    execute_process(COMMAND "${OSTREL_GIT}" log -1 --format=%ct
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE epoch RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0 AND epoch MATCHES "^[0-9]+$")
      # A new commit or checkout moves HEAD's log: configure again, so that
      # the stamp follows.
      execute_process(COMMAND "${OSTREL_GIT}" rev-parse --absolute-git-dir
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      foreach(moved "${git_dir}/logs/HEAD" "${git_dir}/HEAD")
        if(git_dir AND EXISTS "${moved}")
          set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${moved}")
        endif()
      endforeach()
      set(${out} "${epoch}" PARENT_SCOPE)
      return()
    endif()
  endif()
  message(WARNING "Neither SOURCE_DATE_EPOCH nor a git commit: the unit is stamped with the "
    "time of now, so this archive differs from every other build's")
  string(TIMESTAMP epoch "%s" UTC)
  set(${out} "${epoch}" PARENT_SCOPE)
endfunction()

# OSTREL_SOURCE_EPOCH, and OSTREL_GENERATION_TIME, that time as an
# xs:dateTime; string(TIMESTAMP) reads it from the environment.
ostrel_source_epoch(OSTREL_SOURCE_EPOCH)
set(_ostrel_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${OSTREL_SOURCE_EPOCH}")
string(TIMESTAMP OSTREL_GENERATION_TIME "%Y-%m-%dT%H:%M:%SZ" UTC)
if(_ostrel_saved_epoch STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
else()
  set(ENV{SOURCE_DATE_EPOCH} "${_ostrel_saved_epoch}")
endif()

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
  set(derivatives "")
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
    set(typeAttributes "")
    if(NOT OSTREL_VAR_stateOf STREQUAL "")
      ostrel_variable_index(state "${OSTREL_VAR_stateOf}")
      set(typeAttributes " derivative=\"${state}\"")
    endif()
    if(NOT OSTREL_VAR_start STREQUAL "")
      ostrel_escape_markup(start "${OSTREL_VAR_start}")
      string(APPEND typeAttributes " start=\"${start}\"")
    endif()
    set(element "<${OSTREL_VAR_type}${typeAttributes}/>")
    string(APPEND variables
      "    <!-- ${index} -->\n"
      "    <ScalarVariable ${attributes}>\n"
      "      ${element}\n"
      "    </ScalarVariable>\n")

    set(dependencies "")
    if(NOT OSTREL_VAR_dependencies MATCHES "^(none|)$")
      string(REPLACE "," ";" names "${OSTREL_VAR_dependencies}")
      foreach(name IN LISTS names)
        ostrel_variable_index(known "${name}")
        list(APPEND dependencies ${known})
      endforeach()
      list(JOIN dependencies " " dependencies)
    endif()
    set(unknown "      <Unknown index=\"${index}\" dependencies=\"${dependencies}\"/>\n")
    if(OSTREL_VAR_causality STREQUAL "output")
      string(APPEND outputs "${unknown}")
    endif()
    if(NOT OSTREL_VAR_stateOf STREQUAL "")
      string(APPEND derivatives "${unknown}")
    endif()
    if((OSTREL_VAR_causality STREQUAL "output" OR NOT OSTREL_VAR_stateOf STREQUAL "") AND
        OSTREL_VAR_initial MATCHES "^(approx|calculated)$")
      string(APPEND initialUnknowns "      <Unknown index=\"${index}\"/>\n")
    endif()
  endforeach()
  ostrel_xml_log_categories(OSTREL_XML_LOG_CATEGORIES)
  list(LENGTH OSTREL_EVENT_INDICATORS OSTREL_EVENT_INDICATOR_COUNT)
  set(OSTREL_XML_VARIABLES "${variables}")
  set(OSTREL_XML_OUTPUTS "${outputs}")
  set(OSTREL_XML_DERIVATIVES "")
  if(NOT derivatives STREQUAL "")
    set(OSTREL_XML_DERIVATIVES "    <Derivatives>\n${derivatives}    </Derivatives>\n")
  endif()
  set(OSTREL_XML_INITIAL_UNKNOWNS "${initialUnknowns}")
  # A unit that carries its sources names the files to compile.
  if(OSTREL_FMU_SOURCE_FILES)
    set(files "")
    foreach(name IN LISTS OSTREL_FMU_SOURCE_FILES)
      string(APPEND files "      <File name=\"${name}\"/>\n")
    endforeach()
    set(OSTREL_XML_MODEL_EXCHANGE_END
      ">\n    <SourceFiles>\n${files}    </SourceFiles>\n  </ModelExchange>")
    set(OSTREL_XML_COSIMULATION_END
      ">\n    <SourceFiles>\n${files}    </SourceFiles>\n  </CoSimulation>")
  else()
    set(OSTREL_XML_MODEL_EXCHANGE_END "/>")
    set(OSTREL_XML_COSIMULATION_END "/>")
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/cmake/modelDescription.xml.in" "${path}" @ONLY)
endfunction()

function(ostrel_write_documentation path)
  _ostrel_markup_values()
  ostrel_serialized_state_size(OSTREL_SERIALIZED_STATE_SIZE)
  set(rows "")
  foreach(row IN LISTS OSTREL_VARIABLES)
    ostrel_parse_variable("${row}")
    ostrel_escape_markup(description "${OSTREL_VAR_description}")
    ostrel_escape_markup(name "${OSTREL_VAR_name}")
    set(start "${OSTREL_VAR_start}")
    if(start STREQUAL "")
      set(start "&#8212;")
    endif()
    string(APPEND rows
      "<tr><td><code>${name}</code></td><td>${OSTREL_VAR_type}</td>"
      "<td>${OSTREL_VAR_vr}</td>"
      "<td>${OSTREL_VAR_causality}</td><td>${OSTREL_VAR_variability}</td>"
      "<td>${start}</td><td>${description}</td></tr>\n")
  endforeach()
  set(OSTREL_HTML_VARIABLES "${rows}")

  # What the archive carries: OSTREL_FMU_PLATFORMS, the platform folders, and
  # OSTREL_FMU_SOURCE_FILES when it carries its sources.
  set(platforms "")
  set(linux "")
  foreach(folder IN LISTS OSTREL_FMU_PLATFORMS)
    if(folder STREQUAL "win64")
      set(what "64-bit Windows" ".dll")
    else()
      set(linux yes)
      if(folder STREQUAL "aarch64-linux")
        set(what "64-bit ARM Linux" ".so")
      else()
        set(what "64-bit x86 Linux" ".so")
      endif()
    endif()
    list(GET what 0 system)
    list(GET what 1 suffix)
    list(APPEND platforms
      "${system} (<code>binaries/${folder}/${OSTREL_MODEL_IDENTIFIER}${suffix}</code>)")
  endforeach()
  list(POP_BACK platforms last)
  list(JOIN platforms ", " OSTREL_HTML_PLATFORMS)
  if(platforms)
    string(APPEND OSTREL_HTML_PLATFORMS " and ")
  endif()
  string(APPEND OSTREL_HTML_PLATFORMS "${last}")
  set(baseline "")
  if(linux)
    string(APPEND baseline "The Linux libraries need nothing but <code>libc.so.6</code> and no "
      "symbol version newer than <code>GLIBC_${OSTREL_GLIBC_BASELINE}</code>: they load on "
      "any Linux with glibc ${OSTREL_GLIBC_BASELINE} or newer. ")
  endif()
  if("win64" IN_LIST OSTREL_FMU_PLATFORMS)
    string(APPEND baseline "The Windows library imports only Windows' own DLLs: the "
      "C++ runtime is inside it.")
  endif()
  set(OSTREL_HTML_BASELINE "${baseline}")

  set(OSTREL_HTML_SOURCES "")
  if(OSTREL_FMU_SOURCE_FILES)
    list(JOIN OSTREL_FMU_SOURCE_FILES " " files)
    set(flags "-std=c++17 -O2 -ffp-contract=off")
    string(CONCAT OSTREL_HTML_SOURCES
      "<h2>Building from the sources</h2>\n"
      "<p>The folder <code>sources</code> holds the unit's own code, in C++17, with no "
      "generated file outside it and nothing beyond the C and C++ standard libraries "
      "(and, on Windows, the system's own API). "
      "<code>sources/buildDescription.xml</code> and the description's "
      "<code>SourceFiles</code> name the files to compile; every header is found with "
      "<code>sources</code> alone on the include path, and no macro needs defining. "
      "From inside <code>sources</code>, on Linux:</p>\n"
      "<pre>c++ ${flags} -shared -fPIC -I. -o ${OSTREL_MODEL_IDENTIFIER}.so ${files}</pre>\n"
      "<p>and for Windows with MinGW-w64 (<code>-static</code> puts the C++ runtime "
      "inside the DLL):</p>\n"
      "<pre>x86_64-w64-mingw32-g++-posix ${flags} -shared -static -I. -o "
      "${OSTREL_MODEL_IDENTIFIER}.dll ${files}</pre>\n"
      "<p>Compile with floating-point contraction off (<code>-ffp-contract=off</code> for "
      "GCC and Clang) and without fast-math: the unit's results are those of one IEEE "
      "double operation at a time, and a fused multiply-add changes them. GCC contracts "
      "by default wherever the processor has one, as on aarch64. With "
      "<code>-fvisibility=hidden</code> added, the library exports the 44 FMI functions "
      "and nothing else, as the built binaries do.</p>\n")
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/cmake/index.html.in" "${path}" @ONLY)
endfunction()

# Writes page, at build time, from configured_page (the page that
# ostrel_write_documentation wrote) with the unit's step response drawn in:
# host_target, a built ostrel-host, runs the unpacked unit in fmu_dir with
# u = 1, and gnuplot draws y beside 1 - e^(-t) as an SVG that is inlined.
function(ostrel_add_step_response_page target page configured_page host_target fmu_dir)
  find_program(OSTREL_GNUPLOT gnuplot REQUIRED)
  set(work "${PROJECT_BINARY_DIR}/step-response")
  add_custom_command(OUTPUT "${page}"
    COMMAND "${CMAKE_COMMAND}"
      "-DHOST=$<TARGET_FILE:${host_target}>"
      "-DFMU_DIR=${fmu_dir}"
      "-DGNUPLOT=${OSTREL_GNUPLOT}"
      "-DPLOT=${PROJECT_SOURCE_DIR}/cmake/step_response.gp"
      "-DWORK_DIR=${work}"
      "-DPAGE_IN=${configured_page}"
      "-DPAGE=${page}"
      -P "${PROJECT_SOURCE_DIR}/cmake/step_response_page.cmake"
    DEPENDS ${host_target} ${ARGN} "${configured_page}" "${fmu_dir}/modelDescription.xml"
      "${PROJECT_SOURCE_DIR}/cmake/step_response.gp"
      "${PROJECT_SOURCE_DIR}/cmake/step_response_page.cmake"
    COMMENT "Drawing the step response into ${page}"
    VERBATIM)
  add_custom_target(${target} DEPENDS "${page}")
endfunction()

# Packs the unpacked unit in fmu_dir into archive, a zip, each time a packed
# file changes. The target is named target; FILES are the entries, relative
# to fmu_dir, and DEPENDS the targets that make them. The entries are packed
# in one fixed order, the description first, all with the time
# OSTREL_SOURCE_EPOCH, so that one commit gives one archive.
function(ostrel_add_fmu_archive target archive fmu_dir)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "FILES;DEPENDS")
  find_program(OSTREL_ZIP zip REQUIRED)
  set(entries ${arg_FILES})
  list(REMOVE_ITEM entries modelDescription.xml)
  list(SORT entries)
  list(PREPEND entries modelDescription.xml)
  set(depends ${arg_DEPENDS} "${PROJECT_SOURCE_DIR}/cmake/pack_fmu.cmake")
  foreach(file IN LISTS entries)
    list(APPEND depends "${fmu_dir}/${file}")
  endforeach()
  list(JOIN entries "|" listed)
  add_custom_command(OUTPUT "${archive}"
    COMMAND "${CMAKE_COMMAND}"
      "-DARCHIVE=${archive}" "-DFMU_DIR=${fmu_dir}" "-DSTAGING=${archive}.staging"
      "-DEPOCH=${OSTREL_SOURCE_EPOCH}" "-DZIP=${OSTREL_ZIP}" "-DENTRIES=${listed}"
      -P "${PROJECT_SOURCE_DIR}/cmake/pack_fmu.cmake"
    DEPENDS ${depends}
    COMMENT "Packing ${archive}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${archive}")
endfunction()
