# A manual page passes groff's checks with every warning on:
#   cmake -DPAGE=pixdump.1 -P man_lint.cmake
execute_process(COMMAND groff -man -ww -z "${PAGE}" RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff on ${PAGE} (status ${status}):\n${warnings}")
endif()
