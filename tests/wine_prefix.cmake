# Makes the Wine prefix the tests share, and starts a Wine server that stays
# up until the cleanup stops it, with Wine's background services, so that
# the runs, many at once, all find one server rather than racing a server
# that is shutting down, and none of them starts the services itself (they
# would hold on to its standard error and keep the test runner waiting).
#   cmake -DWINE=wine -DWINESERVER=wineserver -DSETARCH=setarch -DACTION=start|stop -P wine_prefix.cmake
# (WINEPREFIX set). Wine's loader runs with the address layout fixed, as
# every run of the tests does: drawn at random, it now and then takes the
# addresses Wine needs, and the run ends at once with status 1.
function(run what)
  execute_process(COMMAND ${ARGN}
    INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null RESULT_VARIABLE status)
  set(${what} ${status} PARENT_SCOPE)
endfunction()

# Whatever server an earlier run left behind goes first, and is waited for.
run(ignored "${WINESERVER}" --kill)
run(ignored "${WINESERVER}" --wait)
if(ACTION STREQUAL "stop")
  return()
endif()

set(wine "${SETARCH}" -R "${WINE}")
run(status ${wine} wineboot --init)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wineboot ended with status ${status}")
endif()
run(ignored "${WINESERVER}" --wait)
run(status "${WINESERVER}" --persistent)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wineserver ended with status ${status}")
endif()
# The first run starts the services; a server still settling may refuse it.
foreach(attempt 1 2 3 4 5)
  run(status ${wine} cmd /c exit)
  if(status EQUAL 0)
    return()
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1)
endforeach()
message(FATAL_ERROR "the first run in the prefix ended with status ${status}")
