#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileSystem.h"

namespace zorvane {

// "Dos", "Win" or "Fail": which code page the first line holding an upper-half byte reads as.
// Only that line is read, in constant memory however long it is. Raises IoError.
std::string DetectEncoding(const std::filesystem::path& path, FileSystem& files);

// The scans for the first byte that is 0x80 or above or the end-of-text mark (its index; size()
// when none) that this processor can run, the one detection uses first; the last is the portable
// scan that runs everywhere. So that each of them can be checked on one machine.
struct UpperScan {
    const char* name;
    std::size_t (*find)(std::string_view bytes);
};
std::vector<UpperScan> AvailableUpperScans();

}  // namespace zorvane
