# The Debian packages (cpack -G DEB): one per install component named in
# QEL_PACKAGES, each with its copyright, changelog and lintian overrides in
# /usr/share; Depends from the linked libraries (dpkg-shlibdeps) plus what
# the scripts and services need.

find_program(QEL_GZIP gzip REQUIRED)

# The version and the maintainer come from packaging/changelog, whose latest
# entry must be this version.
file(STRINGS ${QEL_PACKAGING}/changelog QEL_CHANGELOG_HEAD LIMIT_COUNT 1)
if(NOT QEL_CHANGELOG_HEAD MATCHES "^qel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with \"${QEL_CHANGELOG_HEAD}\": "
                      "give version ${PROJECT_VERSION} an entry")
endif()
file(STRINGS ${QEL_PACKAGING}/changelog QEL_CHANGELOG_TRAILER REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- (.*>)  .*$" "\\1" QEL_CHANGELOG_MAINTAINER "${QEL_CHANGELOG_TRAILER}")
set(QEL_PACKAGE_MAINTAINER "${QEL_CHANGELOG_MAINTAINER}" CACHE STRING "Maintainer field of the Debian packages")

set(QEL_CHANGELOG_GZ ${QEL_PACKAGING_BUILT}/changelog.gz)
add_custom_command(OUTPUT ${QEL_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E copy ${QEL_PACKAGING}/changelog ${QEL_PACKAGING_BUILT}/changelog
  COMMAND ${QEL_GZIP} -9nf ${QEL_PACKAGING_BUILT}/changelog
  DEPENDS ${QEL_PACKAGING}/changelog)
add_custom_target(debian_changelog ALL DEPENDS ${QEL_CHANGELOG_GZ})

# What each package is, and what it needs beyond its libraries.
set(QEL_DESCRIPTION_qel "protein structure comparison by C-alpha profiles
qel compares protein structures by profiles of their C-alpha backbones,
aligned by dynamic programming. This package holds the command-line
programs: pairwise alignment (qelOvO) and many pairs at once (qelPairs),
all-versus-all scores (qelAvA, qelAvATop), database building (qelMkDB),
the client of the search service (qelQuery), the search of query
structures against a target set in one command (qelSearch) and a two-stage
search refined on the TM-score scale (qelRefine), with example structures.")
set(QEL_DESCRIPTION_qel-server "protein structure search service of qel (OpenCL)
qelSrv keeps a database of qel profiles on an OpenCL device and answers
searches from qelQuery and qelWeb over TCP, many clients at once. The
package sets up the system user qel, the directory /var/lib/qel and a
sandboxed systemd unit (qelSrv.service, not enabled until a database is
in place), listening on 127.0.0.1 unless configured.")
set(QEL_DESCRIPTION_qel-mpi "all-versus-all protein structure scores over MPI
qelAvAMPI scores every pair of a qel database as qelAvA does, with the rows
shared out among MPI ranks on one or many machines, and writes the matrix
or tables of each entry's best partners.")
set(QEL_DESCRIPTION_qel-tables "result tables and heat maps of qel
qelTable turns the results of qel's programs into tables (TSV, JSON),
clusters and heat maps drawn with cairo.")
set(QEL_DESCRIPTION_qel-web "web page of the qel protein structure search service
qelWeb serves a search page and a JSON API in front of qelSrv: a structure
is uploaded, its hits are listed with their scores and shown superposed in
a 3D view (3Dmol.js, included). A sandboxed systemd unit (qelWeb.service)
serves it on 127.0.0.1 unless configured.")
set(QEL_DESCRIPTION_python3-qel "Python 3 module of qel protein structure comparison
The qel module gives Python 3 programs qel's profiles, alignments and
searches.")

set(QEL_SECTION_python3-qel python)
set(QEL_DEPENDS_qel-server "systemd | systemd-standalone-sysusers | systemd-sysusers")
set(QEL_RECOMMENDS_qel-server "pocl-opencl-icd | opencl-icd, qel (= ${PROJECT_VERSION})")
set(QEL_RECOMMENDS_qel-mpi "openmpi-bin | mpi-default-bin, qel (= ${PROJECT_VERSION})")
set(QEL_RECOMMENDS_qel-tables "qel (= ${PROJECT_VERSION})")
set(QEL_RECOMMENDS_qel-web "qel-server (= ${PROJECT_VERSION})")
if("python3-qel" IN_LIST QEL_PACKAGES)
  # An extension module is built for one Python version.
  find_program(QEL_DEBIAN_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  execute_process(COMMAND ${QEL_DEBIAN_PYTHON3} -c "import sys; print('%d.%d %d.%d' % (sys.version_info[0], sys.version_info[1], sys.version_info[0], sys.version_info[1] + 1))"
                  OUTPUT_VARIABLE QEL_PYTHON_RANGE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(QEL_PYTHON_RANGE)
  list(GET QEL_PYTHON_RANGE 0 QEL_PYTHON_THIS)
  list(GET QEL_PYTHON_RANGE 1 QEL_PYTHON_NEXT)
  set(QEL_DEPENDS_python3-qel "python3 (>= ${QEL_PYTHON_THIS}~), python3 (<< ${QEL_PYTHON_NEXT})")
endif()

foreach(package IN LISTS QEL_PACKAGES)
  install(FILES ${QEL_PACKAGING}/copyright ${QEL_CHANGELOG_GZ}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${package})
  install(CODE "set(QEL_OVERRIDES_IN \"${QEL_PACKAGING}/lintian/${package}\")
    set(QEL_OVERRIDES_OUT \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides/${package}\")
    set(QEL_OVERRIDES_BINDIR \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(QEL_OVERRIDES_PROGRAMS \"${QEL_PROGRAMS_OF_${package}}\")
    set(QEL_OBJDUMP \"${CMAKE_OBJDUMP}\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/lintian_overrides.cmake\")" COMPONENT ${package})
  string(TOUPPER ${package} PACKAGE)
  set(CPACK_DEBIAN_${PACKAGE}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${PACKAGE}_DESCRIPTION "${QEL_DESCRIPTION_${package}}")
  if(DEFINED QEL_SECTION_${package})
    set(CPACK_DEBIAN_${PACKAGE}_PACKAGE_SECTION ${QEL_SECTION_${package}})
  endif()
  foreach(field DEPENDS RECOMMENDS)
    if(DEFINED QEL_${field}_${package})
      set(CPACK_DEBIAN_${PACKAGE}_PACKAGE_${field} "${QEL_${field}_${package}}")
    endif()
  endforeach()
endforeach()

set(CPACK_PACKAGE_NAME qel)
set(CPACK_PACKAGE_VENDOR "qel developers")
set(CPACK_PACKAGE_CONTACT "${QEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${QEL_PACKAGES})
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# cpack runs dpkg-shlibdeps through packaging/shlibdeps, which leaves out the
# clauses that others imply.
set(CPACK_PROJECT_CONFIG_FILE ${QEL_PACKAGING_BUILT}/cpack_options.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
     "set(SHLIBDEPS_EXECUTABLE \"${QEL_PACKAGING}/shlibdeps\" CACHE FILEPATH \"dpkg-shlibdeps for cpack\" FORCE)\n")
if(NOT QEL_DEBIAN_FLAGS)
  message(STATUS "Packages of this build lack the distribution's hardening flags (QEL_DEBIAN_FLAGS=ON)")
endif()
include(CPack)
