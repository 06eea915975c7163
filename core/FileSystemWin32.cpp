#include "core/Win32Calls.h"

#include <algorithm>

#include "core/FileSystem.h"
#include "core/IoError.h"
#include "core/LongPath.h"
#include "core/WindowsPolicy.h"

namespace zorvane {

HANDLE Win32Calls::Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                        DWORD flags) {
    return ::CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}

BOOL Win32Calls::Information(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
    return ::GetFileInformationByHandle(file, &info);
}

BOOL Win32Calls::Tag(HANDLE file, DWORD& tag) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info)) {
        return FALSE;
    }
    tag = info.ReparseTag;
    return TRUE;
}

BOOL Win32Calls::Volume(HANDLE file, std::wstring& fileSystem, DWORD& flags) {
    wchar_t name[MAX_PATH + 1] = {};
    if (!::GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, name,
                                         MAX_PATH + 1)) {
        return FALSE;
    }
    fileSystem = name;
    return TRUE;
}

BOOL Win32Calls::SetCreationTime(HANDLE file, const FILETIME& created) {
    return ::SetFileTime(file, &created, nullptr, nullptr);
}

DWORD Win32Calls::Attributes(const wchar_t* path) {
    return ::GetFileAttributesW(path);
}

BOOL Win32Calls::Replace(const wchar_t* name, const wchar_t* replacement, const wchar_t* aside,
                         DWORD flags) {
    return ::ReplaceFileW(name, replacement, aside, flags, nullptr, nullptr);
}

BOOL Win32Calls::Move(const wchar_t* from, const wchar_t* to, DWORD flags) {
    return ::MoveFileExW(from, to, flags);
}

BOOL Win32Calls::Delete(const wchar_t* path) {
    return ::DeleteFileW(path);
}

void Win32Calls::Pause(DWORD milliseconds) {
    ::Sleep(milliseconds);
}

namespace {

// The system's own codes are the codes of IoError.cpp (2, 3, 4, 5, 32, 112, ...): passed on as
// they are, so this is the one place that reads them.
[[noreturn]] void Fail() {
    throw SystemError(static_cast<int>(::GetLastError()));
}

std::int64_t Wide(DWORD high, DWORD low) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

bool NumbersKept(Win32Calls& calls, HANDLE h) {
    std::wstring fileSystem;
    DWORD flags = 0;
    // A volume that does not say keeps what it always kept here: the number.
    return !calls.Volume(h, fileSystem, flags) || KeepsFileIds(fileSystem, flags);
}

// Where the numbers may change on a rename, the creation time tells one file from another (a
// deleted file's number may be given to a new one; on NTFS the number's sequence part tells).
FileState StateFrom(Win32Calls& calls, HANDLE h, const BY_HANDLE_FILE_INFORMATION& info) {
    DWORD tag = 0;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !calls.Tag(h, tag)) {
        tag = IO_REPARSE_TAG_SYMLINK;  // a reparse point that cannot be told stays no file
    }
    const bool keepsIds = NumbersKept(calls, h);
    FileState state{info.dwVolumeSerialNumber,
                    static_cast<std::uint64_t>(Wide(info.nFileIndexHigh, info.nFileIndexLow)),
                    Wide(info.nFileSizeHigh, info.nFileSizeLow),
                    Wide(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime),
                    0,
                    IsDataFile(info.dwFileAttributes, tag),
                    (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0,
                    info.nNumberOfLinks};
    if (!keepsIds) {
        state.born = Wide(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime);
        state.stableId = false;
    }
    return state;
}

// A call of the swap, tried again while Windows reports a passing refusal (see RetryPause);
// `concerned` is the file whose read-only mark would make a denial lasting.
template <typename Call>
bool Retrying(Win32Calls& calls, const std::wstring& concerned, Call call) {
    for (int failures = 1;; ++failures) {
        if (call()) {
            return true;
        }
        const DWORD error = ::GetLastError();
        const DWORD attributes =
            concerned.empty() ? INVALID_FILE_ATTRIBUTES : calls.Attributes(concerned.c_str());
        const bool readOnly =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
        const auto pause = RetryPause(failures, error, readOnly);
        if (!pause) {
            ::SetLastError(error);
            return false;
        }
        calls.Pause(*pause);
    }
}

class WindowsFileSystem final : public FileSystem {
public:
    explicit WindowsFileSystem(Win32Calls& calls) : calls_(calls) {}

    // Others may read the source but not write it; they may rename it, which the conversion
    // does itself while the source is open, and which its change check would see.
    FileHandle OpenForInput(const std::filesystem::path& path) override {
        const HANDLE h = calls_.Open(WindowsPath(path).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
        if (h == INVALID_HANDLE_VALUE) {
            Fail();
        }
        FileHandle file(h);
        // Windows refuses a folder here already (5); this holds the same line wherever it would
        // not.
        BY_HANDLE_FILE_INFORMATION info{};
        if (!calls_.Information(h, info)) {
            Fail();
        }
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            throw IoError(kAccessDenied);
        }
        return file;
    }

