# What `cmake --install` puts where (GNUInstallDirs): the shared library
# with its SONAME, the public header, vantik.pc, the CMake package
# (VantikConfig.cmake exporting Vantik::vantik), the command `vantik` and
# its man page, and VantikDemo with its desktop entry and icon.
#
# The programs find the library through a run path relative to themselves
# ($ORIGIN/../LIBDIR), so a prefix anywhere works with no environment set;
# VANTIK_INSTALL_RPATH=OFF leaves it out (a system package, whose library
# lies in a folder the loader searches anyway).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(VANTIK_INSTALL_RPATH
       "Give the installed programs a run path to the installed library ($ORIGIN/../LIBDIR)" ON)

set(VANTIK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vantik)

# The library and its header.
target_include_directories(vantik PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS vantik EXPORT VantikTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/engine/vantik.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# The CMake package.
install(EXPORT VantikTargets NAMESPACE Vantik:: FILE VantikTargets.cmake
        DESTINATION ${VANTIK_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VantikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VantikConfig.cmake INSTALL_DESTINATION ${VANTIK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VantikConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VantikConfig.cmake ${PROJECT_BINARY_DIR}/VantikConfigVersion.cmake
        DESTINATION ${VANTIK_CMAKE_DIR} COMPONENT development)

# vantik.pc names the prefix the files are installed under, which
# `cmake --install --prefix` may change after configuring: the file is
# written at install time, its prefix filled in then.
set(VANTIK_PC_PREFIX "@VANTIK_INSTALL_PREFIX@")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(VANTIK_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(VANTIK_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/vantik.pc.in ${PROJECT_BINARY_DIR}/vantik.pc.in @ONLY)
install(CODE "
  set(VANTIK_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/vantik.pc.in\" \"${PROJECT_BINARY_DIR}/vantik.pc\" @ONLY)
" COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/vantik.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The programs.
file(RELATIVE_PATH VANTIK_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
foreach(program vantik_cli VantikDemo)
  if(TARGET ${program})
    if(VANTIK_INSTALL_RPATH AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
      set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${VANTIK_BIN_TO_LIB}")
    endif()
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  endif()
endforeach()
if(TARGET vantik_cli)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/vantik.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endif()
if(TARGET VantikDemo)
  install(FILES ${PROJECT_SOURCE_DIR}/viewer/res/VantikDemo.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/viewer/res/vantik-demo.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/viewer/res/vantik-demo.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT runtime)
endif()
