# Run at install time (install(CODE)): writes a package's lintian overrides,
# its fixed ones (packaging/lintian/PACKAGE) followed by one
# hardening-no-fortify-functions line for each of its programs that imports
# no fortified (__*_chk) function. Every program is built with
# _FORTIFY_SOURCE; which ones end up calling a checked function depends on
# the code the compiler sees, so the list is read off the installed programs.
# Inputs: QEL_OVERRIDES_IN (may not exist), QEL_OVERRIDES_OUT, QEL_OVERRIDES_BINDIR,
# QEL_OVERRIDES_PROGRAMS, QEL_OBJDUMP.
set(text "")
if(EXISTS "${QEL_OVERRIDES_IN}")
  file(READ "${QEL_OVERRIDES_IN}" text)
endif()
set(unchecked "")
foreach(program IN LISTS QEL_OVERRIDES_PROGRAMS)
  set(path "${QEL_OVERRIDES_BINDIR}/${program}")
  if(NOT EXISTS "${path}")
    continue()
  endif()
  execute_process(COMMAND "${QEL_OBJDUMP}" -T "${path}" OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  # A fortified call ends in _chk (__memcpy_chk); __stack_chk_fail is the stack
  # protector's.
  if(NOT symbols MATCHES "__[a-z0-9_]+_chk\n")
    string(APPEND unchecked "hardening-no-fortify-functions [usr/bin/${program}]\n")
  endif()
endforeach()
if(unchecked)
  string(APPEND text "# Built with -D_FORTIFY_SOURCE=2 like the other programs (QEL_DEBIAN_FLAGS);\n"
                     "# the compiler found no call in these whose size it could not check.\n" "${unchecked}")
endif()
if(text)
  file(WRITE "${QEL_OVERRIDES_OUT}" "${text}")
endif()
