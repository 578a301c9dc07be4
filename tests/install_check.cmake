# The install tree, the .tar.gz of it and the installed programs:
#   cmake -DBUILD=dir -DSAMPLE=testcard.256 -DSCRATCH=dir -DWHAT=install|tgz [-DSTATIC=ON] -P install_check.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(tree bin/pixdump bin/pixfit bin/pixmake share/doc/pixtools/LICENSE share/doc/pixtools/NEWS.md
    share/doc/pixtools/README.md share/man/man1/pixdump.1.gz share/man/man1/pixfit.1.gz share/man/man1/pixmake.1.gz)
# A statically linked pixfit's libraries' notices.
if(STATIC)
  list(APPEND tree share/doc/pixtools/libraries/libjpeg62-turbo share/doc/pixtools/libraries/libpng16-16
       share/doc/pixtools/libraries/zlib1g)
endif()

include("${CMAKE_CURRENT_LIST_DIR}/package_helpers.cmake")

if(WHAT STREQUAL "install")
  run("${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${SCRATCH}/prefix")
  expect_files("${SCRATCH}/prefix" ${tree})
  expect_programs_work("${SCRATCH}/prefix/bin" "")
  set(ENV{DESTDIR} "${SCRATCH}/staged")
  run("${CMAKE_COMMAND}" --install "${BUILD}" --prefix /opt/pixtools)
  expect_files("${SCRATCH}/staged/opt/pixtools" ${tree})
elseif(WHAT STREQUAL "tgz")
  run(cpack --config "${BUILD}/CPackConfig.cmake" -G TGZ -B "${SCRATCH}/package")
  file(GLOB tgz "${SCRATCH}/package/*.tar.gz")
  file(ARCHIVE_EXTRACT INPUT "${tgz}" DESTINATION "${SCRATCH}/root")
  file(GLOB top "${SCRATCH}/root/*")
  expect_files("${top}" ${tree})
  expect_programs_work("${top}/bin" "")
else()
  message(FATAL_ERROR "WHAT must be install or tgz")
endif()
