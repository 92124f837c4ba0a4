# Every program of the toolkit, in one list: installed (cmake/install.cmake),
# given a manual page (docs/man/NAME.1.md) and checked for the command-line
# convention (tests/cli). Those a configuration does not build are skipped.
set(QEL_PROGRAMS qelOvO qelAvA qelSrv qelMkDB qelQuery qelTable qelAvATop qelAvAMPI qelRefine qelSearch qelWeb qelPairs)
