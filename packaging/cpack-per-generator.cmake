# Read by cpack for each generator: the Debian package installs under /usr,
# the .tar.gz holds the install tree itself.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
