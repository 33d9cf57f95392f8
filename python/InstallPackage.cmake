# Installs the Python package (run by `cmake --install`, with the VANTIK_PY_*
# and VANTIK_* variables set by python/CMakeLists.txt).
#   PREFIX/PYDIR/vantik/                   the modules, _paths.py written here
#   PREFIX/PYDIR/vantik-VERSION.dist-info/ metadata and the OCRmyPDF entry point
# PYDIR is VANTIK_PY_DIR when set, else Debian's layout:
# lib/python3/dist-packages under /usr, lib/python3.X/dist-packages elsewhere.
if(VANTIK_PY_DIR)
  set(pydir "${VANTIK_PY_DIR}")
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(pydir "lib/python3/dist-packages")
else()
  set(pydir "lib/python${VANTIK_PY_VERSION}/dist-packages")
endif()
set(root "${CMAKE_INSTALL_PREFIX}/${pydir}")

file(INSTALL DESTINATION "${root}" TYPE DIRECTORY FILES "${VANTIK_PY_SOURCE}/vantik"
     PATTERN "__pycache__" EXCLUDE PATTERN "_paths.py" EXCLUDE)
file(INSTALL DESTINATION "${root}/vantik-${VANTIK_VERSION}.dist-info" TYPE FILE
     FILES "${VANTIK_PY_BINARY}/METADATA" "${VANTIK_PY_SOURCE}/entry_points.txt"
           "${VANTIK_PY_SOURCE}/top_level.txt")

# Where the library and the command went. Under /usr the system's loader
# finds the library by itself (and the package is the same on every
# architecture).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(LIBRARY "None")
else()
  set(LIBRARY "'${CMAKE_INSTALL_PREFIX}/${VANTIK_LIBDIR}/libvantik.so.${VANTIK_SOVERSION}'")
endif()
set(COMMAND "'${CMAKE_INSTALL_PREFIX}/${VANTIK_BINDIR}/vantik'")
set(staged "${VANTIK_PY_BINARY}/install/_paths.py")
configure_file("${VANTIK_PY_SOURCE}/paths.py.in" "${staged}" @ONLY)
file(INSTALL DESTINATION "${root}/vantik" TYPE FILE FILES "${staged}")
