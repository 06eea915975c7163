#include "core/FileSystem.h"

#include "core/IoError.h"

namespace zorvane {

namespace {
FileSystem* replaced = nullptr;
}  // namespace

FileSystem& CurrentFileSystem() noexcept {
    return replaced ? *replaced : SystemFileSystem();
}

FileSystem* ReplaceFileSystem(FileSystem* replacement) noexcept {
    FileSystem* before = replaced;
    replaced = replacement;
    return before;
}

bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    try {
        CurrentFileSystem().Rename(from, to);
        return true;
    } catch (const IoError&) {
        return false;
    }
}

void RemoveFile(const std::filesystem::path& path) {
    CurrentFileSystem().Remove(path);
}

}  // namespace zorvane
