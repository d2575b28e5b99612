# Fails unless DESCRIPTION is valid against the FMI 2.0 schema in the schema
# folder (or its file SCHEMA_FILE there, for the build description), checked
# by XMLLINT. The folder is SCHEMA_DIR, or else the environment's
# OSTREL_FMI_SCHEMA_DIR. With SCHEMA_VERSION=3 it is the FMI 3.0 schema, from
# SCHEMA_DIR or OSTREL_FMI3_SCHEMA_DIR. The schema is the standard's, not ours
# to ship: without a folder the test says where to get it and ctest reports
# it skipped.
if(SCHEMA_VERSION STREQUAL "3")
  if(NOT SCHEMA_DIR)
    set(SCHEMA_DIR "$ENV{OSTREL_FMI3_SCHEMA_DIR}")
  endif()
  if(NOT SCHEMA_DIR)
    message("Skipped: no FMI schema folder. It is the schema/ folder of the FMI 3.0 release "
      "of the standard (github.com/modelica/fmi-standard); pass it with "
      "cmake -DOSTREL_FMI3_SCHEMA_DIR=DIR or the environment variable OSTREL_FMI3_SCHEMA_DIR.")
    return()
  endif()
  if(NOT SCHEMA_FILE)
    set(SCHEMA_FILE fmi3ModelDescription.xsd)
  endif()
endif()
if(NOT SCHEMA_DIR)
  set(SCHEMA_DIR "$ENV{OSTREL_FMI_SCHEMA_DIR}")
endif()
if(NOT SCHEMA_DIR)
  message("Skipped: no FMI schema folder. It is the schema/ folder of the FMI 2.0.4 release "
    "of the standard (github.com/modelica/fmi-standard), with fmi3-build/ holding "
    "fmi3BuildDescription.xsd and fmi3Annotation.xsd of the FMI 3.0 release; pass it with "
    "cmake -DOSTREL_FMI_SCHEMA_DIR=DIR or the environment variable OSTREL_FMI_SCHEMA_DIR.")
  return()
endif()
if(NOT SCHEMA_FILE)
  set(SCHEMA_FILE fmi2ModelDescription.xsd)
endif()
set(schema "${SCHEMA_DIR}/${SCHEMA_FILE}")
if(NOT EXISTS "${schema}")
  message(FATAL_ERROR "FMI schema not found: ${schema}")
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
