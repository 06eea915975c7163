#include "core/FileSystem.h"

#include <string>
#include <utility>
#include <vector>

#include "core/HeldWrite.h"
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

UnkeptWrite::UnkeptWrite(const IoError& cause, HeldWrite held)
    : IoError(kSourceChanged,
              IoErrorMessage(kSourceChanged) + ". То, что другая программа записала под именем " +
                  Shown(held.name) + " в это время, скопировать не удалось (" + cause.what() + ")"),
      held_(std::move(held)) {}

KeptCopy KeepHeld(FileSystem& files, const HeldWrite& held, bool lastTry) {
    KeptCopy kept;
    FileHandle out;
    try {
        FileHandle in = files.OpenForInput(held.reopen);
        kept.size = files.StateOf(in).size;
        for (int n = 1; !out.open(); ++n) {
            const auto name = NumberedName(held.spill, n);
            try {
                out = files.CreateForOutput(name, *held.file);
                kept.where = name;
            } catch (const IoError& e) {
                if (e.code() != kFileExists || n >= 99) {
                    throw;
                }
            }
        }
        std::vector<char> buffer(1 << 16);
        while (const std::size_t got = files.Read(in, buffer.data(), buffer.size())) {
            files.Write(out, buffer.data(), got);
            kept.copied += static_cast<std::int64_t>(got);
        }
        files.Sync(out);
        files.Close(out);
        return kept;
    } catch (const IoError&) {
        out = FileHandle();
        if (!lastTry) {
            if (!kept.where.empty()) {
                try {
                    files.Remove(kept.where);
                } catch (const IoError&) {
                }
            }
            throw;
        }
    }
    // What the file holds of them, a write cut short included.
    const auto there =
        kept.where.empty() ? std::nullopt : files.StateAt(kept.where, Links::DoNotFollow);
    kept.copied = there ? there->size : 0;
    if (there && kept.copied == 0) {
        try {
            files.Remove(kept.where);
        } catch (const IoError&) {
        }
    }
    if (kept.copied == 0) {
        kept.where.clear();
    }
    return kept;
}

std::string WrittenMeanwhile(const HeldWrite& held, const KeptCopy& kept) {
    return WrittenMeanwhileMessage(held.name, kept.where, static_cast<std::uint64_t>(kept.copied),
                                   static_cast<std::uint64_t>(kept.size));
}

bool FileSystem::Mark(const std::filesystem::path&, std::uint64_t) {
    return false;
}

std::optional<std::uint64_t> FileSystem::MarkOf(const std::filesystem::path&) {
    return std::nullopt;
}

bool FileSystem::RenamesMoveWriteTime(const std::filesystem::path&) {
    return false;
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
