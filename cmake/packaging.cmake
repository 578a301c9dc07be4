# Packages of the install tree: a Debian package and a plain .tar.gz.
#   cpack -G DEB    cpack -G TGZ      (in the build directory)
set(CPACK_PACKAGE_NAME pixtools)
set(CPACK_PACKAGE_VENDOR "The pixtools developers")
set(CPACK_PACKAGE_CONTACT "The pixtools developers <pixtools@users.noreply.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert SWOS .256 title screens to and from 8-bit BMP files")
set(CPACK_PACKAGE_DESCRIPTION
    "pixdump turns the 320x200, 256-colour title screens of the football game SWOS into uncompressed 8-bit BMP files that any paint program opens, and pixmake turns such bitmaps back into screen files, byte for byte.")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# Statically linked: the programs depend on no other package.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/packaging-per-generator.cmake)
include(CPack)