    // Ordinary attributes: a read-only or hidden mark of the source stays with the backup only.
    // Where the creation time is what tells files apart, the new text is born when the source
    // was, as the swap makes it anyway (ReplaceFileW carries the time over, and so does the
    // system's memory of a name just renamed away): the text under the name is then known as
    // the new one whichever way it got there.
    FileHandle CreateForOutput(const std::filesystem::path& path,
                               const FileHandle& model) override {
        const std::wstring name = WindowsPath(path);
        HANDLE h = INVALID_HANDLE_VALUE;
        Retrying(calls_, {}, [&] {
            h = calls_.Open(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
            return h != INVALID_HANDLE_VALUE;
        });
        if (h == INVALID_HANDLE_VALUE) {
            Fail();
        }
        FileHandle file(h);
        BY_HANDLE_FILE_INFORMATION info{};
        if (model.open() && !NumbersKept(calls_, h) &&
            (!calls_.Information(model.native(), info) ||
             !calls_.SetCreationTime(h, info.ftCreationTime))) {
            const DWORD error = ::GetLastError();
            file = FileHandle();
            calls_.Delete(name.c_str());  // nobody else has had it: no trace of it is left
            throw SystemError(static_cast<int>(error));
        }
        return file;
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
    void Rename(const std::filesystem::path& from, const std::filesystem::path& to,
                const std::filesystem::path&) override {
        Move(from, to, MOVEFILE_WRITE_THROUGH);
    }

    void Replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
        Move(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }

    // The system's own swap, which also carries the file's attributes and access list over to
    // the new text. It needs write access to the file replaced: a read-only file, or a volume
    // without it, takes the two renames instead.
    bool SwapIn(const std::filesystem::path& name, const std::filesystem::path& replacement,
                const std::filesystem::path& aside) override {
        const std::wstring named = WindowsPath(name);
        const std::wstring incoming = WindowsPath(replacement);
        const std::wstring away = WindowsPath(aside);
        if (Retrying(calls_, named, [&] {
                return calls_.Replace(named.c_str(), incoming.c_str(), away.c_str(),
                                      REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS);
            })) {
            return true;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
            // The old file went aside and the new one stayed where it was: finish the move, or
            // put the old one back.
            if (Retrying(calls_, {}, [&] {
                    return calls_.Move(incoming.c_str(), named.c_str(), MOVEFILE_WRITE_THROUGH);
                })) {
                return true;
            }
            const DWORD moving = ::GetLastError();
            Retrying(calls_, {}, [&] {
                return calls_.Move(away.c_str(), named.c_str(), MOVEFILE_WRITE_THROUGH);
            });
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
        const std::wstring name = WindowsPath(path);
        if (!Retrying(calls_, name, [&] { return calls_.Delete(name.c_str()); })) {
            Fail();
        }
    }

    // The renames were written through already.
    void SyncFolder(const std::filesystem::path&) override {}

    FileState StateOf(const FileHandle& file) override {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!calls_.Information(file.native(), info)) {
            Fail();
        }
        return StateFrom(calls_, file.native(), info);
    }

    // No access asked and everything shared: works beside handles that share nothing.
    std::optional<FileState> StateAt(const std::filesystem::path& path, Links links) override {
        const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS |
                            (links == Links::DoNotFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
        const HANDLE h = calls_.Open(WindowsPath(path).c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     OPEN_EXISTING, flags);
        if (h == INVALID_HANDLE_VALUE) {
            return std::nullopt;
        }
        const FileHandle file(h);
        BY_HANDLE_FILE_INFORMATION info{};
        if (!calls_.Information(h, info)) {
            return std::nullopt;
        }
        return StateFrom(calls_, h, info);
    }

    // Windows makes its share check against the access asked: only a handle that asks to write
    // is refused by one that does not share writing, and only such a handle is refused on a
    // read-only file. Nothing is written through it. Deletion is shared, as the conversion's own
    // handles and those of sync clients share it.
    std::int64_t SizeOf(const std::filesystem::path& path) override {
        const HANDLE h = calls_.Open(WindowsPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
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
        const HANDLE h = calls_.Open(WindowsPath(path).c_str(), GENERIC_READ | DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT);
        if (h == INVALID_HANDLE_VALUE) {
            Fail();
        }
        return FileHandle(h);
    }

    FileHandle HoldLock(const std::filesystem::path&) override { return FileHandle(); }

private:
    // A read-only file replaced stays denied; a file being opened or deleted by another program
    // passes.
    void Move(const std::filesystem::path& from, const std::filesystem::path& to, DWORD flags) {
        const std::wstring source = WindowsPath(from);
        const std::wstring target = WindowsPath(to);
        const std::wstring concerned = flags & MOVEFILE_REPLACE_EXISTING ? target : std::wstring();
        if (!Retrying(calls_, concerned,
                      [&] { return calls_.Move(source.c_str(), target.c_str(), flags); })) {
            Fail();
        }
    }

    Win32Calls& calls_;
};

}  // namespace

IoError SystemError(int osError, const std::filesystem::path&) {
    return IoError(osError);
}

void ReleaseNative(FileHandle::Native native) noexcept {
    ::CloseHandle(native);
}

std::unique_ptr<FileSystem> MakeWindowsFileSystem(Win32Calls& calls) {
    return std::make_unique<WindowsFileSystem>(calls);
}

FileSystem& SystemFileSystem() noexcept {
    static Win32Calls calls;
    static WindowsFileSystem system(calls);
    return system;
}

}  // namespace zorvane
