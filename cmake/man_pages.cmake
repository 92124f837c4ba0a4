# Manual pages: docs/man/NAME.1.md through pandoc, one per installed program,
# installed compressed (gzip -9n, as Debian wants them) in the program's
# package; build/man/NAME.1 stays for man -l.
find_program(QEL_PANDOC pandoc)
if(NOT QEL_PANDOC)
  message(STATUS "pandoc not found: the manual pages are not built")
  return()
endif()
find_program(QEL_GZIP gzip REQUIRED)
set(QEL_MAN_PAGES)
foreach(program IN LISTS QEL_INSTALLED_PROGRAMS)
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${program}.1.md)
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
  if(NOT EXISTS ${source})
    message(WARNING "no manual page source docs/man/${program}.1.md")
    continue()
  endif()
  add_custom_command(OUTPUT ${page} ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${QEL_PANDOC} -f markdown-smart -s -t man -M "footer=qel ${PROJECT_VERSION}" -o ${page} ${source}
    COMMAND ${QEL_GZIP} -9nf -k ${page}
    DEPENDS ${source}
    COMMENT "Manual page ${program}.1")
  list(APPEND QEL_MAN_PAGES ${page})
  qel_package_of(${program} package)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${package})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${QEL_MAN_PAGES})
