#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>

#include "core/FileSystem.h"
#include "core/IoError.h"

namespace zorvane {

namespace {

// The system's own codes are the codes of IoError.cpp (2, 3, 4, 5, 32, 112, ...): passed on as
// they are, so this is the one place that reads them.
[[noreturn]] void Fail() {
    throw IoError(static_cast<int>(::GetLastError()));
}

// An injected fault stands in for the call's own failure: the call is skipped, the error set.
bool Faulted(FileOp op) {
    if (const int error = detail::TakeFault(op)) {
        ::SetLastError(static_cast<DWORD>(error));
        return true;
    }
    return false;
}

HANDLE Open(FileOp op, const std::filesystem::path& path, DWORD access, DWORD share,
            DWORD disposition, DWORD flags) {
    if (Faulted(op)) {
        return INVALID_HANDLE_VALUE;
    }
    return ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

}  // namespace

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

bool FileHandle::IsOpen() const noexcept {
    return native_ != nullptr;
}

FileHandle FileHandle::OpenForInput(const std::filesystem::path& path) {
    const HANDLE h = Open(FileOp::Open, path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
    if (h == INVALID_HANDLE_VALUE) {
        Fail();
    }
    FileHandle file(h);
    // Windows refuses a folder here already (5); this holds the same line wherever it would not.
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
FileHandle FileHandle::CreateForOutput(const std::filesystem::path& path, const FileHandle&) {
    const HANDLE h = Open(FileOp::Create, path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
    if (h == INVALID_HANDLE_VALUE) {
        Fail();
    }
    return FileHandle(h);
}

std::size_t FileHandle::Read(char* buffer, std::size_t n) {
    const auto want = static_cast<DWORD>(std::min<std::size_t>(n, MAXDWORD));
    DWORD got = 0;
    if (Faulted(FileOp::Read) || !::ReadFile(native_, buffer, want, &got, nullptr)) {
        Fail();
    }
    return got;
}

void FileHandle::Write(const char* data, std::size_t n) {
    while (n > 0) {
        const auto want = static_cast<DWORD>(std::min<std::size_t>(n, MAXDWORD));
        DWORD put = 0;
        if (Faulted(FileOp::Write) || !::WriteFile(native_, data, want, &put, nullptr)) {
            Fail();
        }
        if (put == 0) {
            throw IoError(ERROR_DISK_FULL);  // a disk file that takes nothing has no room left
        }
        data += put;
        n -= put;
    }
}

void FileHandle::Sync() {
    if (Faulted(FileOp::Sync) || !::FlushFileBuffers(native_)) {
        Fail();
    }
}

void FileHandle::Close() {
    const HANDLE h = native_;
    native_ = nullptr;
    if (Faulted(FileOp::Close)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(h);
        ::SetLastError(error);
        Fail();
    }
    if (!::CloseHandle(h)) {
        Fail();
    }
}

bool FileExists(const std::filesystem::path& path) noexcept {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::int64_t FileSize(const std::filesystem::path& path) {
    const HANDLE h = Open(FileOp::Open, path, GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) {
        Fail();
    }
    FileHandle file(h);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(h, &size)) {
        Fail();
    }
    file.Close();
    return size.QuadPart;
}

bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    return !Faulted(FileOp::Rename) && ::MoveFileExW(from.c_str(), to.c_str(), 0);
}

void RemoveFile(const std::filesystem::path& path) {
    if (Faulted(FileOp::Remove) || !::DeleteFileW(path.c_str())) {
        Fail();
    }
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    // No access asked and everything shared: works beside handles that share nothing.
    const auto identify = [](const std::filesystem::path& path, BY_HANDLE_FILE_INFORMATION& info) {
        const HANDLE h =
            ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return false;
        }
        const bool known = ::GetFileInformationByHandle(h, &info);
        ::CloseHandle(h);
        return known;
    };
    BY_HANDLE_FILE_INFORMATION ia{};
    BY_HANDLE_FILE_INFORMATION ib{};
    return identify(a, ia) && identify(b, ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

// Windows users do not meet symbolic links to text files; the path is taken as it is.
std::filesystem::path ResolveLinks(const std::filesystem::path& path) {
    return path;
}

}  // namespace zorvane
