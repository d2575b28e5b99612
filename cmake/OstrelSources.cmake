# The unit's own code as an importer receives it in sources/: the sources of
# the unit's libraries, every header under include/ and src/, and the
# code generated from the interface, in one tree that compiles with only its root on
# the include path; and sources/buildDescription.xml naming what to compile.

# Sets OSTREL_SOURCE_TREE (every file of the tree, relative to it) and
# OSTREL_SOURCE_FILES (the files to compile) in the caller, and adds target,
# which copies the tree into dir when a file changes.
function(ostrel_add_unit_sources target dir)
  set(tree "")
  set(compiled "")
  set(inputs "")
  set(commands "")
  # include/ and src/ are both include roots of the unit's code, so their
  # files land at the tree's root with their folders kept.
  macro(_ostrel_take input name)
    list(APPEND tree "${name}")
    list(APPEND inputs "${input}")
    list(APPEND commands COMMAND "${CMAKE_COMMAND}" -E copy "${input}" "${dir}/${name}")
  endmacro()
  foreach(library IN LISTS ARGN)
    get_target_property(files ${library} SOURCES)
    foreach(file IN LISTS files)
      # A generated source lands at the root, beside the generated headers.
      if(IS_ABSOLUTE "${file}")
        file(RELATIVE_PATH name "${OSTREL_GENERATED_DIR}" "${file}")
        set(input "${file}")
      else()
        string(REGEX REPLACE "^src/" "" name "${file}")
        set(input "${PROJECT_SOURCE_DIR}/${file}")
      endif()
      list(APPEND compiled "${name}")
      _ostrel_take("${input}" "${name}")
    endforeach()
  endforeach()
  foreach(root "${PROJECT_SOURCE_DIR}/include" "${PROJECT_SOURCE_DIR}/src" "${OSTREL_GENERATED_DIR}")
    file(GLOB_RECURSE headers RELATIVE "${root}" CONFIGURE_DEPENDS "${root}/*.h")
    # The headers of another unit's layer built from the same tree stay out.
    if(OSTREL_SOURCES_EXCLUDE)
      list(FILTER headers EXCLUDE REGEX "${OSTREL_SOURCES_EXCLUDE}")
    endif()
    foreach(name IN LISTS headers)
      _ostrel_take("${root}/${name}" "${name}")
    endforeach()
  endforeach()
  set(outputs "")
  foreach(name IN LISTS tree)
    list(APPEND outputs "${dir}/${name}")
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    ${commands}
    DEPENDS ${inputs}
    COMMENT "Copying the unit's sources into ${dir}"
    VERBATIM)
  list(APPEND tree buildDescription.xml)

  set(entries "")
  foreach(name IN LISTS compiled)
    string(APPEND entries "      <SourceFile name=\"${name}\"/>\n")
  endforeach()
  set(OSTREL_XML_BUILD_SOURCE_FILES "${entries}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/buildDescription.xml.in"
    "${dir}/buildDescription.xml" @ONLY)
  add_custom_target(${target} DEPENDS ${outputs} "${dir}/buildDescription.xml")

  set(OSTREL_SOURCE_TREE "${tree}" PARENT_SCOPE)
  set(OSTREL_SOURCE_FILES "${compiled}" PARENT_SCOPE)
endfunction()
