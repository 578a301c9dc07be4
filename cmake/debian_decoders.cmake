# pixfit's decoders for a host without Debian's libraries (the Windows
# build, the web page): zlib, libpng and libjpeg-turbo compiled from
# Debian's source packages, with Debian's patches, at the versions of the
# -dev packages installed here, so that every host decodes a picture with
# the same code as Linux does.
#
# The sources come through apt-get with a deb-src list of this build's
# own, and private lists and cache, so that the system's apt state is left
# as it is (an `apt-get update` against another list but the system's
# lists would delete the system's). Everything lives in
# <build>/debian_decoders: the sources as fetched and unpacked, each
# library's build, and the headers and static libraries they install. A
# library whose version and build settings are those of its last build is
# not built again; removing the folder fetches and builds it all anew.
#
# Defines the imported targets PNG::PNG (with ZLIB::ZLIB) and JPEG::JPEG,
# and PIX_DECODER_SOURCES (name and source folder of each library, for its
# licence) and PIX_DECODER_VERSIONS.
# PIX_DECODERS_WITHOUT_SETJMP: libpng without setjmp (the page has none).
include_guard(GLOBAL)

set(pix_decoders_dir ${PROJECT_BINARY_DIR}/debian_decoders)
set(pix_decoders_prefix ${pix_decoders_dir}/prefix)

# Runs a command in the folder of the fetched sources, stopping the
# configuration where it fails.
function(pix_decoders_run what)
  file(MAKE_DIRECTORY ${pix_decoders_dir}/fetched)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${pix_decoders_dir}/fetched
                  RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(failed)
    message(FATAL_ERROR "${what} failed:\n${output}")
  endif()
endfunction()

# The private apt state: a deb-src list of the release this system runs,
# its package lists, fetched once, and a cache.
function(pix_decoders_apt_options out)
  set(apt ${pix_decoders_dir}/apt)
  set(${out} -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=${apt}/sources
             -o Dir::State::Lists=${apt}/lists -o Dir::Cache=${apt}/cache PARENT_SCOPE)
endfunction()

