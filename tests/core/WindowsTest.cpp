// Windows' own file semantics: drive letters and backslashes, names that ignore case, share
// modes, read-only files and old time stamps. Built and run on Windows only (and under Wine).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Conversion.h"
#include "core/FileSystem.h"
#include "core/IoError.h"
#include "core/LongPath.h"
#include "core/TextFile.h"
#include "core/Win32Calls.h"
#include "core/WindowsPolicy.h"
#include "testing/FaultyFileSystem.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;

// "Привет" and a line end, in the DOS code page and in the Windows one.
const std::string kDosText = "\x8F\xE0\xA8\xA2\xA5\xE2\r\n";
const std::string kWinText = "\xCF\xF0\xE8\xE2\xE5\xF2\r\n";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out) << path;
}

// The names in a folder as the file system spells them.
std::set<std::wstring> Names(const fs::path& dir) {
    std::set<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().native());
    }
    return names;
}

// For traces: the ANSI code page cannot show every name.
std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

DWORD Attributes(const fs::path& path) {
    return ::GetFileAttributesW(path.c_str());
}

void Convert(const fs::path& path, bool keepBackup, FileSystem& layer = SharedFaultyFileSystem()) {
    ConversionFiles files = OpenConversion(path, layer);
    RecodeFile(files, DosToWin, [] {});
    CloseConversion(files, keepBackup);
}

// 0 when the call succeeds, else the code of the IoError it raised.
template <typename F>
int CodeOf(F&& call) {
    try {
        call();
        return 0;
    } catch (const IoError& e) {
        return e.code();
    }
}

// A handle that another program holds on the file while the test runs.
class Held {
public:
    Held(const fs::path& path, DWORD access, DWORD share)
        : handle_(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)),
          error_(handle_ == INVALID_HANDLE_VALUE ? ::GetLastError() : 0) {}
    ~Held() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    DWORD error() const { return error_; }  // 0: the handle is open

private:
    HANDLE handle_;
    DWORD error_;
};

// Windows as the machines of its users show it, over the real calls: a volume that numbers a
// file by where its name is written (FAT, exFAT) and whose swap carries the creation time over,
// files of a cloud folder behind a reparse tag, and a scanner that holds a file for the first
// few tries of a call. Pauses are counted, not waited.
class FakeWindows final : public Win32Calls {
public:
    enum class Call { CreateNew, Replace, Move, Delete };

    // The volume's file system, for every file ("" leaves the real one's).
    std::wstring fileSystem;
    DWORD volumeFlags = 0;
    // Reparse tags, by file name.
    std::map<std::wstring, DWORD> tags;
    // What setting a creation time fails with (0: it does not).
    DWORD birthError = 0;
    // What asking for the 128-bit number fails with (0: it does not), as on a volume that has
    // none to give.
    DWORD fileIdError = 0;
    // Every file has the same 64-bit number, as ReFS does not promise otherwise; the 128-bit
    // number is what tells them apart.
    bool sharedNumbers = false;
    DWORD paused = 0;
    // Symbolic links, junctions and mount points: where each name (in the extended form) leads.
    // Windows goes through those on the way at every call, and through the last name where the
    // open asks it to.
    std::map<std::wstring, std::wstring> links;
    // Access lists are kept here, by file, as self-relative descriptors; a file without one has
    // what a new file in the folder inherits. Empty: the real lists.
    std::string inherited;
    bool listsRefused = false;     // no right to change a list (WRITE_DAC)
    bool swapMergesLists = false;  // the swap may change the old file's list
    // Encryption: whether a file asked to be made encrypted is, and whether the swap's merge
    // leaves the new text encrypted.
    bool encrypts = true;
    bool swapDecrypts = false;
    std::set<std::wstring> createdEncrypted;  // names of the files made encrypted
    // The volume gives a renamed file a new write time, as some do for the folder's entry they
    // rewrite (Wine on a FAT volume through FUSE, which it takes for NTFS).
    bool renamesMoveWriteTime = false;
    // Called before each call of the swap (Replace, Move, Delete).
    std::function<void()> beforeSwapCall;

    // The next `times` tries of the call fail with the error.
    void Refuse(Call call, int times, DWORD error) { refusals_[call] = {times, error}; }
    int Tries(Call call) const {
        const auto it = tries_.find(call);
        return it == tries_.end() ? 0 : it->second;
    }
    // Gives the file the creation time, as Windows would keep it.
    void SetBorn(const fs::path& path, const FILETIME& born) { born_[RealIndex(path)] = born; }
    void SetList(const fs::path& path, const std::string& descriptor) {
        lists_[RealIndex(path)] = descriptor;
    }
    std::string ListAt(const fs::path& path) const {
        const auto it = lists_.find(RealIndex(path));
        return it == lists_.end() ? inherited : it->second;
    }
    void Encrypt(const fs::path& path) { encrypted_.insert(RealIndex(path)); }
    bool Encrypted(const fs::path& path) const { return encrypted_.count(RealIndex(path)) != 0; }

    HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) override {
        if (disposition == CREATE_NEW && Refused(Call::CreateNew)) {
            return INVALID_HANDLE_VALUE;
        }
        const std::wstring through = Through(path, !(flags & FILE_FLAG_OPEN_REPARSE_POINT));
        const HANDLE h = Win32Calls::Open(through.c_str(), access, share, disposition, flags);
        if (h != INVALID_HANDLE_VALUE && disposition == CREATE_NEW &&
            (flags & FILE_ATTRIBUTE_ENCRYPTED) && encrypts) {
            encrypted_.insert(RealIndex(through));
            createdEncrypted.insert(fs::path(through).filename().native());
        }
        return h;
    }

    BOOL Information(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) override {
        if (!Win32Calls::Information(file, info)) {
            return FALSE;
        }
        if (const auto it = born_.find(Index(info)); it != born_.end()) {
            info.ftCreationTime = it->second;
        }
        if (encrypted_.count(Index(info))) {
            info.dwFileAttributes |= FILE_ATTRIBUTE_ENCRYPTED;
        }
        const std::wstring path = FinalPath(file);
        if (sharedNumbers) {
            info.nFileIndexHigh = 0;
            info.nFileIndexLow = kSharedNumber;
        } else if (Renumbers()) {
            // Where the name is written: another name, another number.
            std::wstring folded = path;
            std::transform(folded.begin(), folded.end(), folded.begin(), ::towlower);
            const std::size_t number = std::hash<std::wstring>{}(folded);
            info.nFileIndexHigh = static_cast<DWORD>(number >> 32);
            info.nFileIndexLow = static_cast<DWORD>(number);
        }
        if (tags.count(fs::path(path).filename().native())) {
            info.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        }
        return TRUE;
    }

    // The 128-bit number: the 64-bit one as this volume gives it, widened by the number Wine gives
    // the file where the 64-bit ones are shared.
    BOOL FileId(HANDLE file, FILE_ID_INFO& id) override {
        if (fileIdError != 0) {
            ::SetLastError(fileIdError);
            return FALSE;
        }
        BY_HANDLE_FILE_INFORMATION real{};
        BY_HANDLE_FILE_INFORMATION told{};
        if (!Win32Calls::Information(file, real) || !Information(file, told)) {
            return FALSE;
        }
        id.VolumeSerialNumber = real.dwVolumeSerialNumber;
        const std::uint64_t low = Index(told);
        const std::uint64_t high = sharedNumbers ? Index(real) : 0;
        std::memcpy(id.FileId.Identifier, &low, sizeof low);
        std::memcpy(id.FileId.Identifier + sizeof low, &high, sizeof high);
        return TRUE;
    }

    BOOL Tag(HANDLE file, DWORD& tag) override {
        const auto it = tags.find(fs::path(FinalPath(file)).filename().native());
        if (it == tags.end()) {
            return Win32Calls::Tag(file, tag);
        }
        tag = it->second;
        return TRUE;
    }

    BOOL Volume(HANDLE file, std::wstring& name, DWORD& flags) override {
        if (fileSystem.empty()) {
            return Win32Calls::Volume(file, name, flags);
        }
        name = fileSystem;
        flags = volumeFlags;
        return TRUE;
    }

    // Wine keeps no creation time of its own on Linux file systems.
    BOOL SetCreationTime(HANDLE file, const FILETIME& created) override {
        if (birthError != 0) {
            ::SetLastError(birthError);
            return FALSE;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!Win32Calls::Information(file, info)) {
            return FALSE;
        }
        born_[Index(info)] = created;
        return TRUE;
    }

    // The replacement takes the replaced file's creation time, as ReplaceFileW promises.
    BOOL Replace(const wchar_t* name, const wchar_t* replacement, const wchar_t* aside,
                 DWORD flags) override {
        if (Refused(Call::Replace)) {
            return FALSE;
        }
        Swapping();
        const std::wstring replacedName = Through(name, false);
        const std::wstring replacementName = Through(replacement, false);
        const std::uint64_t replaced = RealIndex(replacedName);
        const std::uint64_t incoming = RealIndex(replacementName);
        if (!Win32Calls::Replace(replacedName.c_str(), replacementName.c_str(),
                                 Through(aside, false).c_str(), flags)) {
            return FALSE;
        }
        if (const auto it = born_.find(replaced); it != born_.end()) {
            born_[incoming] = it->second;
        }
        if (const auto it = lists_.find(replaced); swapMergesLists && it != lists_.end()) {
            lists_[incoming] = it->second;
        }
        if (swapDecrypts) {
            encrypted_.erase(incoming);
        }
        Renamed(replacedName);
        Renamed(Through(aside, false));
        return TRUE;
    }

    BOOL Move(const wchar_t* from, const wchar_t* to, DWORD flags) override {
        Swapping();
        const std::wstring target = Through(to, false);
        if (Refused(Call::Move) ||
            !Win32Calls::Move(Through(from, false).c_str(), target.c_str(), flags)) {
            return FALSE;
        }
        Renamed(target);
        return TRUE;
    }

    BOOL Delete(const wchar_t* path) override {
        Swapping();
        return !Refused(Call::Delete) && Win32Calls::Delete(Through(path, false).c_str());
    }

    DWORD Attributes(const wchar_t* path) override {
        const std::wstring through = Through(path, false);
        DWORD attributes = Win32Calls::Attributes(through.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && encrypted_.count(RealIndex(through))) {
            attributes |= FILE_ATTRIBUTE_ENCRYPTED;
        }
        return attributes;
    }

    BOOL SetAttributes(const wchar_t* path, DWORD attributes) override {
        return Win32Calls::SetAttributes(Through(path, false).c_str(), attributes);
    }

    BOOL AccessList(HANDLE file, std::string& descriptor) override {
        if (inherited.empty()) {
            return Win32Calls::AccessList(file, descriptor);
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!Win32Calls::Information(file, info)) {
            return FALSE;
        }
        const auto it = lists_.find(Index(info));
        descriptor = it == lists_.end() ? inherited : it->second;
        return TRUE;
    }

    BOOL SetAccessList(const wchar_t* path, const std::string& descriptor) override {
        if (inherited.empty()) {
            return Win32Calls::SetAccessList(Through(path, false).c_str(), descriptor);
        }
        if (listsRefused) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        lists_[RealIndex(Through(path, false))] = descriptor;
        return TRUE;
    }

    void Pause(DWORD milliseconds) override { paused += milliseconds; }

private:
    static constexpr DWORD kSharedNumber = 0x5EF5;

    // A write time well after anything the test wrote.
    void Renamed(const std::wstring& path) {
        if (!renamesMoveWriteTime) {
            return;
        }
        const HANDLE h = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return;
        }
        FILETIME now{};
        ::GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER later{{now.dwLowDateTime, now.dwHighDateTime}};
        later.QuadPart += 10'000'000ULL * (60 + ++renames_);
        const FILETIME moved{later.LowPart, later.HighPart};
        ::SetFileTime(h, nullptr, nullptr, &moved);
        ::CloseHandle(h);
    }

    void Swapping() {
        if (beforeSwapCall) {
            beforeSwapCall();
        }
    }

    // The path Windows reaches: every link on the way followed, and the last name's where asked.
    std::wstring Through(std::wstring path, bool last) const {
        const auto folded = [](std::wstring text) {
            std::transform(text.begin(), text.end(), text.begin(), ::towlower);
            return text;
        };
        for (bool changed = true; changed;) {
            changed = false;
            for (const auto& [from, to] : links) {
                const std::wstring at = folded(path);
                const std::wstring link = folded(from);
                if (at.rfind(link + L"\\", 0) == 0) {
                    path = to + path.substr(from.size());
                    changed = true;
                } else if (last && at == link) {
                    path = to;
                    changed = true;
                }
            }
        }
        return path;
    }

    bool Renumbers() const {
        return !fileSystem.empty() && fileSystem.find(L"FAT") != fileSystem.npos;
    }

    bool Refused(Call call) {
        ++tries_[call];
        auto& [times, error] = refusals_[call];
        if (times <= 0) {
            return false;
        }
        --times;
        ::SetLastError(error);
        return true;
    }

    static std::uint64_t Index(const BY_HANDLE_FILE_INFORMATION& info) {
        return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }

    // The number Wine gives the file (its inode), which no rename changes.
    static std::uint64_t RealIndex(const fs::path& path) {
        const HANDLE h = ::CreateFileW(ExtendedLengthPath(path.native()).c_str(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = h != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(h, &info);
        if (h != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h);
        }
        return known ? Index(info) : 0;
    }

    static std::wstring FinalPath(HANDLE file) {
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n =
                ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
            if (n < path.size()) {
                path.resize(n);
                return path;
            }
            path.resize(n);
        }
    }

    std::map<Call, std::pair<int, DWORD>> refusals_;
    std::map<Call, int> tries_;
    std::map<std::uint64_t, FILETIME> born_;
    std::map<std::uint64_t, std::string> lists_;
    std::set<std::uint64_t> encrypted_;
    int renames_ = 0;
};

class WindowsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        static int made = 0;
        dir_ =
            fs::temp_directory_path() / ("zorvane-win-" + std::to_string(::GetCurrentProcessId()) +
                                         "-" + std::to_string(++made));
        fs::create_directories(dir_);
    }

    void TearDown() override {
        ClearFault();
        ClearFolder();
        std::error_code ignored;
        fs::remove(dir_, ignored);
    }

    // Empties the folder, for a table's next row.
    void ClearFolder() {
        // Read-only files would stay behind: Windows refuses to delete them.
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        for (const auto& entry : fs::directory_iterator(dir_)) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }

    fs::path File(std::wstring_view name, std::string_view bytes = kDosText) {
        const fs::path path = dir_ / name;
        WriteAll(path, bytes);
        return path;
    }

    fs::path dir_;
};

