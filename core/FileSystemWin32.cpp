#include "core/Win32Calls.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "core/AccessListWin32.h"
#include "core/FileSystem.h"
#include "core/HidingWin32.h"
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

BOOL Win32Calls::FileId(HANDLE file, FILE_ID_INFO& id) {
    return ::GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id);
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

BOOL Win32Calls::WriteTime(const wchar_t* path, FILETIME& written) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path, GetFileExInfoStandard, &data)) {
        return FALSE;
    }
    written = data.ftLastWriteTime;
    return TRUE;
}

BOOL Win32Calls::SetWriteTime(HANDLE file, const FILETIME& written) {
    return ::SetFileTime(file, nullptr, nullptr, &written);
}

DWORD Win32Calls::Attributes(const wchar_t* path) {
    return ::GetFileAttributesW(path);
}

BOOL Win32Calls::SetAttributes(const wchar_t* path, DWORD attributes) {
    return ::SetFileAttributesW(path, attributes);
}

BOOL Win32Calls::FinalPath(HANDLE file, std::wstring& path) {
    // A volume without a drive letter (mounted in a folder only) is named by its GUID.
    for (const DWORD volume : {VOLUME_NAME_DOS, VOLUME_NAME_GUID}) {
        path.assign(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = ::GetFinalPathNameByHandleW(file, path.data(),
                                                        static_cast<DWORD>(path.size()), volume);
            if (n == 0) {
                break;
            }
            if (n < path.size()) {
                path.resize(n);
                return TRUE;
            }
            path.assign(n, L'\0');
        }
    }
    return FALSE;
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

BOOL Win32Calls::Dispose(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                        sizeof disposition);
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

// The 128-bit number where the volume gives one: on ReFS (and Dev Drives) the 64-bit one is not
// unique. Where the numbers may change on a rename, the creation time tells one file from another
// (a deleted file's number may be given to a new one; on NTFS the number's sequence part tells).
FileState StateFrom(Win32Calls& calls, HANDLE h, const BY_HANDLE_FILE_INFORMATION& info) {
    DWORD tag = 0;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !calls.Tag(h, tag)) {
        tag = IO_REPARSE_TAG_SYMLINK;  // a reparse point that cannot be told stays no file
    }
    FileState state{
        .volume = info.dwVolumeSerialNumber,
        .file = static_cast<std::uint64_t>(Wide(info.nFileIndexHigh, info.nFileIndexLow)),
        .size = Wide(info.nFileSizeHigh, info.nFileSizeLow),
        .modified = Wide(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime),
        .regular = IsDataFile(info.dwFileAttributes, tag),
        .readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0,
        .links = info.nNumberOfLinks,
    };
    FILE_ID_INFO id{};
    if (calls.FileId(h, id)) {
        static_assert(sizeof id.FileId.Identifier == 2 * sizeof state.file);
        state.volume = id.VolumeSerialNumber;
        std::memcpy(&state.file, id.FileId.Identifier, sizeof state.file);
        std::memcpy(&state.fileHigh, id.FileId.Identifier + sizeof state.file,
                    sizeof state.fileHigh);
    }
    if (!NumbersKept(calls, h)) {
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

bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// A final path as a user would write it where it has a drive or a share.
std::wstring Plain(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        return L"\\\\" + path.substr(8);
    }
    if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() > 6 && path[5] == L':') {
        return path.substr(4);
    }
    return path;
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

    // The new text is hidden from its first instant (a leading dot hides nothing on Windows),
    // encrypted from its first byte where the source is (the folder's setting may encrypt it
    // anyway), and given the source's access list before anything is written into it; the
    // attributes it ends with are ordinary ones (see Show), a read-only or hidden mark of the
    // source staying with the backup. A list that cannot be given is found before the swap.
    // Where the creation time is what tells files apart, the new text is born when the source
    // was, as the swap makes it anyway (ReplaceFileW carries the time over, and so does the
    // system's memory of a name just renamed away): the text under the name is then known as
    // the new one whichever way it got there.
    FileHandle CreateForOutput(const std::filesystem::path& path, const FileHandle& model,
                               Removal removal) override {
        const std::wstring name = WindowsPath(path);
        BY_HANDLE_FILE_INFORMATION source{};
        const bool known = model.open() && calls_.Information(model.native(), source);
        const bool encrypted = known && (source.dwFileAttributes & FILE_ATTRIBUTE_ENCRYPTED);
        const DWORD attributes =
            (IsConversionName(NameIn(name)) ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL) |
            (encrypted ? FILE_ATTRIBUTE_ENCRYPTED : 0);
        // Only a file removed while open asks for deletion: a handle with it refuses every reader
        // that does not share deletion, as most programs' reads do not.
        const DWORD access = GENERIC_WRITE | (removal == Removal::WhileOpen ? DELETE : 0);
        HANDLE h = INVALID_HANDLE_VALUE;
        Retrying(calls_, {}, [&] {
            h = calls_.Open(name.c_str(), access, FILE_SHARE_READ, CREATE_NEW,
                            attributes | FILE_FLAG_SEQUENTIAL_SCAN);
            return h != INVALID_HANDLE_VALUE;
        });
        if (h == INVALID_HANDLE_VALUE) {
            Fail();
        }
        FileHandle file(h);
        // Nobody else has had it: no trace of it is left.
        const auto discard = [&](const IoError& error) {
            file = FileHandle();
            calls_.Delete(name.c_str());
            throw error;
        };
        BY_HANDLE_FILE_INFORMATION made{};
        if (encrypted &&
            (!calls_.Information(h, made) || !(made.dwFileAttributes & FILE_ATTRIBUTE_ENCRYPTED))) {
            discard(IoError(kAttributesNotCarried));
        }
        lists_.Give(name, model);
        BY_HANDLE_FILE_INFORMATION info{};
        if (model.open() && !NumbersKept(calls_, h) &&
            (!calls_.Information(model.native(), info) ||
             !calls_.SetCreationTime(h, info.ftCreationTime))) {
            discard(SystemError(static_cast<int>(::GetLastError())));
        }
        if (removal == Removal::WhileOpen) {
            const std::lock_guard lock(mutex_);
            written_[name] = h;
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
        {
            const std::lock_guard lock(mutex_);
            std::erase_if(written_,
                          [&](const auto& entry) { return entry.second == file.native(); });
        }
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

    // The system's own swap. It keeps the file's creation time, access list and encryption (not
    // its attributes: the new text keeps its own, made ordinary just before), merging them where
    // it may: without the right to change the old file's list (a share with "Change" rights) it
    // leaves the new text's own, which was given the old one's when it was made. Either way the
    // name must then grant what it granted and be encrypted if it was; where not, the swap is
    // undone and refused. It needs write access to the file replaced: a read-only file, or a
    // volume without it, takes the two renames instead, which carry nothing over: refused before
    // anything moves where the file is encrypted and the new text is not, or where the file has
    // entries of its own in its list and the new text could not be given them.
    bool SwapIn(const std::filesystem::path& name, const std::filesystem::path& replacement,
                const std::filesystem::path& aside) override {
        const std::wstring named = WindowsPath(name);
        const std::wstring incoming = WindowsPath(replacement);
        const std::wstring away = WindowsPath(aside);
        const DWORD namedAttributes = calls_.Attributes(named.c_str());
        const Carried before = lists_.CarriedBy(named, namedAttributes);
        const Written source = WrittenAt(named);
        const Written text = WrittenAt(incoming);
        if (Retrying(calls_, named, [&] {
                return calls_.Replace(named.c_str(), incoming.c_str(), away.c_str(),
                                      REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS);
            })) {
            KeepWritten(named, text);
            KeepWritten(away, source);
            Placed(before, named, namedAttributes, incoming, away);
            return true;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
            // The old file went aside and the new one stayed where it was: finish the move, or
            // put the old one back.
            hiding_.Hide(away, named, namedAttributes);
            KeepWritten(away, source);
            if (Retrying(calls_, {}, [&] {
                    return calls_.Move(incoming.c_str(), named.c_str(), MOVEFILE_WRITE_THROUGH);
                })) {
                KeepWritten(named, text);
                Placed(before, named, namedAttributes, incoming, away);
                return true;
            }
            const DWORD moving = ::GetLastError();
            MoveShowing(away, named, MOVEFILE_WRITE_THROUGH);
            throw SystemError(static_cast<int>(moving));
        }
        // Both files keep their own names on these failures.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_REMOVE_REPLACED ||
            error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
            error == ERROR_CALL_NOT_IMPLEMENTED) {
            if (!lists_.Keeps({before.encrypted, std::nullopt}, incoming) ||
                (before.list && !InheritsOnly(*before.list) && lists_.Unlisted(incoming))) {
                throw IoError(kAttributesNotCarried);
            }
            return false;
        }
        throw SystemError(static_cast<int>(error));
    }

    // A file this layer made and still holds open shares no deletion, so deleting it by its name
    // would be refused as if another program held it: it is marked for deletion through the
    // handle instead, and goes when Close closes it. Until then nobody else can open it (the
    // handle shares no writing, and then the deletion is pending), so no other conversion reads
    // what is being removed.
    void Remove(const std::filesystem::path& path) override {
        const std::wstring name = WindowsPath(path);
        if (!DisposeHeld(name) &&
            !Retrying(calls_, name, [&] { return calls_.Delete(name.c_str()); })) {
            Fail();
        }
        hiding_.Forget(name);
        lists_.Forget(name);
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

    // Through a symbolic link (or a junction or mount point on the way) the file is where
    // Windows finally finds it: that file is converted, its backup beside it, and the link left
    // as it is. A path that leads to a file under its own name in its own folder comes back as it
    // is, spelled as the user spelled it.
    std::filesystem::path ResolveLinks(const std::filesystem::path& path) override {
        const std::wstring name = WindowsPath(path);
        const auto cut = name.find_last_of(L'\\');
        std::wstring file;
        std::wstring folder;
        if (cut == std::wstring::npos || !FinalPathOf(name, file) ||
            !FinalPathOf(name.substr(0, cut), folder)) {
            return path;
        }
        if (folder.empty() || folder.back() != L'\\') {
            folder += L'\\';
        }
        if (SameIgnoringCase(file, folder + name.substr(cut + 1))) {
            return path;
        }
        return Plain(file);
    }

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
    using Carried = AccessLists::Carried;

    bool FinalPathOf(const std::wstring& path, std::wstring& final) {
        const HANDLE h =
            calls_.Open(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        if (h == INVALID_HANDLE_VALUE) {
            return false;
        }
        const FileHandle opened(h);
        return calls_.FinalPath(h, final);
    }

    using Written = std::optional<FILETIME>;

    Written WrittenAt(const std::wstring& path) {
        FILETIME written{};
        return calls_.WriteTime(path.c_str(), written) ? Written(written) : std::nullopt;
    }

    // Some volumes give a file they rename a new write time (Wine on FAT through FUSE, which it
    // takes for NTFS): the rename is no write, and the file keeps the time it had. Nobody else
    // writes the file meanwhile: the source is open without sharing writing, the new text was
    // closed a moment before. Where the time cannot be put back, the conversion's own checks
    // see the file as changed and keep it.
    void KeepWritten(const std::wstring& path, const Written& before) {
        const Written now = WrittenAt(path);
        if (!before || !now || ::CompareFileTime(&*before, &*now) == 0) {
            return;
        }
        const HANDLE h = calls_.Open(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        if (h == INVALID_HANDLE_VALUE) {
            return;
        }
        const FileHandle opened(h);
        calls_.SetWriteTime(h, *before);
    }

    // The new text under the name takes the attributes it is to have there, and what left the
    // name is hidden aside. Where the name lost what it had, or the new text cannot be shown
    // there, the new text goes back under its own name and the file under its name, each as it
    // was, before the refusal.
    void Placed(const Carried& before, const std::wstring& named, DWORD namedAttributes,
                const std::wstring& incoming, const std::wstring& away) {
        hiding_.Hide(away, named, namedAttributes);
        const bool shown = hiding_.Show(named, incoming);
        const DWORD error = ::GetLastError();
        if (shown && lists_.Keeps(before, named)) {
            hiding_.Forget(incoming);
            return;
        }
        if (MoveShowing(named, incoming, MOVEFILE_WRITE_THROUGH)) {
            MoveShowing(away, named, MOVEFILE_WRITE_THROUGH);
        }
        if (!shown) {
            throw SystemError(static_cast<int>(error));
        }
        throw IoError(kAttributesNotCarried);
    }

    // A move that hides or shows the file as its new name asks, and carries what a hidden file
    // had from one name of the conversion's to another. A file that cannot be shown under its new
    // name goes back. False with the system's error.
    bool MoveShowing(const std::wstring& source, const std::wstring& target, DWORD flags) {
        const std::wstring concerned = flags & MOVEFILE_REPLACE_EXISTING ? target : std::wstring();
        const DWORD before = calls_.Attributes(source.c_str());
        const Written written = WrittenAt(source);
        if (!Retrying(calls_, concerned,
                      [&] { return calls_.Move(source.c_str(), target.c_str(), flags); })) {
            return false;
        }
        KeepWritten(target, written);
        if (!hiding_.Show(target, source)) {
            const DWORD error = ::GetLastError();
            calls_.Move(target.c_str(), source.c_str(), MOVEFILE_WRITE_THROUGH);
            ::SetLastError(error);
            return false;
        }
        hiding_.Hide(target, source, before);
        hiding_.Moved(source, target);
        return true;
    }

    // Through the handle CreateForOutput gave for this name, where it is still open and still the
    // file under the name: a handle closed without Close (released on an error) may have been
    // reused by the system for another file.
    bool DisposeHeld(const std::wstring& name) {
        HANDLE held = INVALID_HANDLE_VALUE;
        {
            const std::lock_guard lock(mutex_);
            const auto it = written_.find(name);
            if (it == written_.end()) {
                return false;
            }
            held = it->second;
            written_.erase(it);
        }
        const HANDLE h =
            calls_.Open(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
        if (h == INVALID_HANDLE_VALUE) {
            return false;
        }
        const FileHandle named(h);
        BY_HANDLE_FILE_INFORMATION heldInfo{};
        BY_HANDLE_FILE_INFORMATION namedInfo{};
        // Told apart as everywhere else: by the 128-bit number where the volume gives one.
        return calls_.Information(held, heldInfo) && calls_.Information(h, namedInfo) &&
               StateFrom(calls_, held, heldInfo).SameFileAs(StateFrom(calls_, h, namedInfo)) &&
               calls_.Dispose(held);
    }

    // A read-only file replaced stays denied; a file being opened or deleted by another program
    // passes.
    void Move(const std::filesystem::path& from, const std::filesystem::path& to, DWORD flags) {
        if (!MoveShowing(WindowsPath(from), WindowsPath(to), flags)) {
            Fail();
        }
    }

    Win32Calls& calls_;
    AccessLists lists_{calls_};
    Hiding hiding_{calls_};
    std::mutex mutex_;
    // The files CreateForOutput made to be removed while open that are still open, by name.
    std::map<std::wstring, HANDLE> written_;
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