function(pix_decoders_update_lists)
  set(apt ${pix_decoders_dir}/apt)
  if(EXISTS ${apt}/lists/updated)
    return()
  endif()
  find_program(PIX_APT_GET apt-get)
  find_program(PIX_DPKG_SOURCE dpkg-source)
  if(NOT PIX_APT_GET OR NOT PIX_DPKG_SOURCE)
    message(FATAL_ERROR "The decoders of this build are compiled from Debian's sources: apt-get and dpkg-source (package dpkg-dev) are needed")
  endif()
  file(STRINGS /etc/os-release codename REGEX "^VERSION_CODENAME=")
  string(REGEX REPLACE "^VERSION_CODENAME=\"?([a-z]+)\"?$" "\\1" codename "${codename}")
  if(NOT codename)
    message(FATAL_ERROR "The decoders of this build are compiled from Debian's sources: /etc/os-release names no release")
  endif()
  file(MAKE_DIRECTORY ${apt}/sources ${apt}/lists/partial ${apt}/cache/archives/partial)
  file(WRITE ${apt}/sources/debian.sources
"Types: deb-src
URIs: http://deb.debian.org/debian
Suites: ${codename} ${codename}-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: ${codename}-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
")
  pix_decoders_apt_options(options)
  message(STATUS "Fetching the lists of Debian's ${codename} sources")
  pix_decoders_run("apt-get update" ${PIX_APT_GET} ${options} update)
  file(TOUCH ${apt}/lists/updated)
endfunction()

# The archive's newest revision of the upstream version of `version` of
# the source package `source`, into `out`: the security update that has
# replaced the version installed.
function(pix_decoders_security_update source version out)
  string(REGEX REPLACE "-[^-]*$" "" upstream "${version}")
  pix_decoders_apt_options(options)
  execute_process(COMMAND apt-cache ${options} showsrc --only-source ${source} OUTPUT_VARIABLE records ERROR_QUIET)
  string(REGEX MATCHALL "\nVersion: [^\n]+" versions "\n${records}")
  set(newest "")
  foreach(candidate IN LISTS versions)
    string(REPLACE "\nVersion: " "" candidate "${candidate}")
    string(FIND "${candidate}" "${upstream}-" at)
    if(NOT at EQUAL 0)
      continue()
    endif()
    if(newest)
      execute_process(COMMAND dpkg --compare-versions ${candidate} gt ${newest} RESULT_VARIABLE older)
    endif()
    if(NOT newest OR NOT older)
      set(newest ${candidate})
    endif()
  endforeach()
  if(NOT newest)
    message(FATAL_ERROR "Debian's archive has no source of ${source} ${upstream}, the version installed here")
  endif()
  set(${out} ${newest} PARENT_SCOPE)
endfunction()

# Fetches and unpacks the source package `source` at the version of the
# installed package `installed`, or of the archive's newest revision of
# that upstream version where the archive no longer has that one; sets
# `out_dir` to the unpacked tree and `out_version` to its version.
function(pix_decoders_source source installed out_dir out_version)
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${installed}
                  RESULT_VARIABLE missing OUTPUT_VARIABLE version ERROR_QUIET)
  if(missing OR NOT version)
    message(FATAL_ERROR "The decoders of this build are the versions of Debian's ${installed}: install it (tools/check.sh does)")
  endif()
  # The version taken for this installed one, once it is unpacked.
  set(taken ${pix_decoders_dir}/sources/${source}-for-${installed}-${version})
  string(REGEX REPLACE ":" "_" taken "${taken}")
  if(EXISTS ${taken})
    file(READ ${taken} version)
  endif()
  string(REGEX REPLACE "^[0-9]+:" "" bare "${version}")  # no epoch in a file's name
  set(unpacked ${pix_decoders_dir}/sources/${source}-${bare})
  if(NOT EXISTS ${unpacked}/debian/changelog)
    pix_decoders_update_lists()
    pix_decoders_apt_options(options)
    set(fetched ${pix_decoders_dir}/fetched)
    file(MAKE_DIRECTORY ${fetched})
    execute_process(COMMAND ${PIX_APT_GET} ${options} source --download-only ${source}=${version}
                    WORKING_DIRECTORY ${fetched} RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    set(wanted ${version})
    if(failed)
      pix_decoders_security_update(${source} ${version} version)
      message(NOTICE "Debian's archive no longer has ${source} ${wanted} (installed here): building ${version}, its security update")
      pix_decoders_run("apt-get source ${source}=${version}"
                       ${PIX_APT_GET} ${options} source --download-only ${source}=${version})
    endif()
    string(REGEX REPLACE "^[0-9]+:" "" bare "${version}")
    set(unpacked ${pix_decoders_dir}/sources/${source}-${bare})
    file(REMOVE_RECURSE ${unpacked})
    file(MAKE_DIRECTORY ${pix_decoders_dir}/sources)
    # apt has checked the files against the archive's signed lists.
    pix_decoders_run("dpkg-source -x ${source}_${bare}.dsc"
                     ${PIX_DPKG_SOURCE} --no-check --no-copy -x ${fetched}/${source}_${bare}.dsc ${unpacked})
    file(WRITE ${taken} "${version}")
  endif()
  set(${out_dir} ${unpacked} PARENT_SCOPE)
  set(${out_version} ${version} PARENT_SCOPE)
endfunction()

# Configures and builds one library with the toolchain of this build, its
# own CMake options after OPTIONS, C_FLAGS added to its compiler's, the
# targets to build after
# TARGETS; each FILES pair `from to` is then copied, `from` relative to the
# library's build folder or, as `SOURCE/...`, to its source, `to` relative
# to the prefix.
function(pix_decoders_build name source_dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "C_FLAGS" "OPTIONS;TARGETS;FILES")
  set(build ${pix_decoders_dir}/build/${name})
  set(settings "${source_dir}|${CMAKE_TOOLCHAIN_FILE}|${CMAKE_BUILD_TYPE}|${arg_C_FLAGS}|${arg_OPTIONS}|${arg_FILES}")
  set(stamp ${pix_decoders_dir}/${name}.built)
  if(EXISTS ${stamp})
    file(READ ${stamp} built)
    if(built STREQUAL settings)
      return()
    endif()
  endif()
  message(STATUS "Building Debian's ${name} for pixfit (${source_dir})")
  string(TIMESTAMP started "%s")
  file(REMOVE_RECURSE ${build})
  # Reproducible, as the project's own code: no build paths in the objects.
  # Quoted, for a path with spaces: the flags go into the commands as
  # they stand.
  set(flags "\"-ffile-prefix-map=${source_dir}/=\" \"-ffile-prefix-map=${build}/=\" ${arg_C_FLAGS}")
  pix_decoders_run("Configuring ${name}" ${CMAKE_COMMAND} -S ${source_dir} -B ${build} -G ${CMAKE_GENERATOR}
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCMAKE_C_FLAGS=${flags} -DCMAKE_INSTALL_PREFIX=${pix_decoders_prefix} ${arg_OPTIONS})
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  pix_decoders_run("Building ${name}" ${CMAKE_COMMAND} --build ${build} --parallel ${cores} --target ${arg_TARGETS})
  list(LENGTH arg_FILES count)
  math(EXPR last "${count} - 1")
  foreach(at RANGE 0 ${last} 2)
    math(EXPR next "${at} + 1")
    list(GET arg_FILES ${at} from)
    list(GET arg_FILES ${next} to)
    if(from MATCHES "^SOURCE/(.*)$")
      set(from ${source_dir}/${CMAKE_MATCH_1})
    else()
      set(from ${build}/${from})
    endif()
    get_filename_component(into ${pix_decoders_prefix}/${to} DIRECTORY)
    file(MAKE_DIRECTORY ${into})
    file(COPY_FILE ${from} ${pix_decoders_prefix}/${to})
  endforeach()
  string(TIMESTAMP finished "%s")
  math(EXPR seconds "${finished} - ${started}")
  message(STATUS "Building Debian's ${name} for pixfit: ${seconds} s")
  file(WRITE ${stamp} "${settings}")
endfunction()

function(pix_debian_decoders)
  set(prefix ${pix_decoders_prefix})
  pix_decoders_source(zlib zlib1g-dev zlib_dir zlib_version)
  pix_decoders_source(libpng1.6 libpng-dev png_dir png_version)
  pix_decoders_source(libjpeg-turbo libjpeg62-turbo-dev jpeg_dir jpeg_version)

  # Only the static libraries, and no program of theirs.
  # Debian's zlib leaves out the win32 folder, whose resource file zlib's
  # CMake lists for the shared library on a system neither Unix nor mingw
  # (WASI); only the static library is built, which has none.
  if(NOT EXISTS ${zlib_dir}/win32/zlib1.rc)
    file(WRITE ${zlib_dir}/win32/zlib1.rc "")
  endif()
  pix_decoders_build(zlib ${zlib_dir} TARGETS zlibstatic
    FILES libzlibstatic.a lib/libz.a zconf.h include/zconf.h SOURCE/zlib.h include/zlib.h)

  set(png_options -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
      -DZLIB_LIBRARY=${prefix}/lib/libz.a -DZLIB_INCLUDE_DIR=${prefix}/include)
  if(PIX_DECODERS_WITHOUT_SETJMP)
    # Errors end in the error handler the caller gives, which must not
    # return; the simplified API, which needs setjmp, goes with it. The
    # page has no files and no console for libpng's own reading and
    # messages: what would be left unused, and would weigh on the page, is
    # left out.
    file(WRITE ${pix_decoders_dir}/png_for_the_page.dfa "option SETJMP off\noption STDIO off\n")
    list(APPEND png_options -DDFA_XTRA=${pix_decoders_dir}/png_for_the_page.dfa)
  endif()
  pix_decoders_build(libpng ${png_dir} OPTIONS ${png_options} TARGETS png_static
    FILES libpng16.a lib/libpng16.a SOURCE/png.h include/png.h SOURCE/pngconf.h include/pngconf.h
          pnglibconf.h include/pnglibconf.h)

  # The SIMD code needs nasm, which this build does without: the C code's
  # pixels are the same, for the integer transform pixfit uses.
  pix_decoders_build(libjpeg-turbo ${jpeg_dir}
    OPTIONS -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
    TARGETS jpeg-static
    FILES libjpeg.a lib/libjpeg.a jconfig.h include/jconfig.h SOURCE/jpeglib.h include/jpeglib.h
          SOURCE/jmorecfg.h include/jmorecfg.h SOURCE/jerror.h include/jerror.h)

  add_library(ZLIB::ZLIB STATIC IMPORTED GLOBAL)
  set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION ${prefix}/lib/libz.a
                        INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)
  add_library(PNG::PNG STATIC IMPORTED GLOBAL)
  set_target_properties(PNG::PNG PROPERTIES IMPORTED_LOCATION ${prefix}/lib/libpng16.a
                        INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
  add_library(JPEG::JPEG STATIC IMPORTED GLOBAL)
  set_target_properties(JPEG::JPEG PROPERTIES IMPORTED_LOCATION ${prefix}/lib/libjpeg.a
                        INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)
  set(PIX_DECODER_SOURCES zlib ${zlib_dir} libpng1.6 ${png_dir} libjpeg-turbo ${jpeg_dir}
      CACHE INTERNAL "Each library's name and the folder of its Debian source, which holds its notices")
  set(PIX_DECODER_VERSIONS "zlib ${zlib_version}, libpng1.6 ${png_version}, libjpeg-turbo ${jpeg_version}"
      CACHE INTERNAL "The versions of Debian's sources the decoders are built from")
  message(STATUS "pixfit's decoders: Debian's ${PIX_DECODER_VERSIONS}")
endfunction()
