# The release archives, as tools/release.sh builds them, checked as a
# stranger and a packager would meet them:
#   cmake -DSOURCE=dir -DSCRATCH=dir -DSAMPLE=testcard.256 -DWHAT=WHAT -P release_check.cmake
# WHAT is one of
#   build         the archives from the checkout, then twice more from the
#                 source archive, unpacked in two other directories without
#                 git and with build flags in the environment: all three
#                 sets byte for byte the same
#   lintian       no error and no warning on the Debian package, which
#                 depends on the C and C++ libraries and pixfit's decoders
#                 alone, and its programs work
#   tgz           the Linux archive's files, and its programs work
#   source        the source archive, unpacked away from any git repository,
#                 builds and passes the README's first command
#   zip           the Windows archive's files, and its programs work under
#                 Wine (WINE set)

include("${CMAKE_CURRENT_LIST_DIR}/package_helpers.cmake")

file(STRINGS "${SOURCE}/CMakeLists.txt" project_line REGEX "^project\\(pixtools VERSION")
string(REGEX REPLACE ".*VERSION ([0-9.]+).*" "\\1" version "${project_line}")
set(dist "${SCRATCH}/dist")
set(archives pixtools-${version}-linux-x86_64.tar.gz pixtools_${version}_amd64.deb
             pixtools-${version}-windows-x86_64.zip)

function(unpack archive into)
  file(REMOVE_RECURSE "${into}")
  file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${into}")
endfunction()

if(WHAT STREQUAL "build")
  # What tools/release.sh leaves in the checkout stays out of git.
  execute_process(COMMAND git -C "${SOURCE}" check-ignore -q dist/pixtools-${version}.tar.gz RESULT_VARIABLE ignored)
  if(NOT ignored EQUAL 0)
    message(FATAL_ERROR "dist/, where tools/release.sh puts the archives, is not ignored by git")
  endif()
  file(REMOVE_RECURSE "${SCRATCH}")
  run(bash "${SOURCE}/tools/release.sh" "${dist}")
  foreach(copy a "b/a longer path")
    unpack("${dist}/pixtools-${version}.tar.gz" "${SCRATCH}/${copy}")
    set(tree "${SCRATCH}/${copy}/pixtools-${version}")
    # As from a packager's shell, with build flags in the environment: the
    # archives must not take them.
    run(env -u SOURCE_DATE_EPOCH CXXFLAGS=-O0 "LDFLAGS=-Wl,-z,relro"
        bash "${tree}/tools/release.sh" "${tree}/dist")
    foreach(archive ${archives})
      execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${dist}/${archive}" "${tree}/dist/${archive}"
                      RESULT_VARIABLE differs)
      if(differs)
        message(FATAL_ERROR "${archive} built in ${tree} differs from the one built in ${SOURCE}")
      endif()
    endforeach()
  endforeach()
elseif(WHAT STREQUAL "lintian")
  set(deb "${dist}/pixtools_${version}_amd64.deb")
  find_program(LINTIAN lintian)
  if(NOT LINTIAN)
    message("lintian is not installed: the package goes unchecked")
    return()
  endif()
  execute_process(COMMAND "${LINTIAN}" --fail-on none "${deb}" OUTPUT_VARIABLE tags ERROR_VARIABLE ignored)
  if(tags MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "lintian on ${deb}:\n${tags}")
  endif()
  # What dpkg-shlibdeps finds: the C library, and for pixfit the C++ one
  # and Debian's packages of its decoders (zlib for a PNG's CRCs too).
  run(dpkg-deb -f "${deb}" Depends)
  set(at_least "\\(>= [^)]+\\)")
  if(NOT output MATCHES "^libc6 ${at_least}, libjpeg62-turbo ${at_least}, libpng16-16 ${at_least}, libstdc\\+\\+6 ${at_least}, zlib1g ${at_least}\n$")
    message(FATAL_ERROR "the package depends on other libraries than the C and C++ ones and pixfit's decoders: ${output}")
  endif()
  file(REMOVE_RECURSE "${SCRATCH}/deb")
  run(dpkg-deb -x "${deb}" "${SCRATCH}/deb")
  # pixdump and pixmake need the C library alone.
  foreach(program pixdump pixmake)
    run(readelf --dynamic "${SCRATCH}/deb/usr/bin/${program}")
    string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${output}")
    if(NOT needed STREQUAL "Shared library: [libc.so.6]")
      message(FATAL_ERROR "${program} needs more than the C library: ${needed}")
    endif()
  endforeach()
  expect_files("${SCRATCH}/deb/usr" bin/pixdump bin/pixfit bin/pixmake share/doc/pixtools/NEWS.md.gz
               share/doc/pixtools/README.md.gz share/doc/pixtools/changelog.gz share/doc/pixtools/copyright
               share/man/man1/pixdump.1.gz share/man/man1/pixfit.1.gz share/man/man1/pixmake.1.gz)
  run(gzip -d -c "${SCRATCH}/deb/usr/share/doc/pixtools/changelog.gz")
  if(NOT output MATCHES "pixdump and pixmake" OR NOT output MATCHES "pixfit")
    message(FATAL_ERROR "the package's changelog doesn't name the three programs:\n${output}")
  endif()
  expect_programs_work("${SCRATCH}/deb/usr/bin" "")
