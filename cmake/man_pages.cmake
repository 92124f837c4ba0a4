# Manual pages: docs/man/NAME.1.md through pandoc, one per installed program.
find_program(QEL_PANDOC pandoc)
if(NOT QEL_PANDOC)
  message(STATUS "pandoc not found: the manual pages are not built")
  return()
endif()
set(QEL_MAN_PAGES)
foreach(program IN LISTS QEL_INSTALLED_PROGRAMS)
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${program}.1.md)
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
  if(EXISTS ${source})
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${QEL_PANDOC} -f markdown-smart -s -t man -M "footer=qel ${PROJECT_VERSION}" -o ${page} ${source}
      DEPENDS ${source}
      COMMENT "Manual page ${program}.1")
    list(APPEND QEL_MAN_PAGES ${page})
  else()
    message(WARNING "no manual page source docs/man/${program}.1.md")
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${QEL_MAN_PAGES})
install(FILES ${QEL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
