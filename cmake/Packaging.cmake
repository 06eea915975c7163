# The packages, from the install rules: `cpack` in the build folder writes
# zorvane_<version>_<arch>.deb on Debian; for Windows, zorvane-<version>-win64.zip (the program's
# folder, portable) and zorvane-<version>-setup.exe (the installer).
set(CPACK_PACKAGE_NAME zorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zorvane developers")
set(CPACK_PACKAGE_CONTACT "Zorvane developers <zorvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "recodes Russian texts between DOS and Windows code pages")
# Lines of the long description stay within 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "Zorvane recodes plain-text files in place between the DOS Cyrillic code\n\
page (the CP866 letter layout) and Windows-1251, keeping the old contents\n\
as a .bak file beside them. It tells which of the two code pages a file is\n\
written in and shows it in a read-only viewer. Its interface is Russian.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${ZORVANE_HOMEPAGE_URL})
set(CPACK_STRIP_FILES ON)
# Packing takes what the build made; it does not start a build of its own.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP NSIS)
    # Each generator names its own file (WindowsPackage.cmake).
    set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/windows/WindowsPackage.cmake)
    # The installer's script is ours (packaging/windows/NSIS.template.in); CPack fills in the
    # folder it packs and the lists of what to install and remove.
    list(PREPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
    set(CPACK_PACKAGE_INSTALL_DIRECTORY Zorvane)
    set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/resources/zorvane.ico)
    include(CPack)
    return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zorvane developers <zorvane@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Qt and the C++ run-time come from the binary's own links (dpkg-shlibdeps); the windows ask for
# "MS Sans Serif", which Liberation Sans stands in for with the same widths.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own Russian texts, for the file dialog and the message box.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation | fonts-liberation2, qt6-translations-l10n")

include(CPack)
