# The command-line programs the browser tests compare the page with, in
# OUT/pixdump/pixdump, OUT/pixmake/pixmake and OUT/pixfit/pixfit: copied
# from FROM, a native build (the check preset's) where it has them, or else
# built there now, so that the web preset's tests run in a fresh clone with
# nothing built.
#   cmake -DSOURCE=dir -DFROM=dir -DOUT=dir -P native_programs.cmake
foreach(program pixdump pixmake pixfit)
  if(NOT EXISTS "${FROM}/${program}/${program}")
    message(STATUS "building the native programs in ${OUT}/build")
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${OUT}/build" -DCMAKE_BUILD_TYPE=Release
                    RESULT_VARIABLE failed OUTPUT_QUIET)
    if(NOT failed)
      execute_process(COMMAND "${CMAKE_COMMAND}" --build "${OUT}/build" --target pixdump pixmake pixfit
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
