# Read by cpack once per generator: the name of each Windows package. The zip unpacks into a
# folder "Zorvane", whatever its own name.
if(CPACK_GENERATOR STREQUAL "ZIP")
    set(CPACK_PACKAGE_FILE_NAME "zorvane-${CPACK_PACKAGE_VERSION}-win64")
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_PACKAGING_INSTALL_PREFIX /Zorvane)
elseif(CPACK_GENERATOR STREQUAL "NSIS")
    set(CPACK_PACKAGE_FILE_NAME "zorvane-${CPACK_PACKAGE_VERSION}-setup")
endif()
