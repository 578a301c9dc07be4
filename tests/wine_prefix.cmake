# Makes the Wine prefix the tests share, and starts a Wine server that stays
# up until `wineserver -k`, so that the runs, many at once, all find one
# server rather than racing a server that is shutting down.
#   cmake -DWINE=wine -DWINESERVER=wineserver -P wine_prefix.cmake   (WINEPREFIX set)
execute_process(COMMAND "${WINE}" wineboot --init RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wineboot ended with status ${status}")
endif()
execute_process(COMMAND "${WINESERVER}" --wait)
# The server leaves in the background; with standard output and error of
# its own it keeps no test runner waiting on them.
execute_process(COMMAND "${WINESERVER}" --persistent
  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wineserver ended with status ${status}")
endif()
