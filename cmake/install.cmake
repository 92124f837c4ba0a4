# Install rules and the Debian packages (cpack -G DEB), one package per set
# of run-time dependencies (cmake/programs.cmake says which program goes
# where; packaging/ holds the units, the maintainer scripts, copyright and
# changelog). Under the prefix:
#   bin/                      the programs
#   share/man/man1/           their manual pages (gzip, when pandoc is present)
#   share/qel/QEL.cl          the search kernel's source (qelSrv has it built in too)
#   share/qel/web/            qelWeb's page (static/) and 3Dmol.js (lib/)
#   share/qel/examples/       the bundled example structures (mmcif/: their mmCIF twins)
#   share/doc/PACKAGE/        copyright, changelog.gz (and README.Debian for qel-server)
#   share/lintian/overrides/  the lintian tags each package overrides, and why
#   lib/systemd/system/       qelSrv.service and qelWeb.service
#   lib/sysusers.d/, lib/tmpfiles.d/   the service's user and directory
#   /etc/default/             the services' settings (conffiles)

set(QEL_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(QEL_PACKAGING_BUILT ${PROJECT_BINARY_DIR}/packaging)
set(QEL_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/qel)
set(QEL_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING "Where the systemd units are installed")

# The packages this configuration makes, in the order they are first named.
set(QEL_PACKAGES)
macro(qel_package_used package)
  if(NOT "${package}" IN_LIST QEL_PACKAGES)
    list(APPEND QEL_PACKAGES ${package})
  endif()
endmacro()

# qelWeb's page is not installed without its 3D viewer: installing (and so
# packaging) fails first thing when web/install-libs has not been run.
if(TARGET qelWeb)
  set(QEL_3DMOL ${PROJECT_SOURCE_DIR}/web/node_modules/3dmol/build/3Dmol-min.js)
  install(CODE "if(NOT EXISTS \"${QEL_3DMOL}\")
      message(FATAL_ERROR \"${QEL_3DMOL} is missing: run web/install-libs (qelWeb's page is not installed without its 3D viewer)\")
    endif()" COMPONENT qel-web)
endif()

# The programs of cmake/programs.cmake that this configuration builds (no
# OpenCL, no MPI, no cairo, ... leave some out), each with its manual page
# in its package. Stripping (cpack, cmake --install --strip) also drops the
# sections a Debian package leaves out (.comment, .note), as dh_strip does.
set(QEL_INSTALLED_PROGRAMS)
foreach(program IN LISTS QEL_PROGRAMS)
  if(NOT TARGET ${program})
    continue()
  endif()
  qel_package_of(${program} package)
  qel_package_used(${package})
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${package})
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\" COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT ${package})
  list(APPEND QEL_INSTALLED_PROGRAMS ${program})
  list(APPEND QEL_PROGRAMS_OF_${package} ${program})
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/man_pages.cmake)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${QEL_SHARE_DIR}/examples COMPONENT qel)
# The mmCIF twins of the examples (gzip), for trying the mmCIF reader.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tests/structure/twins/ DESTINATION ${QEL_SHARE_DIR}/examples/mmcif
        COMPONENT qel)

