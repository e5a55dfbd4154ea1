# What `cmake --install` places and what `cpack` packs: the command-line tool,
# the native library it calls, the frei0r transition where MLT finds it
# without FREI0R_PATH, the native MLT transition where MLT finds it under
# /usr, the transition's Kdenlive description, the Python module where
# Debian's python3 imports it, the README and its manual.
# The tests, benchmarks and fuzzers stay in the build tree.
include(GNUInstallDirs)

# MLT 7 looks for frei0r plug-ins in PREFIX/lib/frei0r-1 (for /usr and
# /usr/local alike) and Debian's own frei0r-plugins installs there; that folder
# has no multiarch part, so it is not CMAKE_INSTALL_LIBDIR.
set(MIROL_FREI0R_INSTALL_DIR "lib/frei0r-1" CACHE STRING
    "Folder under the install prefix for the frei0r transition")

# The tool finds libmirol.so beside it under any prefix, without ldconfig.
file(RELATIVE_PATH _mirol_bin_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
set_target_properties(mirol_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${_mirol_bin_to_lib}")

install(TARGETS mirol_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS mirol LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS mirol_peel LIBRARY DESTINATION ${MIROL_FREI0R_INSTALL_DIR})
# Kdenlive's descriptions: the native transition ("Page Peel") and the frei0r
# one ("Page Peel (frei0r)"), which projects made before the native one use.
install(FILES ${PROJECT_SOURCE_DIR}/frei0r/mirol_peel.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kdenlive/transitions)
# The native MLT transition mirol_peel where MLT 7 looks under /usr: the
# module in MLT's module folder, its metadata in MLT's data folder (see
# mlt/CMakeLists.txt). Not in cross builds, which leave the module out.
if(TARGET mirol_mlt)
  install(TARGETS mirol_mlt LIBRARY DESTINATION ${MIROL_MLT_INSTALL_DIR})
  install(FILES ${PROJECT_SOURCE_DIR}/mlt/transition_mirol_peel.yml DESTINATION ${MIROL_MLT_DATA_INSTALL_DIR})
  install(FILES ${PROJECT_SOURCE_DIR}/mlt/kdenlive/mirol_peel_mlt.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/kdenlive/transitions)
endif()
# The Python module, the package mirol/, where Debian's python3 imports it
# from: under /usr (the Debian package) in /usr/lib/python3/dist-packages,
# Debian's folder for packaged modules; under any other prefix in
# PREFIX/lib/python3.X/dist-packages, which Debian's python3 reads for
# /usr/local. The folder follows the prefix the install runs with (cpack's
# /usr, or cmake --install --prefix), unless MIROL_PYTHON_INSTALL_DIR names
# one.
if(TARGET mirol_python)
  set(MIROL_PYTHON_INSTALL_DIR "" CACHE STRING
      "Folder under the install prefix for the Python package (default: where Debian's python3 looks)")
  set(_mirol_python_minor "python${MIROL_PYTHON_VERSION}")
  install(CODE "
    set(MIROL_PYTHON_DIR \"${MIROL_PYTHON_INSTALL_DIR}\")
    if(NOT MIROL_PYTHON_DIR)
      if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
        set(MIROL_PYTHON_DIR lib/python3/dist-packages)
      else()
        set(MIROL_PYTHON_DIR lib/${_mirol_python_minor}/dist-packages)
      endif()
    endif()")
  install(TARGETS mirol_python LIBRARY DESTINATION "\${MIROL_PYTHON_DIR}/mirol")
  install(FILES ${PROJECT_SOURCE_DIR}/python/mirol/__init__.py DESTINATION "\${MIROL_PYTHON_DIR}/mirol")
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The manual the README links to, beside it as in the source tree.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

# The Debian package, mirol_VERSION_ARCH.deb. Its architecture is the target's
# (dpkg's name for it), so a cross build to aarch64 packs an arm64 package;
# the library dependencies come from dpkg-shlibdeps (dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirol)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "MIROL developers <mirol@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "page-peel video transition: command-line tool, MLT and frei0r transitions")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The outgoing picture lifts from one corner along a straight fold, rolls over
a cylinder and uncovers the incoming picture. This package holds the mirol
command-line renderer, its native library, the native MLT transition
mirol_peel and the frei0r transition frei0r.mirol_peel for MLT-based
editors such as Kdenlive, with its Kdenlive description, and the Python
module mirol, the peel on NumPy arrays.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python module runs on the python3 it was built for (its ABI is that
# minor version's) with NumPy, and is byte-compiled on installation and
# cleaned on removal as Debian's Python packages are (py3compile, py3clean).
if(TARGET mirol_python)
  string(REPLACE "." ";" _mirol_python_parts "${MIROL_PYTHON_VERSION}")
  list(GET _mirol_python_parts 1 _mirol_python_minor_number)
  math(EXPR _mirol_python_next "${_mirol_python_minor_number} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${MIROL_PYTHON_VERSION}~), python3 (<< 3.${_mirol_python_next}), python3-numpy")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${PROJECT_SOURCE_DIR}/cmake/debian/postinst ${PROJECT_SOURCE_DIR}/cmake/debian/prerm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
# The transitions need an MLT-based host to be of use (Shotcut lists only its
# own transitions).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "kdenlive | melt")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# dpkg's names for the processors CMake reports, in pairs; on a processor not
# named here a native build asks dpkg.
set(_mirol_deb_arch_map x86_64 amd64 AMD64 amd64 aarch64 arm64 arm64 arm64
    i686 i386 i386 i386 armv7l armhf ppc64le ppc64el riscv64 riscv64 s390x s390x)
set(_mirol_deb_arch "")
list(LENGTH _mirol_deb_arch_map _n)
math(EXPR _last "${_n} - 2")
foreach(_i RANGE 0 ${_last} 2)
  list(GET _mirol_deb_arch_map ${_i} _cpu)
  if(_cpu STREQUAL CMAKE_SYSTEM_PROCESSOR)
    math(EXPR _i "${_i} + 1")
    list(GET _mirol_deb_arch_map ${_i} _mirol_deb_arch)
    break()
  endif()
endforeach()
if(NOT _mirol_deb_arch AND NOT CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _mirol_deb_arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(MIROL_DEB_ARCHITECTURE "${_mirol_deb_arch}" CACHE STRING
    "Debian architecture of the package (default: the target processor's)")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${MIROL_DEB_ARCHITECTURE})
include(CPack)
