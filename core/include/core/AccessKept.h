#pragma once

#include <filesystem>

#include "core/FileSystem.h"

namespace zorvane {

// Whether a conversion may replace the file at path by a new one: only where the swap can be done
// in its folder and the new file can have the file's own owner, group and rights, so that nobody
// keeps less access than they had, and nobody gains any. Raises IoError before anything is made
// where it cannot: code 5 where the folder or the file refuses the swap, kAttributesNotCarried
// where the owner or the group would change, each with a message that says why.
void CheckAccessKept(FileSystem& files, const std::filesystem::path& path);

}  // namespace zorvane
