# Grouped compiles (-DORBISK_UNITY=ON): each target's sources are compiled in groups, one file per
# group, which parses the shared headers and instantiates the shared templates once per group
# instead of once per source. cmake/unity_groups.py chooses the groups within each folder so that
# no two sources of a group declare the same file-scope name; the sources listed in
# cmake/UnitySolo.txt are compiled alone. The builds of scripts/test and scripts/run use it; a
# build without it compiles every source on its own, which keeps each file's own includes honest.
#
# The group files name their sources relative to the source tree (found through its include
# path), so a compiler cache keyed by paths relative to the checkout shares them between clones.
# Targets whose sources Qt's moc scans keep their sources as they are.

# Every target of a folder and of the folders below it.
function(orbisk_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    orbisk_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The target's C++ sources that exist in the tree, as absolute paths in `out`, and the entries as
# the target lists them in `out_entries` (the same order).
function(orbisk_tree_sources target out out_entries)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(paths)
  set(entries)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    if(EXISTS "${path}" AND path MATCHES "^${CMAKE_SOURCE_DIR}/")
      list(APPEND paths "${path}")
      list(APPEND entries "${source}")
    endif()
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
  set(${out_entries} ${entries} PARENT_SCOPE)
endfunction()

function(orbisk_unity_groups)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  orbisk_targets_below(${CMAKE_SOURCE_DIR} targets)
  set(listing "")
  set(grouped "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(automoc ${target} AUTOMOC)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
        OR automoc)
      continue()
    endif()
    orbisk_tree_sources(${target} paths entries)
    list(LENGTH paths count)
    if(count LESS 2)
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(path IN LISTS paths)
      string(APPEND listing "${source_dir}\t${path}\n")
    endforeach()
    list(APPEND grouped ${target})
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/unity-sources.txt "${listing}")
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/unity_groups.py
      ${CMAKE_BINARY_DIR}/unity-sources.txt ${CMAKE_SOURCE_DIR}/cmake/UnitySolo.txt
      ${CMAKE_BINARY_DIR}/unity-groups.cmake ${CMAKE_SOURCE_DIR}
    COMMAND_ERROR_IS_FATAL ANY)
  include(${CMAKE_BINARY_DIR}/unity-groups.cmake)

  # Each target's groups of two or more sources become one file each; the rest stay as listed.
  foreach(target IN LISTS grouped)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    orbisk_tree_sources(${target} paths entries)
    set(groups)
    foreach(path IN LISTS paths)
      get_property(group SOURCE "${path}" DIRECTORY "${source_dir}" PROPERTY UNITY_GROUP)
      if(group)
        list(APPEND groups ${group})
        list(APPEND members_${group} "${path}")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES groups)
    set(taken)
    set(group_files)
    foreach(group IN LISTS groups)
      list(LENGTH members_${group} size)
      if(size GREATER 1)
        set(text "// Made by cmake/OrbiskUnity.cmake: the sources of one group, compiled as one.\n")
        foreach(path IN LISTS members_${group})
          file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${path}")
          string(APPEND text "#include \"${relative}\"\n")
          list(APPEND taken "${path}")
        endforeach()
        set(file "${binary_dir}/CMakeFiles/${target}.dir/Groups/${group}.cpp")
        # Written only when it changes, so that a new configure compiles nothing again.
        file(CONFIGURE OUTPUT "${file}" CONTENT "${text}" @ONLY)
        list(APPEND group_files "${file}")
      endif()
      unset(members_${group})
    endforeach()
    if(NOT group_files)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(kept)
    foreach(source IN LISTS sources)
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
      if(NOT source MATCHES "\\$<" AND path IN_LIST taken)
        continue()
      endif()
      list(APPEND kept "${source}")
    endforeach()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${group_files})
    # Within one file an anonymous namespace's types may serve the classes of the group's other
    # sources; GCC warns of that as if the sources were headers.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endforeach()
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/cmake/unity_groups.py ${CMAKE_SOURCE_DIR}/cmake/UnitySolo.txt)
endfunction()
