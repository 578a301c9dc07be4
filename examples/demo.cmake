# Converts the sample picture as a user would, in a directory of its own:
#   cmake -DSAMPLE=testcard.256 -DWORK=dir -DPIXDUMP=pixdump -P demo.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${SAMPLE}" DESTINATION "${WORK}")

execute_process(COMMAND "${PIXDUMP}" testcard.256 WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pixdump ended with status ${status}")
endif()
message(STATUS "Wrote ${WORK}/testcard.bmp")
