# Fails unless DESCRIPTION is valid against the FMI 2.0 schema in SCHEMA_DIR
# (or its file SCHEMA_FILE there, for the build description), checked by
# XMLLINT.
if(NOT SCHEMA_FILE)
  set(SCHEMA_FILE fmi2ModelDescription.xsd)
endif()
set(schema "${SCHEMA_DIR}/${SCHEMA_FILE}")
if(NOT EXISTS "${schema}")
  message(FATAL_ERROR "FMI 2.0 schema not found: ${schema}\n"
    "The schema is expected in shared/fmi2/schema beside the repository.")
endif()
if(NOT XMLLINT)
  message(FATAL_ERROR "xmllint not found; install libxml2-utils")
endif()
execute_process(COMMAND "${XMLLINT}" --noout --schema "${schema}" "${DESCRIPTION}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${DESCRIPTION} is not valid against ${schema}:\n${out}${err}")
endif()
message(STATUS "${err}")
