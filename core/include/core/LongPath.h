#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Windows takes paths longer than MAX_PATH only in its extended form, and only where the system's
// policy and the program's manifest both allow the plain one to be long.
namespace zorvane {

// The extended form of a full path: "\\?\C:\dir\name" for a drive, "\\?\UNC\server\share\name"
// for a share, with the separators Windows needs (no "/", no empty, "." or ".." names, which the
// extended form would take literally). A path already in that form or a device path ("\\.\")
// comes back as it is, and so does one that is not full (relative, "\dir", "C:dir").
std::wstring ExtendedLengthPath(std::wstring_view path);

#ifdef _WIN32
// The path as the Win32 layer hands it to Windows: read as Windows reads a plain path, then in
// the extended form.
std::wstring WindowsPath(const std::filesystem::path& path);
#endif

}  // namespace zorvane
