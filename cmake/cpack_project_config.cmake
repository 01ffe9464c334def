# Read by cpack for every package it makes. The source tarball holds the
# source tree as it stands, under quelmorantis-<version>/ and nothing more:
# not under the /usr that the binary packages install to.
if(CPACK_INSTALLED_DIRECTORIES)
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
  set(CPACK_SET_DESTDIR OFF)
endif()
