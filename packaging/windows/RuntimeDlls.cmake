# Runs at install time, after the program and its plugins are in place: installs beside them
# every DLL they import, and the DLLs those import in turn, from zorvane_dll_dirs; an import found
# neither there nor among the system's own DLLs (zorvane_windows_dlls) stops the install.

# CMake reads a DLL's imports in lower case, as Windows compares them; the folders keep Qt's
# mixed case. A folder of lower-case links lets the one find the other.
file(REMOVE_RECURSE "${zorvane_dll_index}")
file(MAKE_DIRECTORY "${zorvane_dll_index}")
foreach(dir IN LISTS zorvane_dll_dirs)
    file(GLOB dlls LIST_DIRECTORIES false "${dir}/*.dll")
    foreach(dll IN LISTS dlls)
        get_filename_component(name "${dll}" NAME)
        string(TOLOWER "${name}" lower)
        if(NOT EXISTS "${zorvane_dll_index}/${lower}")
            file(CREATE_LINK "${dll}" "${zorvane_dll_index}/${lower}" SYMBOLIC)
        endif()
    endforeach()
endforeach()

set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(plugins "${zorvane_plugins}")
list(TRANSFORM plugins PREPEND "${root}/")
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${CMAKE_OBJDUMP}")
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" system_regex "${zorvane_windows_dlls}")
file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES "${root}/${zorvane_program}"
    MODULES ${plugins}
    DIRECTORIES "${zorvane_dll_index}" "${zorvane_windows_dlls}"
    # The API sets are names the loader maps to system DLLs; no file bears them.
    PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
    POST_EXCLUDE_REGEXES "^${system_regex}/"
    RESOLVED_DEPENDENCIES_VAR dlls
    UNRESOLVED_DEPENDENCIES_VAR missing)
if(missing)
    message(FATAL_ERROR "imported, found neither in Qt, the run-time nor Windows: ${missing}")
endif()

foreach(dll IN LISTS dlls)
    file(REAL_PATH "${dll}" real)
    file(INSTALL "${real}" DESTINATION "${CMAKE_INSTALL_PREFIX}")
    get_filename_component(name "${real}" NAME)
    list(APPEND plugins "${root}/${name}")
endforeach()
# install(TARGETS) strips the program; the DLLs and plugins are stripped here.
if(CMAKE_INSTALL_DO_STRIP)
    foreach(file IN LISTS plugins)
        execute_process(COMMAND "${zorvane_strip}" --strip-unneeded "${file}"
                        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()
