# What the Windows program's folder holds, for `cmake --install`, the portable zip and the
# installer alike: zorvane.exe at the top, the Qt plugins it loads by name, Qt's Russian texts,
# a qt.conf that points Qt there, and every DLL these import, found by reading their imports.

# Where an import of ours may come from: Qt, then the compiler's run-time. Any other must be one
# that Windows itself has; on a Debian build machine Wine's own set of system DLLs stands for it.
get_target_property(zorvane_qt_core Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(zorvane_dll_dirs "${zorvane_qt_core}" DIRECTORY)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                    OUTPUT_VARIABLE zorvane_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(zorvane_gcc_dir "${zorvane_libgcc}" DIRECTORY)
    list(APPEND zorvane_dll_dirs ${zorvane_gcc_dir})
    foreach(root IN LISTS CMAKE_FIND_ROOT_PATH)
        list(APPEND zorvane_dll_dirs ${root}/lib)
    endforeach()
endif()
if(CMAKE_HOST_WIN32)
    file(TO_CMAKE_PATH "$ENV{SystemRoot}/System32" zorvane_system_dlls)
else()
    set(zorvane_system_dlls /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
endif()
set(ZORVANE_DLL_DIRS "${zorvane_dll_dirs}"
    CACHE STRING "Folders the Windows program's DLLs are taken from, in this order")
set(ZORVANE_WINDOWS_DLLS "${zorvane_system_dlls}"
    CACHE PATH "A folder holding the DLLs Windows itself has")
find_file(ZORVANE_QT_RU qtbase_ru.qm PATHS /usr/share/qt6/translations NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)

install(TARGETS zorvane RUNTIME DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
install(FILES ${ZORVANE_QT_RU} DESTINATION translations)
# Qt looks for its plugins and translations beside the program, not where it was built.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/qt.conf
     "[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qt.conf DESTINATION .)

install(CODE "
set(zorvane_program $<TARGET_FILE_NAME:zorvane>)
set(zorvane_plugins platforms/$<TARGET_FILE_NAME:Qt6::QWindowsIntegrationPlugin>
    styles/$<TARGET_FILE_NAME:Qt6::QWindowsVistaStylePlugin>)
set(zorvane_dll_dirs \"${ZORVANE_DLL_DIRS}\")
set(zorvane_windows_dlls \"${ZORVANE_WINDOWS_DLLS}\")
set(zorvane_dll_index \"${CMAKE_CURRENT_BINARY_DIR}/dll-index\")
set(zorvane_strip \"${CMAKE_STRIP}\")
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/RuntimeDlls.cmake)
