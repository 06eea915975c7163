#pragma once

#include <filesystem>
#include <string>

#include "core/FileSystem.h"

namespace zorvane {

// "Dos", "Win" or "Fail": which code page the first line holding an upper-half byte reads as.
// Only that line is read, in constant memory however long it is. Raises IoError.
std::string DetectEncoding(const std::filesystem::path& path, FileSystem& files);

}  // namespace zorvane