elseif(WHAT STREQUAL "tgz")
  unpack("${dist}/pixtools-${version}-linux-x86_64.tar.gz" "${SCRATCH}/tgz")
  set(top "${SCRATCH}/tgz/pixtools-${version}-linux-x86_64")
  expect_files("${top}" bin/pixdump bin/pixfit bin/pixmake share/doc/pixtools/LICENSE share/doc/pixtools/NEWS.md
               share/doc/pixtools/README.md share/doc/pixtools/libraries/libjpeg62-turbo share/doc/pixtools/libraries/libpng16-16
               share/doc/pixtools/libraries/zlib1g share/man/man1/pixdump.1.gz share/man/man1/pixfit.1.gz
               share/man/man1/pixmake.1.gz)
  foreach(program pixdump pixfit)
    run(readelf --dynamic "${top}/bin/${program}")
    if(NOT output MATCHES "no dynamic section")
      message(FATAL_ERROR "the archive's ${program} is not statically linked:\n${output}")
    endif()
  endforeach()
  expect_programs_work("${top}/bin" "")
elseif(WHAT STREQUAL "source")
  # Away from any repository: in the system's temporary directory.
  string(RANDOM LENGTH 8 tag)
  set(away "/tmp/pixtools-source-${tag}")
  unpack("${dist}/pixtools-${version}.tar.gz" "${away}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --workflow --preset demo
                  WORKING_DIRECTORY "${away}/pixtools-${version}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(REMOVE_RECURSE "${away}")
  # It builds all three programs and says where they are.
  if(NOT status EQUAL 0 OR NOT out MATCHES "testcard.256 -> testcard.bmp\n" OR NOT out MATCHES "testcard.bmp -> testcard.256\n"
     OR NOT out MATCHES "build/release/pixmake/pixmake and [^\n]*build/release/pixfit/pixfit\n")
    message(FATAL_ERROR "the README's first command in the unpacked source ended with ${status}:\n${out}${err}")
  endif()
elseif(WHAT STREQUAL "zip")
  run(cpack --config "${BUILD}/CPackConfig.cmake" -G ZIP -B "${SCRATCH}/package")
  file(GLOB zip "${SCRATCH}/package/*.zip")
  unpack("${zip}" "${SCRATCH}/zip")
  set(top "${SCRATCH}/zip/pixtools-${version}-windows-x86_64")
  set(notices libraries/libjpeg-turbo.txt libraries/libpng1.6.txt libraries/zlib.txt)
  expect_files("${top}" LICENSE.txt README.txt pixdump.exe pixdump.txt pixfit.exe pixfit.txt pixmake.exe pixmake.txt
               ${notices})
  foreach(text LICENSE.txt README.txt pixdump.txt pixfit.txt pixmake.txt ${notices})
    # The lines that don't end in CR LF (file(READ) would hide the CRs).
    execute_process(COMMAND grep -c -v "\r$" "${top}/${text}" OUTPUT_VARIABLE bare)
    if(NOT bare STREQUAL "0\n")
      message(FATAL_ERROR "${text} has lines that don't end in CR LF: ${bare}")
    endif()
  endforeach()
  # With the address layout fixed, as wine_prefix.cmake says why.
  set(RUNNER "${SETARCH}" -R "${WINE}")
  expect_programs_work("${top}" .exe)
else()
  message(FATAL_ERROR "WHAT must be build, lintian, tgz, source or zip")
endif()
