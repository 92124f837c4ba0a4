# Install rules and the Debian package (cpack -G DEB).
#   bin/                 the programs
#   share/qel/QEL.cl     the search kernel's source (qelSrv has it built in too)
#   share/qel/web/       qelWeb's page (static/) and its npm libraries (lib/)
#   share/qel/examples/  the bundled example structures (mmcif/: their mmCIF twins)
#   share/man/man1/      the manual pages (when pandoc is present)
#   lib/systemd/system/  the unit of qelSrv
#   lib/python3/dist-packages/qel/  the Python module (component python, see
#                        python/CMakeLists.txt; another prefix: lib/python3.X/)

# The programs of cmake/programs.cmake that this configuration builds (no
# OpenCL, no MPI, no cairo, ... leave some out).
set(QEL_INSTALLED_PROGRAMS)
foreach(program IN LISTS QEL_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND QEL_INSTALLED_PROGRAMS ${program})
  endif()
endforeach()

set(QEL_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/qel)
if(TARGET qel_engine)
  install(FILES ${PROJECT_SOURCE_DIR}/engine/QEL.cl DESTINATION ${QEL_SHARE_DIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${QEL_SHARE_DIR}/examples)
# The mmCIF twins of the examples (gzip), for trying the mmCIF reader.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tests/structure/twins/ DESTINATION ${QEL_SHARE_DIR}/examples/mmcif)

if(TARGET qelSrv)
  # The systemd unit, pointing at the installed program: made at install
  # time, so that it names the prefix installed to (cpack: /usr).
  set(QEL_UNIT_SOURCE ${PROJECT_SOURCE_DIR}/daemon/qelSrv.service.in)
  set(QEL_UNIT ${PROJECT_BINARY_DIR}/qelSrv.service)
  configure_file(${QEL_UNIT_SOURCE} ${QEL_UNIT} @ONLY)
  install(CODE "set(CMAKE_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${QEL_UNIT_SOURCE}\" \"${QEL_UNIT}\" @ONLY)")
  set(QEL_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING "Where the systemd unit of qelSrv is installed")
  install(FILES ${QEL_UNIT} DESTINATION ${QEL_SYSTEMD_UNIT_DIR})
endif()

if(TARGET qelWeb)
  # The page, and of its npm libraries only what it serves (web/install-libs
  # fetches them; without them the page works but has no 3D view).
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/web/static/ DESTINATION ${QEL_SHARE_DIR}/web/static)
  set(QEL_3DMOL ${PROJECT_SOURCE_DIR}/web/node_modules/3dmol)
  if(EXISTS ${QEL_3DMOL}/build/3Dmol-min.js)
    install(FILES ${QEL_3DMOL}/build/3Dmol-min.js ${QEL_3DMOL}/build/3Dmol-min.js.LICENSE.txt
      DESTINATION ${QEL_SHARE_DIR}/web/lib/3dmol/build)
    install(FILES ${QEL_3DMOL}/package.json ${QEL_3DMOL}/LICENSE DESTINATION ${QEL_SHARE_DIR}/web/lib/3dmol OPTIONAL)
  else()
    message(STATUS "web/node_modules missing (run web/install-libs): the package's page has no 3D view")
  endif()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/man_pages.cmake)

set(CPACK_PACKAGE_NAME qel)
set(CPACK_PACKAGE_VENDOR "qel developers")
set(CPACK_PACKAGE_CONTACT "qel developers <qel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Protein structure comparison by backbone profiles")
set(CPACK_PACKAGE_DESCRIPTION "Aligns protein structures by profiles of their C-alpha backbones:
 pairwise alignment (qelOvO), all-versus-all scores (qelAvA, qelAvATop,
 qelAvAMPI), database building (qelMkDB), an OpenCL search daemon (qelSrv)
 with its client (qelQuery) and web page (qelWeb), result tables (qelTable)
 and a two-stage search refined on the TM-score scale (qelRefine).")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_STRIP_FILES ON)
# Runtime libraries (OpenCL ICD loader, zlib, cairo, libmpi, ...) from the
# linked binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A device for the OpenCL programs; mpirun for qelAvAMPI.
set(QEL_RECOMMENDS "pocl-opencl-icd | opencl-icd")
if(TARGET qelAvAMPI)
  string(APPEND QEL_RECOMMENDS ", openmpi-bin | mpi-default-bin")
endif()
if(TARGET qel_python)
  # The module needs numpy at run time; in a package of its own (component
  # python) it depends on this interpreter's version and numpy.
  string(APPEND QEL_RECOMMENDS ", python3-numpy")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-qel)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${QEL_PYTHON_DEPENDS}")
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION "Python module of qel: its comparisons in process, numpy arrays in and out")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${QEL_RECOMMENDS}")
include(CPack)
