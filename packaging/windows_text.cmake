# A text file for Windows users: CR LF line ends, and a manual page
# rendered from its roff source first, as plain text.
#   cmake -DIN=file -DOUT=file [-DGROFF=groff] -P windows_text.cmake
if(GROFF)
  execute_process(COMMAND "${GROFF}" -man -rHY=0 -Tutf8 -P-cbou "${IN}"
    OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "groff on ${IN} (status ${status}):\n${errors}")
  endif()
else()
  file(READ "${IN}" text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
