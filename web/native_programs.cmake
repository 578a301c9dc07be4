# The command-line programs the browser tests compare the page with, in
# OUT/pixdump/pixdump, OUT/pixmake/pixmake and OUT/pixfit/pixfit: copied
# from FROM, a native build (the check preset's) where it has them, or else
# built there now, so that the web preset's tests run in a fresh clone with
# nothing built; and the tests' table of picture kinds, written by that
# build's write_picture_kinds into OUT/picture-kinds.
#   cmake -DSOURCE=dir -DFROM=dir -DOUT=dir -P native_programs.cmake
foreach(made pixdump/pixdump pixmake/pixmake pixfit/pixfit tests/write_picture_kinds)
  if(NOT EXISTS "${FROM}/${made}")
    message(STATUS "building the native programs in ${OUT}/build")
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${OUT}/build" -DCMAKE_BUILD_TYPE=Release
                            -DPIX_TESTS=ON RESULT_VARIABLE failed OUTPUT_QUIET)
    if(NOT failed)
      execute_process(COMMAND "${CMAKE_COMMAND}" --build "${OUT}/build"
                              --target pixdump pixmake pixfit write_picture_kinds
                      RESULT_VARIABLE failed OUTPUT_QUIET)
    endif()
    if(failed)
      message(FATAL_ERROR "the native programs could not be built in ${OUT}/build")
    endif()
    set(FROM "${OUT}/build")
    break()
  endif()
endforeach()
foreach(program pixdump pixmake pixfit)
  file(COPY "${FROM}/${program}/${program}" DESTINATION "${OUT}/${program}")
endforeach()
file(REMOVE_RECURSE "${OUT}/picture-kinds")
execute_process(COMMAND "${FROM}/tests/write_picture_kinds" "${OUT}/picture-kinds" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "write_picture_kinds failed")
endif()
