# Debian packages made with CPack from the install rules, one package per install component:
#   runtime -> libsorvik1       the driver library and its udev rule
#   dev     -> libsorvik-dev    header, pkg-config file, CMake package, sorvik(3)
#   app     -> ergolux          the window, the command-line tool and its modules, the manual,
#                               desktop entry, file type, icons, AppStream data, manual pages and
#                               the bash completion
#   python  -> python3-ergolux  the Python package, made only when that component installs files
# A component that nothing installs is left out, and so is "examples" (sorvik-monitor, a
# demonstration for programmers, not a program for the system's path).
# scripts/package.sh builds them from a build configured with CMAKE_INSTALL_PREFIX=/usr.
set(ERGOLUX_PACKAGE_MAINTAINER "Ergolux maintainers <ergolux@qortaviron.example>" CACHE STRING
    "Maintainer field of the Debian packages")

get_cmake_property(_components COMPONENTS)
set(CPACK_COMPONENTS_ALL)
foreach(_c runtime dev app python)
  if(_c IN_LIST _components)
    list(APPEND CPACK_COMPONENTS_ALL ${_c})
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ergolux)
set(CPACK_PACKAGE_VENDOR "Qor Taviron")
set(CPACK_PACKAGE_CONTACT "${ERGOLUX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# Installed as into the live system (DESTDIR), so that the install steps that refresh the
# desktop's caches see a staging install and leave that to the packages' triggers.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The programs load the library by its SONAME at run time, which dpkg-shlibdeps cannot see: the
# packages that use it name it, at exactly this version (they are built together).
set(_sorvik_dep "libsorvik1 (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libsorvik1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file tells dpkg-shlibdeps of other packages which package holds libsorvik.so.1 (only
# the library has a SONAME). The library cache is refreshed by dpkg's ldconfig trigger; giving
# postinst and postrm of our own keeps CPack from calling ldconfig in them.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(_debian ${PROJECT_SOURCE_DIR}/cmake/debian)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${_debian}/libsorvik1/triggers ${_debian}/libsorvik1/postinst ${_debian}/libsorvik1/postrm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "driver library for Kiv USB pulse-energy meters
libsorvik finds Kiv pulse-energy meters on the USB HID bus, connects to one of
them and decodes its reports into pulses and status records. The package holds
the shared library and a udev rule that gives the logged-in user access to the
meters without root.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libsorvik-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${_sorvik_dep}")
set(CPACK_COMPONENT_DEV_DESCRIPTION "driver library for Kiv USB pulse-energy meters (development files)
The header sorvik.h with the library's flat C interface, its pkg-config file
and CMake package (find_package(sorvik), target sorvik::sorvik), and the
manual page sorvik(3).")

set(CPACK_DEBIAN_APP_PACKAGE_NAME ergolux)
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "${_sorvik_dep}")
set(CPACK_COMPONENT_APP_DESCRIPTION "measuring application for Kiv USB pulse-energy meters
Ergolux records the pulses of a Kiv meter into measurements, shows them as a
chart, as statistics between two cursors, as a histogram and on an analog
display, and saves, exports and reports them. The command-line tool
ergolux-cli does the same work without a window, for test stations and
scripts.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-ergolux)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, ${_sorvik_dep}")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "Python access to Kiv USB pulse-energy meters and measurement files
The Python package ergolux reads and records Kiv pulse-energy measurements
through the driver library libsorvik.")

# Every package carries its copyright file and changelog, as Debian requires.
set(_docs ${PROJECT_BINARY_DIR}/package-docs)
string(TIMESTAMP _date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${_docs}/changelog "ergolux (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n -- ${ERGOLUX_PACKAGE_MAINTAINER}  ${_date}\n")
execute_process(COMMAND gzip -9nc ${_docs}/changelog OUTPUT_FILE ${_docs}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
foreach(_c IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${_c} _C)
  set(_docdir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${_C}_PACKAGE_NAME})
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${_docdir} RENAME copyright COMPONENT ${_c})
  install(FILES ${_docs}/changelog.gz DESTINATION ${_docdir} COMPONENT ${_c})
endforeach()

include(CPack)