# A systemd unit made at install time, so that it names the prefix
# installed to (cpack: /usr), with its settings file in /etc/default and the
# maintainer scripts that stop, mask and purge it.
function(qel_install_unit program package)
  set(source ${QEL_PACKAGING}/${program}.service.in)
  set(unit ${QEL_PACKAGING_BUILT}/${program}.service)
  set(CMAKE_INSTALL_FULL_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
  configure_file(${source} ${unit} @ONLY)
  install(CODE "set(CMAKE_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${source}\" \"${unit}\" @ONLY)" COMPONENT ${package})
  install(FILES ${unit} DESTINATION ${QEL_SYSTEMD_UNIT_DIR} COMPONENT ${package})
  install(FILES ${QEL_PACKAGING}/${program}.default DESTINATION /etc/default RENAME ${program}
          COMPONENT ${package})
  set(QEL_PACKAGE ${package})
  set(QEL_UNIT ${program}.service)
  set(scripts ${QEL_PACKAGING_BUILT}/${package})
  foreach(script postinst prerm postrm)
    configure_file(${QEL_PACKAGING}/debian/${script}.in ${scripts}/${script} @ONLY)
  endforeach()
  file(WRITE ${scripts}/conffiles "/etc/default/${program}\n")
  string(TOUPPER ${package} PACKAGE)
  set(CPACK_DEBIAN_${PACKAGE}_PACKAGE_CONTROL_EXTRA
      ${scripts}/postinst ${scripts}/prerm ${scripts}/postrm ${scripts}/conffiles PARENT_SCOPE)
endfunction()

if(TARGET qelSrv)
  install(FILES ${PROJECT_SOURCE_DIR}/engine/QEL.cl DESTINATION ${QEL_SHARE_DIR} COMPONENT qel-server)
  install(FILES ${QEL_PACKAGING}/qel-server.sysusers DESTINATION lib/sysusers.d RENAME qel-server.conf
          COMPONENT qel-server)
  install(FILES ${QEL_PACKAGING}/qel-server.tmpfiles DESTINATION lib/tmpfiles.d RENAME qel-server.conf
          COMPONENT qel-server)
  install(FILES ${QEL_PACKAGING}/README.Debian DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qel-server
          COMPONENT qel-server)
  # The user and the directory before the unit's own set-up.
  set(QEL_POSTINST_SETUP [=[	# The service's user and directory (sysusers.d, tmpfiles.d).
	systemd-sysusers ${DPKG_ROOT:+--root="$DPKG_ROOT"} qel-server.conf
	if [ -x "$(command -v systemd-tmpfiles)" ]; then
		systemd-tmpfiles ${DPKG_ROOT:+--root="$DPKG_ROOT"} --create qel-server.conf >/dev/null || true
	fi]=])
  set(QEL_POSTRM_PURGE_NOTE ", the daemon's lock,\n# logs and kernel cache (a database put in /var/lib/qel stays; so does the\n# user qel)")
  set(QEL_POSTRM_PURGE [=[	rm -f "${DPKG_ROOT:-}/var/lib/qel/qel.lock" "${DPKG_ROOT:-}/var/lib/qel/qel.log" "${DPKG_ROOT:-}/var/lib/qel/qel-cl.log"
	rm -rf "${DPKG_ROOT:-}/var/cache/qel"
	rmdir --ignore-fail-on-non-empty "${DPKG_ROOT:-}/var/lib/qel" 2>/dev/null || true]=])
  qel_install_unit(qelSrv qel-server)
endif()

if(TARGET qelWeb)
  # The page, and of its npm libraries only what it serves (web/install-libs
  # fetches them).
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/web/static/ DESTINATION ${QEL_SHARE_DIR}/web/static COMPONENT qel-web)
  install(FILES ${QEL_3DMOL} DESTINATION ${QEL_SHARE_DIR}/web/lib/3dmol/build COMPONENT qel-web OPTIONAL)
  if(NOT EXISTS ${QEL_3DMOL})
    message(STATUS "web/node_modules missing (run web/install-libs): installing qelWeb's page will fail")
  endif()
  set(QEL_POSTINST_SETUP "")
  set(QEL_POSTRM_PURGE_NOTE "")
  set(QEL_POSTRM_PURGE "")
  qel_install_unit(qelWeb qel-web)
endif()

# The Python module (python/), when it is built: it installs itself with
# COMPONENT python3-qel under QEL_PYTHON_INSTALL_DIR (cmake/programs.cmake),
# and the package python3-qel exists exactly when that component has files.
get_cmake_property(QEL_INSTALL_COMPONENTS COMPONENTS)
if("python3-qel" IN_LIST QEL_INSTALL_COMPONENTS)
  qel_package_used(python3-qel)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/debian_packages.cmake)
