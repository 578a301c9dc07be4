# What the install and release checks share, for cmake -P scripts:
#   run(COMMAND...)             runs it, fails the check unless it ends with 0,
#                               and leaves what it printed in `output`
#   expect_files(root FILE...)  exactly those files below root
#   expect_programs_work(bin suffix)
#                               the programs in bin convert SAMPLE there and back
#                               (in SCRATCH/work, run by RUNNER if set)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} ended with ${status}:\n${out}${err}")
  endif()
  set(output "${out}${err}" PARENT_SCOPE)
endfunction()

# Exactly the files `expected`, below `root`.
function(expect_files root)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
  list(SORT found)
  set(expected ${ARGN})
  list(SORT expected)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "below ${root}: ${found}\nexpected: ${expected}")
  endif()
endfunction()

# The programs in `bin` take the sample picture there and back, printing
# their completion lines (whose line ends the command-line tests check);
# RUNNER runs them (Wine).
function(expect_programs_work bin suffix)
  set(work "${SCRATCH}/work")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}/back")
  file(COPY "${SAMPLE}" DESTINATION "${work}")
  run(${RUNNER} "${bin}/pixdump${suffix}" testcard.256 WORKING_DIRECTORY "${work}")
  string(REPLACE "\r" "" output "${output}")
  if(NOT output STREQUAL "testcard.256 -> testcard.bmp\n")
    message(FATAL_ERROR "pixdump in ${bin} printed: ${output}")
  endif()
  file(RENAME "${work}/testcard.bmp" "${work}/back/testcard.bmp")
  run(${RUNNER} "${bin}/pixmake${suffix}" testcard.bmp WORKING_DIRECTORY "${work}/back")
  run("${CMAKE_COMMAND}" -E compare_files "${work}/testcard.256" "${work}/back/testcard.256")
endfunction()
