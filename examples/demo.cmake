# Takes the sample picture through both programs, as a user would, in a
# directory of its own, and shows that it comes back unchanged:
#   cmake -DSAMPLE=testcard.256 -DWORK=dir -DPIXDUMP=pixdump -DPIXMAKE=pixmake [-DPIXFIT=pixfit] -P demo.cmake
# and says where the programs are.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/back")
file(COPY "${SAMPLE}" DESTINATION "${WORK}")

function(convert program directory input)
  execute_process(COMMAND "${program}" "${input}" WORKING_DIRECTORY "${directory}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${program} ${input} ended with status ${status}")
  endif()
endfunction()

convert("${PIXDUMP}" "${WORK}" testcard.256)
file(COPY "${WORK}/testcard.bmp" DESTINATION "${WORK}/back")
convert("${PIXMAKE}" "${WORK}/back" testcard.bmp)

execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/testcard.256" "${WORK}/back/testcard.256"
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "back/testcard.256 differs from testcard.256")
endif()
message(STATUS "${WORK}/testcard.bmp converted back to back/testcard.256: identical to the original")
if(PIXFIT)
  message(STATUS "The programs: ${PIXDUMP}, ${PIXMAKE} and ${PIXFIT}")
else()
  message(STATUS "The programs: ${PIXDUMP} and ${PIXMAKE}; pixfit is not built without its decoders' headers "
                 "(Debian's libpng-dev, libjpeg62-turbo-dev and libgif-dev)")
endif()
