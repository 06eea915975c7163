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
    return {info.dwVolumeSerialNumber, wide(info.nFileIndexHigh, info.nFileIndexLow),
            static_cast<std::int64_t>(wide(info.nFileSizeHigh, info.nFileSizeLow)),
            static_cast<std::int64_t>(
                wide(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)),
            info.nNumberOfLinks};
}

// No access asked and everything shared: works beside handles that share nothing.
bool Identify(const std::filesystem::path& path, BY_HANDLE_FILE_INFORMATION& info) {
    const HANDLE h = ::CreateFileW(WindowsPath(path).c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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
            throw IoError(5);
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

    // The share mode of the input keeps writers away already.
    void GuardAgainstWriters(FileHandle&) override {}
};

}  // namespace

IoError SystemError(int osError, const std::filesystem::path&) {
    return IoError(osError);
}

FileHandle::FileHandle(FileHandle&& other) noexcept : native_(other.native_) {
    other.native_ = nullptr;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Release();
        native_ = other.native_;
        other.native_ = nullptr;
    }
    return *this;
}

FileHandle::~FileHandle() {
    Release();
}

void FileHandle::Release() noexcept {
    if (native_ != nullptr) {
        ::CloseHandle(native_);
        native_ = nullptr;
    }
}

FileHandle::Native FileHandle::Take() noexcept {
    const Native native = native_;
    native_ = nullptr;
    return native;
}

FileSystem& SystemFileSystem() noexcept {
    static WindowsFileSystem system;
    return system;
}

bool FileExists(const std::filesystem::path& path) noexcept {
    const DWORD attributes = ::GetFileAttributesW(WindowsPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::int64_t FileSize(const std::filesystem::path& path) {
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
    SystemFileSystem().Close(file);
    return size.QuadPart;
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    BY_HANDLE_FILE_INFORMATION ia{};
    BY_HANDLE_FILE_INFORMATION ib{};
    return Identify(a, ia) && Identify(b, ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool StateAt(const std::filesystem::path& path, FileState& state) noexcept {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!Identify(path, info)) {
        return false;
    }
    state = StateFrom(info);
    return true;
}

// Windows users do not meet symbolic links to text files; the path is taken as it is.
std::filesystem::path ResolveLinks(const std::filesystem::path& path) {
    return path;
}

}  // namespace zorvane
