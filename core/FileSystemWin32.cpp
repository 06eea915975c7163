#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>

#include "core/FileSystem.h"
#include "core/IoError.h"
#include "core/LongPath.h"

namespace zorvane {

namespace {

// The system's own codes are the codes of IoError.cpp (2, 3, 4, 5, 32, 112, ...): passed on as
// they are, so this is the one place that reads them.
[[noreturn]] void Fail() {
    throw SystemError(static_cast<int>(::GetLastError()));
}

FileState StateFrom(const BY_HANDLE_FILE_INFORMATION& info) {
    const auto wide = [](DWORD high, DWORD low) {
        return (static_cast<std::uint64_t>(high) << 32) | low;
    };
    return {info.dwVolumeSerialNumber,
            wide(info.nFileIndexHigh, info.nFileIndexLow),
            static_cast<std::int64_t>(wide(info.nFileSizeHigh, info.nFileSizeLow)),
            static_cast<std::int64_t>(
                wide(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)),
            0,
            !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)),
            (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0,
            info.nNumberOfLinks};
}

// No access asked and everything shared: works beside handles that share nothing.
bool Identify(const std::filesystem::path& path, BY_HANDLE_FILE_INFORMATION& info, Links links) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS |
                        (links == Links::DoNotFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const HANDLE h = ::CreateFileW(WindowsPath(path).c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    return known;
}

class WindowsFileSystem final : public FileSystem {
public:
    // Others may read the source but not write it; they may rename it, which the conversion
    // does itself while the source is open, and which its change check would see.
    FileHandle OpenForInput(const std::filesystem::path& path) override {
        const HANDLE h = ::CreateFileW(WindowsPath(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            Fail();
        }
        FileHandle file(h);
        // Windows refuses a folder here already (5); this holds the same line wherever it would
        // not.
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(h, &info)) {
            Fail();
        }
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            throw IoError(kAccessDenied);
        }
        return file;
    }

    // Ordinary attributes: a read-only or hidden mark of the source stays with the backup only.
    FileHandle CreateForOutput(const std::filesystem::path& path, const FileHandle&) override {
        const HANDLE h =
            ::CreateFileW(WindowsPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            Fail();
        }
        return FileHandle(h);
    }

    std::size_t Read(FileHandle& file, char* buffer, std::size_t n) override {
        const auto want = static_cast<DWORD>(std::min<std::size_t>(n, MAXDWORD));
        DWORD got = 0;
        if (!::ReadFile(file.native(), buffer, want, &got, nullptr)) {
            Fail();
        }
        return got;
    }

    void Write(FileHandle& file, const char* data, std::size_t n) override {
        while (n > 0) {
            const auto want = static_cast<DWORD>(std::min<std::size_t>(n, MAXDWORD));
            DWORD put = 0;
            if (!::WriteFile(file.native(), data, want, &put, nullptr)) {
                Fail();
            }
            if (put == 0) {
                throw IoError(ERROR_DISK_FULL);  // a disk file that takes nothing has no room left
            }
            data += put;
            n -= put;
        }
    }

    void Sync(FileHandle& file) override {
        if (!::FlushFileBuffers(file.native())) {
            Fail();
        }
    }

    void Close(FileHandle& file) override {
        if (!::CloseHandle(file.Take())) {
            Fail();
        }
    }

    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists; write-through returns
    // only once the move is on disk.
    void Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (!::MoveFileExW(WindowsPath(from).c_str(), WindowsPath(to).c_str(),
                           MOVEFILE_WRITE_THROUGH)) {
            Fail();
        }
    }

    void Replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (!::MoveFileExW(WindowsPath(from).c_str(), WindowsPath(to).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            Fail();
        }
    }

    // The system's own swap, which also carries the file's attributes and access list over to
    // the new text. It needs write access to the file replaced: a read-only file, or a volume
    // without it, takes the two renames instead.
    bool SwapIn(const std::filesystem::path& name, const std::filesystem::path& replacement,
                const std::filesystem::path& aside) override {
        if (::ReplaceFileW(WindowsPath(name).c_str(), WindowsPath(replacement).c_str(),
                           WindowsPath(aside).c_str(),
                           REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                           nullptr)) {
            return true;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
            // The old file went aside and the new one stayed where it was: finish the move, or
            // put the old one back.
            if (::MoveFileExW(WindowsPath(replacement).c_str(), WindowsPath(name).c_str(),
                              MOVEFILE_WRITE_THROUGH)) {
                return true;
            }
            const DWORD moving = ::GetLastError();
            ::MoveFileExW(WindowsPath(aside).c_str(), WindowsPath(name).c_str(),
                          MOVEFILE_WRITE_THROUGH);
            throw SystemError(static_cast<int>(moving));
        }
        // Both files keep their own names on these failures.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_REMOVE_REPLACED ||
            error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
            error == ERROR_CALL_NOT_IMPLEMENTED) {
            return false;
        }
        throw SystemError(static_cast<int>(error));
    }

    void Remove(const std::filesystem::path& path) override {
        if (!::DeleteFileW(WindowsPath(path).c_str())) {
            Fail();
        }
    }

    // The renames were written through already.
    void SyncFolder(const std::filesystem::path&) override {}

    FileState StateOf(const FileHandle& file) override {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(file.native(), &info)) {
            Fail();
        }
        return StateFrom(info);
    }

    std::optional<FileState> StateAt(const std::filesystem::path& path, Links links) override {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!Identify(path, info, links)) {
            return std::nullopt;
        }
        return StateFrom(info);
    }

    std::int64_t SizeOf(const std::filesystem::path& path) override {
        const HANDLE h = ::CreateFileW(WindowsPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            Fail();
        }
        FileHandle file(h);
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(h, &size)) {
            Fail();
        }
        Close(file);
        return size.QuadPart;
    }

    // Windows users do not meet symbolic links to text files; the path is taken as it is.
    std::filesystem::path ResolveLinks(const std::filesystem::path& path) override { return path; }

    // The share mode of the input keeps writers away already, until it is closed.
    bool GuardAgainstWriters(FileHandle&) override { return true; }
    void LetWritersIn(FileHandle&) override {}

    // The new text is open without sharing deletion while it is written: a second conversion
    // cannot clear it away, and stops there.
    void Lock(FileHandle&) override {}

    FileHandle OpenLocked(const std::filesystem::path& path) override {
        const HANDLE h = ::CreateFileW(WindowsPath(path).c_str(), GENERIC_READ | DELETE,
                                       FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            Fail();
        }
        return FileHandle(h);
    }

    FileHandle HoldLock(const std::filesystem::path&) override { return FileHandle(); }
};

}  // namespace

IoError SystemError(int osError, const std::filesystem::path&) {
    return IoError(osError);
}

void ReleaseNative(FileHandle::Native native) noexcept {
    ::CloseHandle(native);
}

FileSystem& SystemFileSystem() noexcept {
    static WindowsFileSystem system;
    return system;
}

}  // namespace zorvane
