#pragma once

#include <QString>

#include <filesystem>

// A path from the window layer as the core's file functions take it: the file system's own bytes
// on POSIX (QFile::encodeName), UTF-16 on Windows.
std::filesystem::path NativePath(const QString& path);
