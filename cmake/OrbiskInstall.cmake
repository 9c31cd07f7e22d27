# What `cmake --install` puts under the prefix for hosts that embed Orbisk: the shared library,
# the headers under include/orbisk/ in the tree's folder paths (a host writes
# #include "engine/VrmlHeadlessHost.h"), a CMake package and a pkg-config file. The programs and
# TindleBlocks' content install from their own folders.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(orbisk_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/orbisk)
target_include_directories(orbisk INTERFACE $<INSTALL_INTERFACE:${orbisk_include_dir}>)
target_compile_features(orbisk INTERFACE cxx_std_20)
install(TARGETS orbisk EXPORT OrbiskTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The headers a host includes (the window-less host, the control's class factory and interfaces,
# the authoring interface, strings, variants and a failed call's text) and the ones they include;
# nothing else.
# scripts/check-package builds the examples against exactly these.
foreach(header
    control/OrbiskModule.h control/OrbiskTypeLibrary.h core/ErrorReporter.h eai/VrmlTypeLibrary.h
    engine/VrmlHeadlessHost.h platform/com/Bstr.h platform/com/ComTypes.h
    platform/com/ControlInterfaces.h platform/com/DispatchTable.h platform/com/ErrorInfo.h
    platform/com/TypeInfo.h platform/com/Variant.h platform/registry/Registry.h platform/sys/Api.h
    platform/sys/RefPtr.h runtime/UIFilters.h)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${orbisk_include_dir}/${dir})
endforeach()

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
