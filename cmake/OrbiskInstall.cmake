# What `cmake --install` puts under the prefix for hosts that embed Orbisk: the shared library,
# the headers under include/orbisk/ in the tree's folder paths (a host writes
# #include "eai/VrmlHeadlessHost.h"), a CMake package and a pkg-config file. The programs and
# TindleBlocks' content install from their own folders.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(orbisk_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/orbisk)
target_include_directories(orbisk INTERFACE $<INSTALL_INTERFACE:${orbisk_include_dir}>)
target_compile_features(orbisk INTERFACE cxx_std_20)
install(TARGETS orbisk EXPORT OrbiskTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The headers of every folder the library holds; the programs, tests and content stay out.
foreach(dir
    platform/sys platform/rm platform/registry platform/com platform/sound platform/media
    platform/net platform/fonts platform/input platform/ascript platform/java
    core runtime loading render geometry nodes script bridge eai hosts engine control
    control/ui control/view)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/ DESTINATION ${orbisk_include_dir}/${dir}
    FILES_MATCHING PATTERN "*.h" PATTERN "artwork" EXCLUDE)
endforeach()
# The window-less host lives with the engine's other headless parts; a host includes it by the
# path it always had.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/EaiVrmlHeadlessHost.h DESTINATION ${orbisk_include_dir}/eai
  RENAME VrmlHeadlessHost.h)

set(orbisk_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Orbisk)
install(EXPORT OrbiskTargets NAMESPACE Orbisk:: DESTINATION ${orbisk_package_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OrbiskConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OrbiskConfig.cmake INSTALL_DESTINATION ${orbisk_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OrbiskConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OrbiskConfig.cmake ${PROJECT_BINARY_DIR}/OrbiskConfigVersion.cmake
  DESTINATION ${orbisk_package_dir})

# The prefix as seen from the file, so that the installed tree may be moved or given at install time.
file(RELATIVE_PATH orbisk_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/orbisk.pc.in ${PROJECT_BINARY_DIR}/orbisk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/orbisk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
