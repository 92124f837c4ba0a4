# Install rules and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

# Every program of the toolkit; those this configuration does not build
# (no OpenCL, no MPI, ...) are left out.
set(QEL_PROGRAMS qelOvO qelAvA qelSrv qelMkDB qelQuery)
foreach(program IN LISTS QEL_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(TARGET qel_engine)
  install(FILES ${PROJECT_SOURCE_DIR}/engine/QEL.cl DESTINATION ${CMAKE_INSTALL_DATADIR}/qel)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/qel/examples)

set(CPACK_PACKAGE_NAME qel)
set(CPACK_PACKAGE_VENDOR "qel developers")
set(CPACK_PACKAGE_CONTACT "qel developers <qel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Protein structure comparison by backbone profiles")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_STRIP_FILES ON)
# Runtime libraries (OpenCL ICD loader, zlib, ...) from the linked binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pocl-opencl-icd | opencl-icd")
include(CPack)