TEST(WindowsPaths, ReplaceExtensionAndLastNameFollowWindowsNames) {
    struct Row {
        const wchar_t* path;
        const wchar_t* backup;
        const char* lastName;
    };
    const Row rows[] = {
        {L"C:\\dir\\notes.txt", L"C:\\dir\\notes.bak", "notes.txt"},
        {L"C:\\dir\\readme", L"C:\\dir\\readme.bak", "readme"},
        {L"C:\\old.docs\\readme", L"C:\\old.docs\\readme.bak", "readme"},
        {L"c:/old.docs/notes.TXT", L"c:/old.docs/notes.bak", "notes.TXT"},
        {L"D:notes.txt", L"D:notes.bak", "D:notes.txt"},
        {L"D:readme", L"D:readme.bak", "D:readme"},
        {L"\\\\server\\share.x\\notes", L"\\\\server\\share.x\\notes.bak", "notes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(fs::path(row.path).string());
        EXPECT_EQ(ReplaceExtension(fs::path(row.path), ".bak").native(), row.backup);
        EXPECT_EQ(LastName(fs::path(row.path).string()), row.lastName);
    }
}

TEST_F(WindowsFiles, ConvertsAFileOnADriveLetterPathWithBackslashes) {
    const std::wstring& native = dir_.native();
    ASSERT_GE(native.size(), 3u);
    ASSERT_TRUE(std::iswalpha(native[0]) && native[1] == L':' && native[2] == L'\\') << dir_;
    fs::create_directory(dir_ / L"old.docs");
    const fs::path path = File(L"old.docs\\readme");

    Convert(path, true);

    EXPECT_EQ(ReadAll(path), kWinText);
    EXPECT_EQ(ReadAll(dir_ / L"old.docs\\readme.bak"), kDosText);
    EXPECT_EQ(Names(dir_ / L"old.docs"), (std::set<std::wstring>{L"readme", L"readme.bak"}));
    EXPECT_EQ(Names(dir_), std::set<std::wstring>{L"old.docs"});
}

TEST_F(WindowsFiles, EverySpellingOfAPathReachesTheSameFile) {
    fs::create_directory(dir_ / L"Docs");
    const fs::path path = File(L"Docs\\notes.txt");
    const std::wstring native = path.native();
    const auto upper = [](std::wstring s) {
        std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) {
            return c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c;
        });
        return s;
    };
    std::wstring lowDrive = native;
    lowDrive[0] = wchar_t(std::towlower(lowDrive[0]));
    std::wstring slashes = native;
    std::replace(slashes.begin(), slashes.end(), L'\\', L'/');
    const fs::path spellings[] = {
        lowDrive, slashes, upper(native), L"\\\\?\\" + native, dir_ / L"Docs\\..\\Docs\\notes.txt",
    };
    for (const fs::path& spelling : spellings) {
        SCOPED_TRACE(spelling.string());
        WriteAll(path, kDosText);
        EXPECT_TRUE(FileExists(SharedFaultyFileSystem(), spelling));
        EXPECT_EQ(FileSize(SharedFaultyFileSystem(), spelling),
                  static_cast<std::int64_t>(kDosText.size()));
        EXPECT_TRUE(SameFile(SharedFaultyFileSystem(), spelling, path));

        Convert(spelling, true);

        EXPECT_EQ(ReadAll(path), kWinText);
        EXPECT_EQ(ReadAll(dir_ / L"Docs\\notes.bak"), kDosText);
        EXPECT_EQ(Names(dir_ / L"Docs").size(), 2u);
        RemoveFile(SharedFaultyFileSystem(), dir_ / L"Docs\\notes.bak");
    }
}

TEST_F(WindowsFiles, NamesOutsideTheAnsiCodePageAreReached) {
    // Russian names, and one that no 8-bit code page holds: only wide calls reach all of them.
    const std::wstring folder = L"Документы";
    for (const std::wstring name : {L"Заметки.txt", L"σημειώσεις.txt", L"笔记.txt"}) {
        SCOPED_TRACE(Utf8(name));
        fs::create_directories(dir_ / folder);
        const fs::path path = File(folder + L"\\" + name);
        EXPECT_TRUE(FileExists(SharedFaultyFileSystem(), path));
        EXPECT_EQ(FileSize(SharedFaultyFileSystem(), path),
                  static_cast<std::int64_t>(kDosText.size()));

        Convert(path, true);

        const std::wstring backup = name.substr(0, name.rfind(L'.')) + L".bak";
        EXPECT_EQ(Names(dir_ / folder), (std::set<std::wstring>{name, backup}));
        EXPECT_EQ(ReadAll(path), kWinText);
        EXPECT_EQ(ReadAll(dir_ / folder / backup), kDosText);
        fs::remove_all(dir_ / folder);
    }
}

TEST_F(WindowsFiles, BackupNameKeepsTheFileNameAndTakesLowerCaseBak) {
    const fs::path path = File(L"notes.TXT");

    Convert(path, true);

    EXPECT_EQ(Names(dir_), (std::set<std::wstring>{L"notes.TXT", L"notes.bak"}));
    EXPECT_EQ(ReadAll(dir_ / L"notes.bak"), kDosText);
    EXPECT_EQ(ReadAll(path), kWinText);
}

TEST_F(WindowsFiles, OlderBackupInAnotherLetterCaseIsReplaced) {
    const fs::path path = File(L"notes.txt");
    File(L"NOTES.BAK", "older backup");

    Convert(path, true);

    const auto names = Names(dir_);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names.count(L"notes.txt"), 1u);
    EXPECT_EQ(ReadAll(dir_ / L"notes.bak"), kDosText);
    EXPECT_EQ(ReadAll(path), kWinText);
}

TEST_F(WindowsFiles, SourceNamedLikeItsBackupInAnyCaseIsRefusedUntouched) {
    for (const wchar_t* name : {L"x.BAK", L"x.Bak", L"x.bak", L"X.bAK"}) {
        SCOPED_TRACE(fs::path(name).string());
        const fs::path path = File(name);

        EXPECT_EQ(CodeOf([&] { Convert(path, false); }), kBackupIsSource);

        EXPECT_EQ(Names(dir_), std::set<std::wstring>{name});
        EXPECT_EQ(ReadAll(path), kDosText);
        RemoveFile(SharedFaultyFileSystem(), path);
    }
}

TEST_F(WindowsFiles, ShareModesOfInputAndSize) {
    // Input asks for reading and shares reading and deletion; Size asks for reading and writing
    // and shares all three. Another program's handle decides which of them Windows lets through.
    struct Row {
        const char* other;
        DWORD access;
        DWORD share;
        int inputCode;
        int sizeCode;
    };
    const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const Row rows[] = {
        {"reader sharing both", GENERIC_READ, all, 0, 0},
        {"reader sharing reading", GENERIC_READ, FILE_SHARE_READ, 0, 32},
        {"writer sharing reading", GENERIC_WRITE, FILE_SHARE_READ, 32, 32},
        {"writer sharing both", GENERIC_WRITE, all, 32, 0},
        {"reader sharing nothing", GENERIC_READ, 0, 32, 32},
        {"reader that may delete, sharing all", GENERIC_READ | DELETE, all | FILE_SHARE_DELETE, 0,
         0},
        {"reader that may delete, sharing reading", GENERIC_READ | DELETE,
         FILE_SHARE_READ | FILE_SHARE_DELETE, 0, 32},
        {"deleter alone, sharing all", DELETE, all | FILE_SHARE_DELETE, 0, 0},
    };
    const fs::path path = File(L"notes.txt");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.other);
        const Held other(path, row.access, row.share);
        ASSERT_EQ(other.error(), 0u);

        EXPECT_EQ(CodeOf([&] { TextInput in(path, SharedFaultyFileSystem()); }), row.inputCode);
        EXPECT_EQ(CodeOf([&] { FileSize(SharedFaultyFileSystem(), path); }), row.sizeCode);
    }
}

TEST_F(WindowsFiles, FileHeldOpenForWritingGivesIoError32) {
    const fs::path path = File(L"notes.txt");
    const Held writer(path, GENERIC_WRITE, FILE_SHARE_READ);
    ASSERT_EQ(writer.error(), 0u);

    try {
        TextInput in(path, SharedFaultyFileSystem());
        FAIL() << "opened a file another handle holds for writing";
    } catch (const IoError& e) {
        EXPECT_EQ(e.code(), ERROR_SHARING_VIOLATION);
        EXPECT_STREQ(e.what(), "I/O error 32");
    }
    EXPECT_EQ(CodeOf([&] { FileSize(SharedFaultyFileSystem(), path); }), 32);
}

TEST_F(WindowsFiles, WhileConvertingOthersMayReadBothFilesButWriteNeither) {
    const fs::path path = File(L"notes.txt");
    ConversionFiles files = OpenConversion(path, SharedFaultyFileSystem());
    // The file, its new text and the record of the conversion.
    EXPECT_EQ(Names(dir_), (std::set<std::wstring>{L"notes.txt", files.NewPath().filename(),
                                                   L".zorvane-notes.txt.rec"}));
    for (const fs::path& open : {files.path(), files.NewPath()}) {
        SCOPED_TRACE(open.string());
        const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        EXPECT_EQ(Held(open, GENERIC_READ, all).error(), 0u);
        EXPECT_EQ(Held(open, GENERIC_WRITE, all).error(), DWORD{ERROR_SHARING_VIOLATION});
    }
    RecodeFile(files, DosToWin, [] {});
    CloseConversion(files, false);

    EXPECT_EQ(ReadAll(path), kWinText);
    EXPECT_EQ(Names(dir_), std::set<std::wstring>{L"notes.txt"});
}

