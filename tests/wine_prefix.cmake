# Makes the Wine prefix the tests share, and starts a Wine server that stays
# up until `wineserver -k`, with Wine's background services, so that the
# runs, many at once, all find one server rather than racing a server that
# is shutting down, and none of them starts the services itself (they would
# hold on to its standard error and keep the test runner waiting).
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
execute_process(COMMAND "${WINE}" cmd /c exit
  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the first run in the prefix ended with status ${status}")
endif()
