# A manual page passes groff's checks with every warning on, lists every
# exit status the programs end with, and says what becomes of a link:
#   cmake -DPAGE=pixdump.1 -P man_lint.cmake
execute_process(COMMAND groff -man -ww -z "${PAGE}" RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff on ${PAGE} (status ${status}):\n${warnings}")
endif()

file(READ "${PAGE}" page)
string(REGEX MATCH "\n\\.SH EXIT STATUS\n[^\n]*(\n[^.][^\n]*|\n\\.[^S][^\n]*)*" statuses "${page}")
# 0, 1, the error number, 255 for Ctrl+C, and SIGTERM's, SIGHUP's and SIGQUIT's.
foreach(status 0 1 255 143 129 131)
  if(NOT statuses MATCHES "(^|[^0-9])${status}([^0-9]|$)")
    message(FATAL_ERROR "${PAGE}'s EXIT STATUS leaves out ${status}:${statuses}")
  endif()
endforeach()
# An output that is a symbolic link has its target replaced, not written
# where it stands.
string(REPLACE "\n" " " flowing "${page}")
if(flowing MATCHES "symbolic link to an existing file[^.;]* in place")
  message(FATAL_ERROR "${PAGE} says a symbolic link is written in place; its target is replaced")
endif()
