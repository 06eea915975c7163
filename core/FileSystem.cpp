#include "core/FileSystem.h"

#include <string>
#include <utility>

#include "core/IoError.h"

namespace zorvane {

FileHandle::FileHandle(FileHandle&& other) noexcept : native_(other.Take()) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (open()) {
            ReleaseNative(native_);
        }
        native_ = other.Take();
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (open()) {
        ReleaseNative(native_);
    }
}

FileHandle::Native FileHandle::Take() noexcept {
    return std::exchange(native_, kNone);
}

std::optional<Ownership> FileSystem::OwnershipOf(const std::filesystem::path&) {
    return std::nullopt;
}

std::filesystem::path NumberedName(const std::filesystem::path& first, int n) {
    std::filesystem::path name = first;
    if (n > 1) {
        name += std::to_string(n);
    }
    return name;
}

bool FileSystem::Mark(const std::filesystem::path&, std::uint64_t) {
    return false;
}

std::optional<std::uint64_t> FileSystem::MarkOf(const std::filesystem::path&) {
    return std::nullopt;
}

bool FileExists(FileSystem& files, const std::filesystem::path& path) noexcept {
    const auto state = files.StateAt(path, Links::Follow);
    return state && state->regular;
}

std::int64_t FileSize(FileSystem& files, const std::filesystem::path& path) {
    return files.SizeOf(path);
}

bool SameFile(FileSystem& files, const std::filesystem::path& a,
              const std::filesystem::path& b) noexcept {
    const auto sa = files.StateAt(a, Links::Follow);
    const auto sb = files.StateAt(b, Links::Follow);
    return sa && sb && sa->SameFileAs(*sb);
}

bool RenameFile(FileSystem& files, const std::filesystem::path& from,
                const std::filesystem::path& to) noexcept {
    try {
        files.Rename(from, to);
        return true;
    } catch (const IoError&) {
        return false;
    }
}

void RemoveFile(FileSystem& files, const std::filesystem::path& path) {
    files.Remove(path);
}

}  // namespace zorvane
