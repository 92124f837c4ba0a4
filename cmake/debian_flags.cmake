# QEL_DEBIAN_FLAGS=ON: the compiler and linker flags of a Debian package
# build, from dpkg-buildflags with every hardening feature (fortified
# functions, stack protector, format checks, read-only relocations bound at
# start, PIE), so that the packages and the tests run the same binaries.
# The optimisation level stays the build type's (-O3 in Release comes after
# dpkg's -O2); -g is left out, as the packages ship stripped programs and no
# debug-symbol packages. DEB_BUILD_OPTIONS (noopt, ...) is honoured.
option(QEL_DEBIAN_FLAGS "Build with the distribution's flags (dpkg-buildflags, hardening=+all)" OFF)
if(NOT QEL_DEBIAN_FLAGS)
  return()
endif()
find_program(QEL_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
function(qel_debian_flag name out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g ${QEL_DPKG_BUILDFLAGS} --get ${name}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
qel_debian_flag(CFLAGS QEL_DEB_CFLAGS)
qel_debian_flag(CXXFLAGS QEL_DEB_CXXFLAGS)
qel_debian_flag(CPPFLAGS QEL_DEB_CPPFLAGS)
qel_debian_flag(LDFLAGS QEL_DEB_LDFLAGS)
string(APPEND CMAKE_C_FLAGS " ${QEL_DEB_CPPFLAGS} ${QEL_DEB_CFLAGS}")
string(APPEND CMAKE_CXX_FLAGS " ${QEL_DEB_CPPFLAGS} ${QEL_DEB_CXXFLAGS}")
foreach(kind EXE SHARED MODULE)
  string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${QEL_DEB_LDFLAGS}")
endforeach()
message(STATUS "Debian build flags: ${QEL_DEB_CPPFLAGS} ${QEL_DEB_CXXFLAGS} ${QEL_DEB_LDFLAGS}")
