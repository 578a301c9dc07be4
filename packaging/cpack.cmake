# Packages of the install tree, made by cpack in the build directory:
#   cpack -G TGZ    the programs as built (statically linked by default)
#   cpack -G DEB    in a build of the debian preset, as Debian's policy asks
#   cpack -G ZIP    in a build of the windows preset
# tools/release.sh makes all of them and the source archive.
set(CPACK_PACKAGE_NAME pixtools)
set(CPACK_PACKAGE_VENDOR "The pixtools developers")
set(CPACK_PACKAGE_CONTACT "The pixtools developers <pixtools@users.noreply.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert SWOS .256 title screens to and from pictures")
# Lines that fit Debian's 80 columns.
set(CPACK_PACKAGE_DESCRIPTION [[pixdump turns the 320x200, 256-colour title screens of the football game
SWOS into uncompressed 8-bit BMP files that any paint program opens, and
pixmake turns such bitmaps back into screen files. A screen whose palette
values lie in 0 to 63 comes back byte for byte. pixfit turns any PNG,
JPEG, GIF or BMP picture into a screen, with 256 colours chosen for it
among those the game can show.]])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" CPACK_SYSTEM_NAME)
set(CPACK_STRIP_FILES ON)
if(PIX_DEBIAN_PACKAGE)
  set(CPACK_GENERATOR DEB)
elseif(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs are linked against, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-per-generator.cmake)
include(CPack)
