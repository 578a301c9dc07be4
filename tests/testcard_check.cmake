# The committed sample picture is exactly what its generator draws.
#   cmake -DGENERATOR=make_testcard -DCOMMITTED=testcard.256 -DSCRATCH=file -P testcard_check.cmake
execute_process(COMMAND "${GENERATOR}" "${SCRATCH}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_testcard ended with status ${status}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${SCRATCH}" "${COMMITTED}" RESULT_VARIABLE differ)
file(REMOVE "${SCRATCH}")
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is not what make_testcard draws: rebuild it with the testcard target")
endif()
