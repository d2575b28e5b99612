cmake_minimum_required(VERSION 3.25)
# Copies the Windows program PROBE (executable_path_probe) into a folder with
# a non-ASCII name below WORK_DIR, runs it there under wine (RUNNER is
# wine_run.sh, with WINE and WINE_PREFIX) and fails unless the executable's
# path and the texts built on its folder come back as the UTF-8 bytes of that
# folder's name.

# Two-, three- and four-byte UTF-8; the last is a surrogate pair in UTF-16.
set(folder_name "Ünïcode-路径-𝄞")
# The same bytes written out, so that a change of this file's encoding fails
# here and not as a puzzling mismatch below.
set(folder_name_hex "c39c6ec3af636f64652de8b7afe5be842df09d849e")
string(HEX "${folder_name}" hex)
if(NOT hex STREQUAL folder_name_hex)
  message(FATAL_ERROR "This script is not read as UTF-8: the folder name is ${hex}")
endif()

set(dir "${WORK_DIR}/${folder_name}")
file(REMOVE_RECURSE "${dir}")
file(MAKE_DIRECTORY "${dir}")
file(COPY "${PROBE}" DESTINATION "${dir}")
get_filename_component(probe_name "${PROBE}" NAME)
# Wine names a file by the path it finds on disk: resolve any link in the
# build tree's path, as wine would.
file(REAL_PATH "${dir}" dir)

# Wine decodes Unix file names in the locale's character set; in the C locale
# it cannot even open a file below this folder.
set(ENV{LC_ALL} C.UTF-8)
execute_process(
  COMMAND /bin/sh "${RUNNER}" "${WINE}" "${WINE_PREFIX}" "${dir}/${probe_name}"
  INPUT_FILE /dev/null
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE rc
  TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${probe_name} failed under wine (${rc}):\n${output}${errors}")
endif()

# Wine shows the host's root as drive Z:.
string(REPLACE "/" "\\" win_dir "Z:${dir}")
string(CONCAT expected
  "${win_dir}\\${probe_name}\n"
  "${win_dir}\\_fmu\\inner\\binaries\\win64\\inner.dll\n"
  "file:///${win_dir}\\_fmu\\inner\\sub\\resources\n")
if(NOT output STREQUAL expected)
  string(HEX "${output}" output_hex)
  string(HEX "${expected}" expected_hex)
  message(FATAL_ERROR "The paths are not the folder's UTF-8 bytes.\n"
    "expected:\n${expected}(${expected_hex})\nbut got:\n${output}(${output_hex})")
endif()
message(STATUS "UTF-8 paths of ${win_dir}\\${probe_name} as expected")
