// What the Windows file layer makes of Windows' numbers, on every system: the numbers are those
// of Microsoft's documentation (winnt.h, winerror.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/ConversionRecord.h"
#include "core/WindowsPolicy.h"

namespace zorvane {
namespace {

constexpr std::uint32_t kNormal = 0x80, kReadOnly = 0x1, kArchive = 0x20, kDirectory = 0x10,
                        kReparse = 0x400, kOffline = 0x1000, kRecallOnDataAccess = 0x400000;

TEST(WindowsPolicy, DataFilesAreThoseWithoutAReparsePointOrWithATagForData) {
    struct Row {
        const char* what;
        std::uint32_t attributes;
        std::uint32_t tag;
        bool file;
    };
    const Row rows[] = {
        {"plain file", kNormal, 0, true},
        {"read-only archived file", kReadOnly | kArchive, 0, true},
        {"folder", kDirectory, 0, false},
        {"OneDrive placeholder (IO_REPARSE_TAG_CLOUD_3)",
         kArchive | kReparse | kOffline | kRecallOnDataAccess, 0x9000301A, true},
        {"cloud file (IO_REPARSE_TAG_CLOUD)", kArchive | kReparse, 0x9000001A, true},
        {"cloud file (IO_REPARSE_TAG_CLOUD_F)", kArchive | kReparse, 0x9000F01A, true},
        {"IO_REPARSE_TAG_ONEDRIVE", kReparse, 0x80000021, true},
        {"deduplicated (IO_REPARSE_TAG_DEDUP)", kReparse, 0x80000013, true},
        {"compressed system file (IO_REPARSE_TAG_WOF)", kReparse, 0x80000017, true},
        {"archived by storage management (IO_REPARSE_TAG_HSM)", kReparse, 0xC0000004, true},
        {"projected file (IO_REPARSE_TAG_PROJFS)", kReparse, 0x9000001C, true},
        {"single-instance store (IO_REPARSE_TAG_SIS)", kReparse, 0x80000007, true},
        {"symbolic link (IO_REPARSE_TAG_SYMLINK)", kReparse, 0xA000000C, false},
        {"junction or mount point (IO_REPARSE_TAG_MOUNT_POINT)", kReparse, 0xA0000003, false},
        {"Linux subsystem link (IO_REPARSE_TAG_LX_SYMLINK)", kReparse, 0xA000001D, false},
        {"global reparse link (IO_REPARSE_TAG_GLOBAL_REPARSE)", kReparse, 0xA0000019, false},
        {"folder in a cloud folder", kDirectory | kReparse, 0x9000001A, false},
        {"socket (IO_REPARSE_TAG_AF_UNIX)", kReparse, 0x80000023, false},
        {"Linux pipe (IO_REPARSE_TAG_LX_FIFO)", kReparse, 0x80000024, false},
        {"Linux device (IO_REPARSE_TAG_LX_CHR)", kReparse, 0x80000025, false},
        {"Linux device (IO_REPARSE_TAG_LX_BLK)", kReparse, 0x80000026, false},
        {"app execution alias (IO_REPARSE_TAG_APPEXECLINK)", kReparse, 0x8000001B, false},
        {"NFS special file (IO_REPARSE_TAG_NFS)", kReparse, 0x80000014, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(IsDataFile(row.attributes, row.tag), row.file);
    }
}

TEST(WindowsPolicy, FileNumbersAreKeptOnlyWhereTheFileSystemKeepsThem) {
    constexpr std::uint32_t kOpenById = 0x01000000, kCasePreserved = 0x2, kUnicode = 0x4;
    struct Row {
        const wchar_t* fileSystem;
        std::uint32_t flags;
        bool kept;
    };
    const Row rows[] = {
        {L"NTFS", kOpenById | kCasePreserved | kUnicode, true},
        {L"NTFS", kCasePreserved | kUnicode, true},  // as Wine reports its drives
        {L"ReFS", kOpenById, true},
        {L"FAT32", kCasePreserved | kUnicode, false},
        {L"FAT", 0, false},
        {L"FAT16", 0, false},
        {L"exFAT", kCasePreserved | kUnicode, false},
        {L"EXFAT", 0, false},
        {L"fat32", kOpenById, false},
        {L"exFAT", kOpenById, false},  // whatever its flags promise
        {L"UDF", kOpenById, true},
        {L"UDF", kUnicode, false},
        {L"NFS", 0, false},
        {L"", 0, false},
    };
    for (const Row& row : rows) {
        const std::wstring& name = row.fileSystem;
        SCOPED_TRACE(std::string(name.begin(), name.end()) + " " + std::to_string(row.flags));
        EXPECT_EQ(KeepsFileIds(row.fileSystem, row.flags), row.kept);
    }
}

// Sharing violations and passing denials are tried again with short pauses that grow, for a few
// hundred milliseconds in all; anything else, and a read-only file, is reported at once.
TEST(WindowsPolicy, OnlyPassingRefusalsAreTriedAgainAndNotForLong) {
    constexpr std::uint32_t kDenied = 5, kSharing = 32, kNotFound = 2, kExists = 80,
                            kDiskFull = 112, kLocked = 33, kAlreadyExists = 183;
    struct Row {
        std::uint32_t error;
        bool readOnly;
        bool tried;
    };
    const Row rows[] = {
        {kSharing, false, true},   {kSharing, true, true},    {kDenied, false, true},
        {kDenied, true, false},    {kNotFound, false, false}, {kExists, false, false},
        {kDiskFull, false, false}, {kLocked, false, false},   {kAlreadyExists, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.error) + (row.readOnly ? " read-only" : ""));
        const std::optional<unsigned> first = RetryPause(1, row.error, row.readOnly);
        ASSERT_EQ(first.has_value(), row.tried);
        if (!row.tried) {
            continue;
        }
        EXPECT_LE(*first, 20u);  // the first try again comes soon
        unsigned total = 0;
        unsigned last = 0;
        int tries = 1;
        for (std::optional<unsigned> pause = first; pause;
             pause = RetryPause(++tries, row.error, row.readOnly)) {
            EXPECT_GE(*pause, last);
            last = *pause;
            total += *pause;
            ASSERT_LT(tries, 100) << "tried again without end";
        }
        EXPECT_GE(total, 200u);
        EXPECT_LE(total, 1000u);
        EXPECT_GE(tries, 4);
    }
    EXPECT_FALSE(RetryPause(0, kSharing, false));
    // After 10, 20, 40, 80 and three times 100 ms, 450 ms in all, the error is reported.
    std::vector<unsigned> pauses;
    for (int tries = 1; const auto pause = RetryPause(tries, kSharing, false); ++tries) {
        pauses.push_back(*pause);
    }
    EXPECT_EQ(pauses, (std::vector<unsigned>{10, 20, 40, 80, 100, 100, 100}));
}

constexpr std::uint32_t kHidden = 0x2, kSystem = 0x4, kCompressed = 0x800, kEncrypted = 0x4000;

// A file leaving a name of the conversion's takes back the marks it had before it was hidden;
// the new text, hidden from its making, takes ordinary ones. Marks SetFileAttributes cannot set
// are no part of it.
TEST(WindowsPolicy, AFileLeavingTheConversionsNamesIsShownAsItWas) {
    struct Row {
        const char* what;
        std::uint32_t hiddenWith;
        std::optional<std::uint32_t> before;
        std::uint32_t shown;
    };
    const Row rows[] = {
        {"the new text", kHidden | kArchive, std::nullopt, kArchive},
        {"the new text, encrypted", kHidden | kArchive | kEncrypted, std::nullopt, kArchive},
        {"the new text, nothing else", kHidden, std::nullopt, kNormal},
        {"an ordinary file", kHidden | kArchive, kArchive, kArchive},
        {"a hidden file", kHidden | kArchive, kHidden | kArchive, kHidden | kArchive},
        {"a read-only system file", kHidden | kReadOnly | kSystem, kReadOnly | kSystem,
         kReadOnly | kSystem},
        {"a compressed file", kHidden | kCompressed, kCompressed | kArchive, kArchive},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(AttributesToShow(row.hiddenWith, row.before), row.shown);
    }
}

TEST(WindowsPolicy, TheConversionsNamesAreThoseItGivesItsFiles) {
    for (const wchar_t* own : {L".zorvane-notes.txt.new", L".zorvane-notes.txt.old",
                               L".zorvane-0123456789abcdef.kept2"}) {
        EXPECT_TRUE(IsConversionName(own));
    }
    for (const wchar_t* other : {L"notes.txt", L".zorvane", L"zorvane-notes.txt.new",
                                 L"..zorvane-notes.txt", L".Zorvane-notes.txt.new", L""}) {
        EXPECT_FALSE(IsConversionName(other));
    }
    // Every name the conversion makes, a hashed one of a long name too.
    for (const std::string& file : {std::string("notes.txt"), std::string(240, 'n')}) {
        for (const char* ending : {".new", ".old", ".prior", ".rec", ".kept"}) {
            const std::filesystem::path own =
                OwnName(std::filesystem::path("folder") / file, ending);
            EXPECT_TRUE(IsConversionName(own.filename().wstring())) << own;
        }
    }
}

}  // namespace
}  // namespace zorvane
