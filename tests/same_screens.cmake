# The same screens on two hosts: each picture of the table of kinds
# (picture_kinds.cmake) through the reference pixfit (Linux's) and through
# the one under test (Windows', run by RUNNER: Wine), each in a folder of
# its own; the line each prints (its line end aside), its exit status and
# the bytes of the screen it makes must be the same.
#   cmake -DREFERENCE=pixfit -DCANDIDATE=pixfit.exe [-DRUNNER=wine -DSETARCH=setarch]
#         -DSCRATCH=dir -P same_screens.cmake
cmake_minimum_required(VERSION 3.25)

# Wine is started with the address layout fixed, as wine_prefix.cmake says
# why: each of the table's pictures is a run of its own.
if(RUNNER)
  if(NOT SETARCH)
    message(FATAL_ERROR "RUNNER needs SETARCH, to run it with the address layout fixed")
  endif()
  set(RUNNER "${SETARCH}" -R ${RUNNER})
endif()

set(OUT "${SCRATCH}/pictures")
include("${CMAKE_CURRENT_LIST_DIR}/picture_kinds.cmake")

# pixfit on `name` in a folder of its own below SCRATCH/`host`: what it
# printed (LF line ends), its status and its screen's SHA-256 ("none").
function(fit host name out)
  set(dir "${SCRATCH}/${host}/${name}")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${OUT}/${name}" "${dir}/${name}")
  execute_process(COMMAND ${ARGN} -- ${name} WORKING_DIRECTORY "${dir}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE printed)
  string(REPLACE "\r\n" "\n" printed "${printed}")
  file(GLOB screens "${dir}/*.256")
  set(digest none)
  if(screens)
    file(SHA256 "${screens}" digest)
  endif()
  set(${out} "status ${status}, screen ${digest}, printed: ${printed}" PARENT_SCOPE)
endfunction()

file(GLOB names RELATIVE "${OUT}" "${OUT}/*")
list(LENGTH names count)
if(count LESS 50)
  message(FATAL_ERROR "only ${count} pictures in ${OUT}")
endif()
set(differ "")
set(refused 0)
foreach(name IN LISTS names)
  fit(reference ${name} expected "${REFERENCE}")
  fit(candidate ${name} got ${RUNNER} "${CANDIDATE}")
  if(NOT got STREQUAL expected)
    string(APPEND differ "${name}:\n  reference ${expected}  candidate ${got}")
  endif()
  if(expected MATCHES "^status 1, screen none, printed: Error: ")
    math(EXPR refused "${refused} + 1")
  elseif(NOT expected MATCHES "^status 0, screen [0-9a-f]+, ")
    string(APPEND differ "${name}: not converted by the reference: ${expected}")
  endif()
endforeach()
if(differ)
  message(FATAL_ERROR "${differ}")
endif()
message(STATUS "${count} pictures, ${refused} of them refused, alike on both hosts")
