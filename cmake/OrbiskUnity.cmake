# Unity builds (-DORBISK_UNITY=ON): each target's sources are compiled in groups, one file per
# group, which parses the shared headers and instantiates the shared templates once per group
# instead of once per source. cmake/unity_groups.py chooses the groups within each folder so that
# no two sources of a group declare the same file-scope name; the sources listed in
# cmake/UnitySolo.txt are compiled alone. The scripts/test builds use it; an everyday build
# without it compiles every source on its own, which keeps each file's own includes honest.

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

function(orbisk_unity_groups)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  orbisk_targets_below(${CMAKE_SOURCE_DIR} targets)
  set(listing "")
  set(grouped "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(count 0)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      endif()
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
      if(NOT EXISTS "${path}")
        continue() # made by the build (Qt's generated sources)
      endif()
      string(APPEND listing "${source_dir}\t${path}\n")
      math(EXPR count "${count} + 1")
    endforeach()
    if(count GREATER 1)
      list(APPEND grouped ${target})
    endif()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/unity-sources.txt "${listing}")
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/unity_groups.py
      ${CMAKE_BINARY_DIR}/unity-sources.txt ${CMAKE_SOURCE_DIR}/cmake/UnitySolo.txt
      ${CMAKE_BINARY_DIR}/unity-groups.cmake ${CMAKE_SOURCE_DIR}
    COMMAND_ERROR_IS_FATAL ANY)
  include(${CMAKE_BINARY_DIR}/unity-groups.cmake)
  set_target_properties(${grouped} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/cmake/unity_groups.py ${CMAKE_SOURCE_DIR}/cmake/UnitySolo.txt)
endfunction()
