cmake_minimum_required(VERSION 3.25)
# Packs the files ENTRIES (separated by "|") of the unpacked unit FMU_DIR
# into the zip ARCHIVE with ZIP, in that order, from copies in STAGING that
# carry the time EPOCH
# (seconds since 1970) and fixed permissions. zip -X leaves out what differs
# between machines and builds (owners, access and change times), -D the
# folder entries.
string(REPLACE "|" ";" ENTRIES "${ENTRIES}")
file(REMOVE_RECURSE "${STAGING}")
foreach(entry IN LISTS ENTRIES)
  get_filename_component(folder "${STAGING}/${entry}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${FMU_DIR}/${entry}" "${STAGING}/${entry}")
  if(entry MATCHES "^binaries/")
    file(CHMOD "${STAGING}/${entry}" FILE_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${STAGING}/${entry}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  execute_process(COMMAND touch -d "@${EPOCH}" "${STAGING}/${entry}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Cannot set the time of ${STAGING}/${entry}")
  endif()
endforeach()
file(REMOVE "${ARCHIVE}")
# zip writes the entries' times in local time: UTC, whatever the machine's.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC "${ZIP}" -X -D -q "${ARCHIVE}" ${ENTRIES}
  WORKING_DIRECTORY "${STAGING}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zip failed to pack ${ARCHIVE}")
endif()