TEST_F(WindowsFiles, SourceHeldOpenByAnotherProgramIsLeftUnderItsOwnName) {
    const fs::path path = File(L"notes.txt");
    File(L"notes.bak", "older backup");
    const Held viewer(path, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_EQ(viewer.error(), 0u);

    // The viewer does not share deletion, so the source cannot move aside: the swap reports its
    // own cause, the complete new text goes, and the older backup stays as it was.
    EXPECT_EQ(CodeOf([&] { Convert(path, true); }), ERROR_SHARING_VIOLATION);

    EXPECT_EQ(ReadAll(path), kDosText);
    EXPECT_EQ(ReadAll(dir_ / L"notes.bak"), "older backup");
    EXPECT_EQ(Names(dir_), (std::set<std::wstring>{L"notes.bak", L"notes.txt"}));
}

// The system's own swap puts the new text under the name, and only then does the older backup
// step aside for the source, to be deleted once the source has the backup name: a failure in
// between leaves both texts and the older backup under its own name, and says where.
TEST_F(WindowsFiles, TheSystemsSwapComesFirstAndTheOlderBackupGoesLast) {
    struct Row {
        const char* what;
        int rename;  // the rename that fails, counting from 1
    };
    const Row rows[] = {
        {"the older backup cannot step aside", 1},
        {"the source cannot take the backup name", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path path = File(L"notes.txt");
        const fs::path backup = dir_ / L"notes.bak";
        File(L"notes.bak", "older backup");
        FaultyFileSystem files;
        files.Fail({FileOp::Rename, row.rename, ERROR_ACCESS_DENIED});
        int renamedBeforeSwap = -1;
        std::string backupAtSwap;
        files.ActInside(FileOp::Swap, 1, [&] {
            renamedBeforeSwap = files.Calls(FileOp::Rename);
            backupAtSwap = ReadAll(backup);
        });
        std::string message;
        try {
            ConversionFiles conversion = OpenConversion(path, files);
            RecodeFile(conversion, DosToWin, [] {});
            CloseConversion(conversion, false);
            ADD_FAILURE() << "the fault did not stop the conversion";
        } catch (const IoError& e) {
            EXPECT_EQ(e.code(), ERROR_ACCESS_DENIED);
            message = e.what();
        }
        EXPECT_EQ(files.Calls(FileOp::Swap), 1);
        EXPECT_EQ(renamedBeforeSwap, 0);
        EXPECT_EQ(backupAtSwap, "older backup");
        const fs::path aside = dir_ / L".zorvane-notes.txt.old";
        EXPECT_NE(message.find("Исходный файл сохранён как"), std::string::npos) << message;
        EXPECT_EQ(ReadAll(path), kWinText);
        EXPECT_EQ(ReadAll(aside), kDosText);
        EXPECT_EQ(ReadAll(backup), "older backup");
        EXPECT_FALSE(fs::exists(dir_ / L".zorvane-notes.txt.prior"));
        // Nothing of it is destroyed by the next conversion, which is refused, saying where.
        EXPECT_EQ(CodeOf([&] { Convert(path, false); }), 80);
        EXPECT_EQ(ReadAll(aside), kDosText);
        EXPECT_EQ(ReadAll(backup), "older backup");
        ClearFolder();
    }
}

// Another copy of the program converting the same file is refused while the first writes.
TEST_F(WindowsFiles, ASecondConversionOfTheSameFileIsRefused) {
    const fs::path path = File(L"notes.txt");
    ConversionFiles first = OpenConversion(path, SharedFaultyFileSystem());
    EXPECT_EQ(CodeOf([&] { Convert(path, true); }), ERROR_SHARING_VIOLATION);
    RecodeFile(first, DosToWin, [] {});
    CloseConversion(first, true);
    EXPECT_EQ(ReadAll(path), kWinText);
    EXPECT_EQ(ReadAll(dir_ / L"notes.bak"), kDosText);
    EXPECT_EQ(Names(dir_), (std::set<std::wstring>{L"notes.bak", L"notes.txt"}));
}

TEST_F(WindowsFiles, ReadOnlySourceIsConvertedAndItsBackupCannotBeDeleted) {
    const fs::path path = File(L"notes.txt");
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(CodeOf([&] { FileSize(SharedFaultyFileSystem(), path); }), 5);

    try {
        Convert(path, false);
        FAIL() << "deleted a read-only backup";
    } catch (const IoError& e) {
        EXPECT_EQ(e.code(), ERROR_ACCESS_DENIED);
        EXPECT_STREQ(e.what(), "File access denied");
    }

    EXPECT_EQ(ReadAll(path), kWinText);
    EXPECT_FALSE(Attributes(path) & FILE_ATTRIBUTE_READONLY);
    const fs::path backup = dir_ / L"notes.bak";
    EXPECT_EQ(ReadAll(backup), kDosText);
    EXPECT_TRUE(Attributes(backup) & FILE_ATTRIBUTE_READONLY);
    // Both files were closed before the delete: nothing else holds them now.
    for (const fs::path& closed : {path, backup}) {
        EXPECT_EQ(Held(closed, GENERIC_READ, 0).error(), 0u) << closed;
    }
}

TEST_F(WindowsFiles, ReadOnlyOlderBackupStopsTheNextConversionBeforeTheSource) {
    const fs::path path = File(L"notes.txt");
    const fs::path backup = File(L"notes.bak", "older backup");
    ASSERT_TRUE(::SetFileAttributesW(backup.c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_EQ(CodeOf([&] { Convert(path, false); }), 5);

    EXPECT_EQ(ReadAll(path), kDosText);
    EXPECT_EQ(ReadAll(backup), "older backup");
}

// Files of a cloud folder, deduplicated or archived files are files behind a tag of their own,
// and are converted where they are; links, junctions and special files are not files, at the
// backup name either.
TEST_F(WindowsFiles, DataFilesBehindAReparseTagAreFilesAndLinksAreNot) {
    struct Row {
        const char* what;
        DWORD tag;
        bool file;
    };
    const Row rows[] = {
        {"cloud placeholder", 0x9000001A, true},
        {"cloud placeholder of another provider", 0x9000601A, true},
        {"OneDrive file", 0x80000021, true},
        {"deduplicated file", 0x80000013, true},
        {"compressed system file", 0x80000017, true},
        {"archived file", 0xC0000004, true},
        {"symbolic link", 0xA000000C, false},
        {"mount point or junction", 0xA0000003, false},
        {"link of the subsystem for Linux", 0xA000001D, false},
        {"socket", 0x80000023, false},
        {"app execution alias", 0x8000001B, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FakeWindows windows;
        const auto layer = MakeWindowsFileSystem(windows);
        const fs::path path = File(L"notes.txt");
        windows.tags[L"notes.txt"] = row.tag;
        EXPECT_EQ(FileExists(*layer, path), row.file);
        if (row.file) {
            Convert(path, false, *layer);
            EXPECT_EQ(ReadAll(path), kWinText);
            EXPECT_EQ(Names(dir_), std::set<std::wstring>{L"notes.txt"});
        }

        // An older backup of that kind is replaced, or stops the conversion before anything is
        // touched.
        windows.tags.clear();
        WriteAll(path, kDosText);
        const fs::path backup = File(L"notes.bak", "older backup");
        windows.tags[L"notes.bak"] = row.tag;
        EXPECT_EQ(CodeOf([&] { Convert(path, true, *layer); }), row.file ? 0 : 5);
        EXPECT_EQ(ReadAll(path), row.file ? kWinText : kDosText);
        EXPECT_EQ(ReadAll(backup), row.file ? kDosText : "older backup");
        EXPECT_EQ(Names(dir_), (std::set<std::wstring>{L"notes.bak", L"notes.txt"}));
        RemoveFile(*layer, backup);
    }
}

// On FAT and exFAT a renamed file may get another number: the creation time, which the swap
// carries over, tells the source from its new text there, whether the system's swap or the two
// renames (a read-only source) put it in place.
TEST_F(WindowsFiles, AVolumeThatRenumbersRenamedFilesConvertsAndKeepsWhatWasAsked) {
    struct Row {
        const wchar_t* fileSystem;
        bool readOnly;
        bool keepBackup;
    };
    const Row rows[] = {
        {L"FAT32", false, false}, {L"FAT32", false, true}, {L"exFAT", false, false},
        {L"exFAT", true, true},   {L"FAT", true, true},
    };
    // The source was made long before the conversion.
    const FILETIME made{0x2B8C4000, 0x01D0A6F1};
    for (const Row& row : rows) {
        SCOPED_TRACE(Utf8(row.fileSystem) + (row.readOnly ? " read-only" : "") +
                     (row.keepBackup ? " keeping the backup" : ""));
        FakeWindows windows;
        windows.fileSystem = row.fileSystem;
        const auto layer = MakeWindowsFileSystem(windows);
        const fs::path path = File(L"notes.txt");
        windows.SetBorn(path, made);
        if (row.readOnly) {
            ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        const auto before = layer->StateAt(path, Links::Follow);
        ASSERT_TRUE(before);
        EXPECT_FALSE(before->stableId);

        Convert(path, row.keepBackup, *layer);

        EXPECT_EQ(ReadAll(path), kWinText);
        const auto after = layer->StateAt(path, Links::Follow);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->born, before->born);
        if (row.keepBackup) {
            EXPECT_EQ(ReadAll(dir_ / L"notes.bak"), kDosText);
            EXPECT_EQ(Names(dir_), (std::set<std::wstring>{L"notes.bak", L"notes.txt"}));
        } else {
            EXPECT_EQ(Names(dir_), std::set<std::wstring>{L"notes.txt"});
        }
        for (const auto& entry : fs::directory_iterator(dir_)) {
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
            fs::remove(entry.path());
        }
    }
}

// A new text that cannot be given its source's birth there is not made at all.
TEST_F(WindowsFiles, ANewTextThatCannotBeBornWithItsSourceLeavesNothing) {
    FakeWindows windows;
    windows.fileSystem = L"exFAT";
    windows.birthError = ERROR_ACCESS_DENIED;
    const auto layer = MakeWindowsFileSystem(windows);
    const fs::path path = File(L"notes.txt");

    EXPECT_EQ(CodeOf([&] { Convert(path, false, *layer); }), ERROR_ACCESS_DENIED);

    EXPECT_EQ(ReadAll(path), kDosText);
    EXPECT_EQ(Names(dir_), std::set<std::wstring>{L"notes.txt"});
}

// What a conversion killed inside the swap left on such a volume, the source's only copy aside
// and the new text under the name, both born when the source was, is never taken for a second
// name of the file: with no record of the conversion to say what it is, it stays as it is and
// the conversion is refused, naming it.
TEST_F(WindowsFiles, TheSourceASwapLeftAsideOnAVolumeThatRenumbersIsKept) {
    FakeWindows windows;
    windows.fileSystem = L"FAT32";
    const auto layer = MakeWindowsFileSystem(windows);
    const FILETIME made{0x2B8C4000, 0x01D0A6F1};
    const fs::path path = File(L"notes.txt", kWinText);
    const fs::path aside = File(L".zorvane-notes.txt.old", kDosText);
    windows.SetBorn(path, made);
    windows.SetBorn(aside, made);
    ASSERT_TRUE(SameFile(*layer, path, aside));  // nothing else tells them apart there

    EXPECT_EQ(CodeOf([&] { Convert(path, false, *layer); }), kFileExists);

    EXPECT_EQ(ReadAll(aside), kDosText);
    EXPECT_EQ(ReadAll(path), kWinText);
    EXPECT_EQ(Names(dir_), (std::set<std::wstring>{L".zorvane-notes.txt.old", L"notes.txt"}));
}

// Where the file system keeps its numbers (Wine's, as NTFS does), the number tells the files
// apart and the creation time is not what is compared.
TEST_F(WindowsFiles, AVolumeThatKeepsNumbersComparesThem) {
    const fs::path path = File(L"notes.txt");
    const auto state = SharedFaultyFileSystem().StateAt(path, Links::Follow);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->stableId);
    EXPECT_EQ(state->born, 0);
}

// ReFS's 64-bit numbers are not unique: its 128-bit ones tell files apart, and an older backup
// whose 64-bit number is the file's own is no second name of it. A volume that gives no 128-bit
// number is told by the 64-bit one.
TEST_F(WindowsFiles, FilesAreToldApartByThe128BitNumberWhereTheVolumeGivesOne) {
    struct Row {
        const char* what;
        bool sharedNumbers;
        DWORD fileIdError;
    };
    const Row rows[] = {
        {"ReFS, every 64-bit number the same", true, 0},
        {"a volume without 128-bit numbers", false, ERROR_INVALID_PARAMETER},
        {"NTFS, the 128-bit number the 64-bit one widened", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FakeWindows windows;
        windows.fileSystem = row.sharedNumbers ? L"ReFS" : L"NTFS";
        windows.sharedNumbers = row.sharedNumbers;
        windows.fileIdError = row.fileIdError;
        const auto layer = MakeWindowsFileSystem(windows);
        const fs::path path = File(L"notes.txt");
        const fs::path backup = File(L"notes.bak", "older backup");
        const auto file = layer->StateAt(path, Links::Follow);
        const auto other = layer->StateAt(backup, Links::Follow);
        ASSERT_TRUE(file && other);
        EXPECT_FALSE(SameFile(*layer, path, backup));
        EXPECT_TRUE(SameFile(*layer, path, path));
        // The 64-bit number, as GetFileInformationByHandle gives it.
        const HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION info{};
        ASSERT_TRUE(windows.Information(h, info));
        ::CloseHandle(h);
        EXPECT_EQ(file->file, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
        if (row.sharedNumbers) {
            EXPECT_EQ(file->file, other->file);
            EXPECT_NE(file->fileHigh, other->fileHigh);
        } else {
            EXPECT_EQ(file->fileHigh, 0u);
            EXPECT_NE(file->file, other->file);
        }

        Convert(path, true, *layer);

        EXPECT_EQ(ReadAll(path), kWinText);
        EXPECT_EQ(ReadAll(backup), kDosText);
        EXPECT_EQ(Names(dir_), (std::set<std::wstring>{L"notes.bak", L"notes.txt"}));
        fs::remove(path);
        fs::remove(backup);
    }
}

// A scanner, an indexer or a sync client holds a file the swap touches for a moment: the call is
// tried again for a short while and the conversion goes through; one held longer is reported
// with Windows' own code, and the source stays whole under its own name.
TEST_F(WindowsFiles, TheSwapsCallsAreTriedAgainForAMomentThenReported) {
    using Call = FakeWindows::Call;
    struct Row {
        const char* what;
        Call call;
        int times;
        DWORD error;
        bool keepBackup;
        int code;
    };
    const Row rows[] = {
        {"the new text being scanned as it is made", Call::CreateNew, 2, ERROR_ACCESS_DENIED, true,
         0},
        {"the swap meeting a scanner", Call::Replace, 3, ERROR_SHARING_VIOLATION, true, 0},
        {"the swap meeting a file being deleted", Call::Replace, 2, ERROR_ACCESS_DENIED, true, 0},
        {"the older backup being indexed", Call::Move, 2, ERROR_SHARING_VIOLATION, true, 0},
        {"the backup being synced", Call::Delete, 4, ERROR_SHARING_VIOLATION, false, 0},
        {"the swap held for good", Call::Replace, 1000, ERROR_SHARING_VIOLATION, true, 32},
        {"the new text never made", Call::CreateNew, 1000, ERROR_SHARING_VIOLATION, true, 32},
        {"a full disk is no scanner", Call::CreateNew, 1, ERROR_DISK_FULL, true, 112},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FakeWindows windows;
        const auto layer = MakeWindowsFileSystem(windows);
        const fs::path path = File(L"notes.txt");
        windows.Refuse(row.call, row.times, row.error);

        EXPECT_EQ(CodeOf([&] { Convert(path, row.keepBackup, *layer); }), row.code);

        if (row.code == 0) {
            EXPECT_EQ(ReadAll(path), kWinText);
            // Tried again past the refusals (the record of the conversion is made and removed
            // by the same calls as the texts).
            EXPECT_GT(windows.Tries(row.call), row.times);
            EXPECT_GT(windows.paused, 0u);
        } else {
            EXPECT_EQ(ReadAll(path), kDosText);
            EXPECT_EQ(Names(dir_), std::set<std::wstring>{L"notes.txt"});
        }
        // A few hundred milliseconds at most, whatever holds the file.
        EXPECT_LE(windows.paused, 1000u);
        if (row.error == ERROR_DISK_FULL) {
            EXPECT_EQ(windows.paused, 0u);
        }
        for (const auto& entry : fs::directory_iterator(dir_)) {
            fs::remove(entry.path());
        }
    }
}

// A read-only backup stays denied: it is reported at once, not tried again.
TEST_F(WindowsFiles, AReadOnlyBackupIsDeniedWithoutWaiting) {
    FakeWindows windows;
    const auto layer = MakeWindowsFileSystem(windows);
    const fs::path path = File(L"notes.txt");
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_EQ(CodeOf([&] { Convert(path, false, *layer); }), ERROR_ACCESS_DENIED);

    EXPECT_EQ(ReadAll(path), kWinText);
    EXPECT_EQ(windows.Tries(FakeWindows::Call::Delete), 1);
    EXPECT_EQ(windows.paused, 0u);
}

// Windows hides files by a mark, not by a leading dot: the conversion's own files carry the mark
// for as long as they have its names, also the source while it is aside. The converted file has
// ordinary attributes; the backup keeps the marks the file had.
TEST_F(WindowsFiles, TheConversionsOwnFilesAreHiddenWhileTheyExist) {
    // As on Windows, and as Wine is told to be in these tests: a dot hides nothing by itself.
    const fs::path dotted = File(L".dotted");
    ASSERT_FALSE(Attributes(dotted) & FILE_ATTRIBUTE_HIDDEN) << "run Wine with ShowDotFiles=Y";
    // Wine keeps the hidden mark where Linux lets it write an extended attribute, which a file
    // without write permission (read-only) does not.
    ASSERT_TRUE(
        ::SetFileAttributesW(dotted.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    const bool hidesReadOnly = Attributes(dotted) & FILE_ATTRIBUTE_HIDDEN;
    ::SetFileAttributesW(dotted.c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove(dotted);
    struct Row {
        const char* what;
        DWORD marks;
        bool keepBackup;
    };
    const Row rows[] = {
        {"an ordinary file", 0, true},
        {"a hidden file", FILE_ATTRIBUTE_HIDDEN, true},
        {"a read-only file, which takes two renames", FILE_ATTRIBUTE_READONLY, true},
        {"a hidden read-only file", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, true},
        {"an ordinary file, its backup not kept", 0, false},
    };
    const DWORD marks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if ((row.marks & FILE_ATTRIBUTE_READONLY) && !hidesReadOnly) {
            std::printf("not tried here (read-only files keep no hidden mark): %s\n", row.what);
            continue;
        }
        FakeWindows windows;
        const auto layer = MakeWindowsFileSystem(windows);
        const fs::path path = File(L"notes.txt");
        if (row.marks != 0) {
            ASSERT_TRUE(::SetFileAttributesW(path.c_str(), row.marks));
        }
        std::set<std::wstring> seen;
        std::set<std::wstring> shown;
        windows.beforeSwapCall = [&] {
            for (const auto& entry : fs::directory_iterator(dir_)) {
                const std::wstring name = entry.path().filename().native();
                if (name.rfind(L".zorvane-", 0) == 0) {
                    seen.insert(name);
                    if (!(Attributes(entry.path()) & FILE_ATTRIBUTE_HIDDEN)) {
                        shown.insert(name);
                    }
                }
            }
        };

        EXPECT_EQ(CodeOf([&] { Convert(path, row.keepBackup, *layer); }),
                  row.marks & FILE_ATTRIBUTE_READONLY && !row.keepBackup ? 5 : 0);

        // The new text and the file aside at least; a record of the conversion too, where one is
        // kept.
        EXPECT_EQ(seen.count(L".zorvane-notes.txt.new"), 1u);
        EXPECT_EQ(seen.count(L".zorvane-notes.txt.old"), 1u);
        EXPECT_EQ(shown, std::set<std::wstring>{});
        EXPECT_EQ(ReadAll(path), kWinText);
        EXPECT_EQ(Attributes(path) & marks, 0u);
        const fs::path backup = dir_ / L"notes.bak";
        if (row.keepBackup) {
            EXPECT_EQ(ReadAll(backup), kDosText);
            EXPECT_EQ(Attributes(backup) & marks, row.marks);
            EXPECT_EQ(Names(dir_), (std::set<std::wstring>{L"notes.bak", L"notes.txt"}));
        } else {
            EXPECT_EQ(Names(dir_), std::set<std::wstring>{L"notes.txt"});
        }
        for (const auto& entry : fs::directory_iterator(dir_)) {
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
            fs::remove(entry.path());
        }
    }
}

// Through a symbolic link the file it leads to is converted where it is, its backup beside it;
// the link stays as it was, and the file it leads to is never moved away or deleted. A junction
// on the way is gone through as Windows goes through it.
TEST_F(WindowsFiles, ALinkedFileIsConvertedWhereItIsAndTheLinkStays) {
    struct Row {
        const char* what;
        bool junction;
        bool keepBackup;
    };
    const Row rows[] = {
        {"a symbolic link to the file", false, true},
        {"a symbolic link, the backup not kept", false, false},
        {"a junction on the way", true, true},
        {"a junction on the way, the backup not kept", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FakeWindows windows;
        const auto layer = MakeWindowsFileSystem(windows);
        fs::create_directory(dir_ / L"real");
        const fs::path target = File(L"real\\target.txt");
        const std::string linkBytes = "what the link itself holds";
        fs::path path;
        if (row.junction) {
            fs::create_directory(dir_ / L"through");
            windows.links[ExtendedLengthPath((dir_ / L"through").native())] =
                ExtendedLengthPath((dir_ / L"real").native());
            path = dir_ / L"through\\target.txt";
        } else {
            path = File(L"link.txt", linkBytes);
            windows.links[ExtendedLengthPath(path.native())] = ExtendedLengthPath(target.native());
            windows.tags[L"link.txt"] = IO_REPARSE_TAG_SYMLINK;
        }
        ASSERT_TRUE(FileExists(*layer, path));

        Convert(path, row.keepBackup, *layer);

        EXPECT_EQ(ReadAll(target), kWinText);
        if (row.keepBackup) {
            EXPECT_EQ(ReadAll(dir_ / L"real\\target.bak"), kDosText);
            EXPECT_EQ(Names(dir_ / L"real"),
                      (std::set<std::wstring>{L"target.bak", L"target.txt"}));
        } else {
            EXPECT_EQ(Names(dir_ / L"real"), std::set<std::wstring>{L"target.txt"});
        }
        if (row.junction) {
            EXPECT_EQ(Names(dir_), (std::set<std::wstring>{L"real", L"through"}));
            EXPECT_EQ(Names(dir_ / L"through"), std::set<std::wstring>{});
        } else {
            EXPECT_EQ(Names(dir_), (std::set<std::wstring>{L"link.txt", L"real"}));
            EXPECT_EQ(ReadAll(path), linkBytes);
            const auto link = layer->StateAt(path, Links::DoNotFollow);
            ASSERT_TRUE(link);
            EXPECT_FALSE(link->regular);
        }
        fs::remove_all(dir_ / L"real");
        fs::remove_all(dir_ / L"through");
        fs::remove(dir_ / L"link.txt");
    }
}

std::string Descriptor(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ULONG size = 0;
    EXPECT_TRUE(
        ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, &size))
        << ::GetLastError();
    const std::string bytes(static_cast<const char*>(sd), size);
    ::LocalFree(sd);
    return bytes;
}

// What a new file in the test's folder inherits, and lists of files that have more.
const wchar_t kInherited[] = L"D:AI(A;ID;FA;;;SY)(A;ID;0x1301bf;;;AU)";
const wchar_t kOwnEntry[] = L"D:AI(A;;FR;;;BU)(A;ID;FA;;;SY)(A;ID;0x1301bf;;;AU)";
const wchar_t kProtected[] = L"D:PAI(A;;FA;;;SY)(A;;FR;;;BU)";

TEST(WindowsPolicy, AccessListsAreTheSameWhenTheyGrantTheSame) {
    struct Row {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    };
    const Row rows[] = {
        {kInherited, kInherited, true},
        {kOwnEntry, kOwnEntry, true},
        {kOwnEntry, kInherited, false},
        {kProtected, L"D:AI(A;;FA;;;SY)(A;;FR;;;BU)", false},  // the same entries, inheriting
        {kProtected, L"D:PAI(A;;FR;;;BU)(A;;FA;;;SY)",
         false},                                              // the same entries, in another order
        {L"D:AI(A;ID;FA;;;SY)", L"D:AI(A;;FA;;;SY)", false},  // its own, not inherited
        {L"D:AI(D;;FW;;;BU)(A;ID;FA;;;SY)", L"D:AI(A;ID;FA;;;SY)", false},  // a denial lost
        {L"D:NO_ACCESS_CONTROL", L"D:NO_ACCESS_CONTROL", true},
        {L"D:NO_ACCESS_CONTROL", kInherited, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Utf8(row.a) + " / " + Utf8(row.b));
        EXPECT_EQ(SameAccessList(Descriptor(row.a), Descriptor(row.b)), row.same);
    }
    EXPECT_TRUE(InheritsOnly(Descriptor(kInherited)));
    EXPECT_FALSE(InheritsOnly(Descriptor(kOwnEntry)));
    EXPECT_FALSE(InheritsOnly(Descriptor(kProtected)));
    // Cut short anywhere, a descriptor is no list at all.
    const std::string whole = Descriptor(kOwnEntry);
    for (std::size_t n = 0; n < whole.size(); ++n) {
        EXPECT_FALSE(SameAccessList(whole.substr(0, n), whole.substr(0, n))) << n;
    }
}

// The new text is given the file's access list when it is made; where it cannot be (no right to
// change lists, as on a share with "Change" rights) and the swap cannot merge it either, the name
// must still grant what it granted: a file that only inherits its folder's list converts, one
// with entries of its own, or protected, is put back as it was and refused.
TEST_F(WindowsFiles, TheNameGrantsWhatItGrantedOrTheConversionIsUndone) {
    struct Row {
        const char* what;
        const wchar_t* list;
        bool listsRefused;
        bool swapMerges;
        bool readOnly;
        int code;
    };
    const Row rows[] = {
        {"inherited only, on a share", kInherited, true, false, false, 0},
        {"entries of its own, given when made", kOwnEntry, false, false, false, 0},
        {"entries of its own, merged by the swap", kOwnEntry, true, true, false, 0},
        {"entries of its own, on a share", kOwnEntry, true, false, false, kAttributesNotCarried},
        {"protected, on a share", kProtected, true, false, false, kAttributesNotCarried},
        {"read-only, inherited only, on a share", kInherited, true, false, true, 0},
        {"read-only, entries of its own, given when made", kOwnEntry, false, false, true, 0},
        {"read-only, entries of its own, on a share", kOwnEntry, true, false, true,
         kAttributesNotCarried},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FakeWindows windows;
        windows.inherited = Descriptor(kInherited);
        windows.listsRefused = row.listsRefused;
        windows.swapMergesLists = row.swapMerges;
        const auto layer = MakeWindowsFileSystem(windows);
        const fs::path path = File(L"notes.txt");
        const std::string list = Descriptor(row.list);
        windows.SetList(path, list);
        if (row.readOnly) {
            ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
        }

        EXPECT_EQ(CodeOf([&] { Convert(path, true, *layer); }), row.code);

        EXPECT_TRUE(SameAccessList(windows.ListAt(path), list));
        if (row.code == 0) {
            EXPECT_EQ(ReadAll(path), kWinText);
            EXPECT_EQ(ReadAll(dir_ / L"notes.bak"), kDosText);
            EXPECT_EQ(Names(dir_), (std::set<std::wstring>{L"notes.bak", L"notes.txt"}));
        } else {
            EXPECT_EQ(ReadAll(path), kDosText);
            EXPECT_EQ(Attributes(path) & FILE_ATTRIBUTE_HIDDEN, 0u);
            EXPECT_EQ(Names(dir_), std::set<std::wstring>{L"notes.txt"});
        }
        for (const auto& entry : fs::directory_iterator(dir_)) {
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
            fs::remove(entry.path());
        }
    }
}

// An encrypted file's new text is made encrypted, never written in the clear; where the volume
// cannot encrypt it, or the swap's merge leaves it clear, the file stays as it was.
TEST_F(WindowsFiles, AnEncryptedFilesNewTextIsEncryptedFromItsFirstByte) {
    struct Row {
        const char* what;
        bool encrypts;
        bool swapDecrypts;
        bool readOnly;
        int code;
    };
    const Row rows[] = {
        {"encryption at hand", true, false, false, 0},
        {"read-only, encryption at hand", true, false, true, 0},
        {"no encryption on the volume", false, false, false, kAttributesNotCarried},
        {"a merge that leaves the text clear", true, true, false, kAttributesNotCarried},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FakeWindows windows;
        windows.encrypts = row.encrypts;
        windows.swapDecrypts = row.swapDecrypts;
        const auto layer = MakeWindowsFileSystem(windows);
        const fs::path path = File(L"notes.txt");
        windows.Encrypt(path);
        if (row.readOnly) {
            ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
        }

        EXPECT_EQ(CodeOf([&] { Convert(path, false, *layer); }), row.readOnly ? 5 : row.code);

        EXPECT_TRUE(windows.Encrypted(path));
        EXPECT_EQ(ReadAll(path), row.code == 0 ? kWinText : kDosText);
        if (row.code == 0) {
            EXPECT_EQ(windows.createdEncrypted.count(L".zorvane-notes.txt.new"), 1u);
        } else {
            EXPECT_EQ(Names(dir_), std::set<std::wstring>{L"notes.txt"});
        }
        for (const auto& entry : fs::directory_iterator(dir_)) {
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
            fs::remove(entry.path());
        }
    }
}

// A volume that gives a renamed file a new write time moves it for no change by another program:
// the conversion goes through, and keeps no copy of its own new text.
TEST_F(WindowsFiles, AVolumeThatMovesWriteTimesOnRenameConverts) {
    struct Row {
        const char* what;
        bool readOnly;
        bool keepBackup;
    };
    const Row rows[] = {
        {"the system's swap, keeping the backup", false, true},
        {"the system's swap", false, false},
        {"two renames, for a read-only file", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FakeWindows windows;
        windows.renamesMoveWriteTime = true;
        const auto layer = MakeWindowsFileSystem(windows);
        const fs::path path = File(L"notes.txt");
        if (row.readOnly) {
            ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
        }

        EXPECT_EQ(CodeOf([&] { Convert(path, row.keepBackup, *layer); }), 0);

        EXPECT_EQ(ReadAll(path), kWinText);
        if (row.keepBackup) {
            EXPECT_EQ(ReadAll(dir_ / L"notes.bak"), kDosText);
            EXPECT_EQ(Names(dir_), (std::set<std::wstring>{L"notes.bak", L"notes.txt"}));
        } else {
            EXPECT_EQ(Names(dir_), std::set<std::wstring>{L"notes.txt"});
        }
        for (const auto& entry : fs::directory_iterator(dir_)) {
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
            fs::remove(entry.path());
        }
    }
}

TEST_F(WindowsFiles, FilesLastWrittenBefore1980Exist) {
    const SYSTEMTIME times[] = {
        {1979, 12, 1, 31, 23, 59, 58, 0},
        {1970, 1, 4, 1, 0, 0, 0, 0},
        {1960, 6, 3, 15, 12, 0, 0, 0},
    };
    for (const SYSTEMTIME& time : times) {
        SCOPED_TRACE(time.wYear);
        const fs::path path = File(L"notes.txt");
        const fs::path older = File(L"notes.bak", "older backup");
        for (const fs::path& stamped : {path, older}) {
            FILETIME written{};
            ASSERT_TRUE(::SystemTimeToFileTime(&time, &written));
            HANDLE h = ::CreateFileW(stamped.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &written));
            ::CloseHandle(h);
            WIN32_FILE_ATTRIBUTE_DATA data{};
            ASSERT_TRUE(::GetFileAttributesExW(stamped.c_str(), GetFileExInfoStandard, &data));
            SYSTEMTIME read{};
            ASSERT_TRUE(::FileTimeToSystemTime(&data.ftLastWriteTime, &read));
            ASSERT_EQ(read.wYear, time.wYear);
        }

        EXPECT_TRUE(FileExists(SharedFaultyFileSystem(), path));
        EXPECT_TRUE(FileExists(SharedFaultyFileSystem(), older));
        // The older backup is found, and so replaced.
        Convert(path, true);
        EXPECT_EQ(ReadAll(older), kDosText);
        EXPECT_EQ(ReadAll(path), kWinText);
        RemoveFile(SharedFaultyFileSystem(), older);
    }
}

TEST_F(WindowsFiles, FoldersAreNotFiles) {
    fs::create_directory(dir_ / L"notes.bak");
    EXPECT_FALSE(FileExists(SharedFaultyFileSystem(), dir_ / L"notes.bak"));
    EXPECT_EQ(CodeOf([&] { TextInput in(dir_ / L"notes.bak", SharedFaultyFileSystem()); }), 5);
    EXPECT_FALSE(FileExists(SharedFaultyFileSystem(), dir_ / L"missing.txt"));
    EXPECT_EQ(CodeOf([&] { TextInput in(dir_ / L"missing.txt", SharedFaultyFileSystem()); }), 2);
    EXPECT_EQ(CodeOf([&] { TextInput in(dir_ / L"missing\\notes.txt", SharedFaultyFileSystem()); }),
              3);
}

// The new text is flushed to disk before anything is renamed: a failing flush finds no name
// changed yet, and the source whole.
TEST_F(WindowsFiles, TheNewTextIsFlushedBeforeAnyRename) {
    const fs::path path = File(L"notes.txt");
    FaultyFileSystem files;
    files.Fail({FileOp::Sync, 1, ERROR_HANDLE_DISK_FULL});
    EXPECT_EQ(CodeOf([&] {
                  ConversionFiles conversion = OpenConversion(path, files);
                  RecodeFile(conversion, DosToWin, [] {});
                  CloseConversion(conversion, true);
              }),
              ERROR_HANDLE_DISK_FULL);
    EXPECT_EQ(files.Calls(FileOp::Sync), 1);
    EXPECT_EQ(files.Calls(FileOp::Rename), 0);
    EXPECT_EQ(ReadAll(path), kDosText);
    EXPECT_EQ(Names(dir_), std::set<std::wstring>{L"notes.txt"});
}

TEST_F(WindowsFiles, SystemErrorsKeepTheirNumbersAndTheSourceComesBack) {
    struct Row {
        FileOp op;
        int nth;
        DWORD error;
        const char* message;
    };
    const Row rows[] = {
        {FileOp::Open, 1, ERROR_TOO_MANY_OPEN_FILES, "Too many open files"},
        {FileOp::Create, 1, ERROR_ACCESS_DENIED, "File access denied"},
        {FileOp::Read, 1, ERROR_LOCK_VIOLATION, "I/O error 33"},
        {FileOp::Write, 1, ERROR_DISK_FULL, "I/O error 112"},
        {FileOp::Sync, 1, ERROR_HANDLE_DISK_FULL, "I/O error 39"},
        {FileOp::Close, 1, ERROR_DISK_FULL, "I/O error 112"},
        {FileOp::Swap, 1, ERROR_ACCESS_DENIED, "File access denied"},
        {FileOp::LetIn, 1, ERROR_SHARING_VIOLATION, "I/O error 32"},
    };
    const fs::path path = File(L"notes.txt");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        InjectFault({row.op, row.nth, static_cast<int>(row.error)});
        try {
            Convert(path, false);
            ADD_FAILURE() << "the fault did not stop the conversion";
        } catch (const IoError& e) {
            EXPECT_EQ(e.code(), static_cast<int>(row.error));
            EXPECT_STREQ(e.what(), row.message);
        }
        ClearFault();
        EXPECT_EQ(ReadAll(path), kDosText);
        EXPECT_EQ(Names(dir_), std::set<std::wstring>{L"notes.txt"});
    }
}

// Beyond MAX_PATH Windows takes a path only in its extended form, unless a system policy says
// otherwise; the test sets up and looks through that form, and hands the layer the plain one,
// with forward slashes and a ".." in it.
TEST_F(WindowsFiles, APathOf300CharactersIsConverted) {
    std::wstring plain = dir_.native();
    std::vector<std::wstring> folders;
    while (plain.size() < 300) {
        plain += L"/folder-" + std::to_wstring(10 + folders.size());
        folders.push_back(ExtendedLengthPath(plain));
        ASSERT_TRUE(::CreateDirectoryW(folders.back().c_str(), nullptr)) << ::GetLastError();
    }
    const fs::path extended = ExtendedLengthPath(plain + L"\\notes.txt");
    WriteAll(extended, kDosText);
    const fs::path path = plain + L"/sub/../notes.txt";
    ASSERT_GT(path.native().size(), 300u);
    EXPECT_EQ(WindowsPath(path), extended.native());

    EXPECT_TRUE(FileExists(SharedFaultyFileSystem(), path));
    EXPECT_EQ(FileSize(SharedFaultyFileSystem(), path), static_cast<std::int64_t>(kDosText.size()));
    Convert(path, true);

    EXPECT_EQ(ReadAll(extended), kWinText);
    EXPECT_EQ(ReadAll(ExtendedLengthPath(plain + L"\\notes.bak")), kDosText);
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE listing = ::FindFirstFileW((folders.back() + L"\\*").c_str(), &found);
    ASSERT_NE(listing, INVALID_HANDLE_VALUE) << ::GetLastError();
    do {
        names.insert(found.cFileName);
    } while (::FindNextFileW(listing, &found));
    ::FindClose(listing);
    EXPECT_EQ(names, (std::set<std::wstring>{L".", L"..", L"notes.bak", L"notes.txt"}));
    RemoveFile(SharedFaultyFileSystem(), path);
    RemoveFile(SharedFaultyFileSystem(), plain + L"/notes.bak");
    EXPECT_FALSE(FileExists(SharedFaultyFileSystem(), path));
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        EXPECT_TRUE(::RemoveDirectoryW(folder->c_str())) << ::GetLastError();
    }

    // Read as Windows reads a plain path: relative names made full, trailing dots and blanks
    // dropped; the extended form then names the same file.
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    const std::wstring notes = ExtendedLengthPath(dir_.native() + L"\\notes.txt");
    EXPECT_EQ(WindowsPath(L"sub\\..\\notes.txt"), notes);
    EXPECT_EQ(WindowsPath(L"notes.txt. "), notes);
    EXPECT_EQ(WindowsPath(notes), notes);
    fs::current_path(before);
}

}  // namespace
}  // namespace zorvane
