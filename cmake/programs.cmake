# Every program of the toolkit, in one list: installed (cmake/install.cmake),
# given a manual page (docs/man/NAME.1.md) and checked for the command-line
# convention (tests/cli). Those a configuration does not build are skipped.
set(QEL_PROGRAMS qelOvO qelAvA qelSrv qelMkDB qelQuery qelTable qelAvATop qelAvAMPI qelRefine qelSearch qelWeb qelPairs)

# The Debian package of each program: "qel", unless the program pulls in
# more than zlib and the C++ runtime; those have packages of their own, so
# that a user of the command-line tools does not get an OpenCL device (and
# LLVM), MPI, cairo or an HTTP server with them.
set(QEL_PACKAGE_qelSrv qel-server)
set(QEL_PACKAGE_qelAvAMPI qel-mpi)
set(QEL_PACKAGE_qelTable qel-tables)
set(QEL_PACKAGE_qelWeb qel-web)
function(qel_package_of program out)
  if(DEFINED QEL_PACKAGE_${program})
    set(${out} ${QEL_PACKAGE_${program}} PARENT_SCOPE)
  else()
    set(${out} qel PARENT_SCOPE)
  endif()
endfunction()

# Where the Python module installs itself (with COMPONENT python3-qel):
# Debian's directory for modules of every Python 3 version.
set(QEL_PYTHON_INSTALL_DIR lib/python3/dist-packages CACHE STRING "Where the Python module is installed")

# Sets out to a generated C++ source whose function (declared in header,
# returning std::string_view) holds the bytes of input; rebuilt when input
# changes.
function(qel_embed_bytes out input header function)
  get_filename_component(name ${input} NAME)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/embedded_${name}.cpp)
  add_custom_command(OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${source} -DHEADER=${header} -DFUNCTION=${function}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
    COMMENT "Building ${name} into the program")
  set(${out} ${source} PARENT_SCOPE)
endfunction()
