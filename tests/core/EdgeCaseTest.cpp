// Where the conversion's names and the file layer's swap meet the edges of real volumes: the
// longest names, a user's own file in the system's sticky folder, a volume with hard links but
// no exchange, leftovers on a volume without a swap. POSIX only: the volumes are the system's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Fixture.h"
#include "core/CodeTable.h"
#include "core/Conversion.h"
#include "core/IoError.h"
#include "testing/FaultyFileSystem.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using test::Dos;
using test::ErrorCode;
using test::Win;
using Names = std::vector<std::string>;

void Convert(const fs::path& path, FileSystem& files, bool keep) {
    ConversionFiles conversion = OpenConversion(path, files);
    RecodeFile(conversion, DosToWin, [] {});
    CloseConversion(conversion, keep);
}

// A name of the file's own fits in a name of 255 bytes, the longest Linux file systems take,
// whatever the file's: the tag and endings of the conversion's own names are 9 and up to 7
// bytes, so a name of 243 bytes and longer passes 255 bytes unless it is hashed.
TEST(LongNameTest, NamesUpToTheLongestConvertAndLeaveNothingBehind) {
    test::TempFolder folder;
    const std::string text = Dos(U"Длинное имя");
    std::vector<std::size_t> lengths = {200, 201, 239, 240};
    for (std::size_t n = 243; n <= 255; ++n) {
        lengths.push_back(n);
    }
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        const std::string stem(length - 4, 'n');
        const fs::path source = folder / (stem + ".txt");
        const fs::path backup = folder / (stem + ".bak");
        for (bool keep : {true, false}) {
            test::WriteFile(source, text);
            {
                ConversionFiles conversion = OpenConversion(source, SharedFaultyFileSystem());
                EXPECT_LE(conversion.NewPath().filename().native().size(), 255u);
                EXPECT_LE(conversion.AsidePath().filename().native().size(), 255u);
                RecodeFile(conversion, DosToWin, [] {});
                CloseConversion(conversion, keep);
            }
            EXPECT_EQ(test::ReadFile(source), Win(U"Длинное имя"));
            EXPECT_EQ(folder.Names(),
                      keep ? (Names{stem + ".bak", stem + ".txt"}) : (Names{stem + ".txt"}));
            if (keep) {
                EXPECT_EQ(test::ReadFile(backup), text);
            }
            fs::remove(source);
            fs::remove(backup);
        }
    }
}

// The system's temporary folder is root's and sticky: there only owners may rename or remove,
// and the user's own file is the user's to convert.
TEST(StickyFolderTest, TheUsersOwnFileInRootsStickyFolderConverts) {
    struct stat folder {};
    if (::stat("/tmp", &folder) != 0 || !(folder.st_mode & S_ISVTX) || folder.st_uid != 0) {
        GTEST_SKIP() << "/tmp is not root's sticky folder here";
    }
    if (!test::PermissionsApply()) {
        GTEST_SKIP() << "root passes the sticky folder's checks";
    }
    const std::string name = "zorvane-own-" + std::to_string(::getpid());
    const fs::path source = fs::path("/tmp") / (name + ".txt");
    const fs::path backup = fs::path("/tmp") / (name + ".bak");
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "backup kept" : "backup deleted");
        test::WriteFile(source, Dos(U"Временный"));
        std::string message;
        EXPECT_EQ(ErrorCode([&] { Convert(source, SharedFaultyFileSystem(), keep); }, &message), 0)
            << message;
        EXPECT_EQ(test::ReadFile(source), Win(U"Временный"));
        EXPECT_EQ(fs::exists(backup), keep);
        fs::remove(source);
        fs::remove(backup);
    }
}

int ExchangeUnsupported(const char*, const char*) {
    errno = EINVAL;
    return -1;
}

int ExchangeFails(const char*, const char*) {
    errno = EIO;
    return -1;
}

// The layer's swap on a volume that has hard links but no exchange (as some network and FUSE
// file systems are): the second name it made goes again, so that the two renames that take the
// swap's place find the name aside free.
TEST(NoExchangeTest, AFailedExchangeLeavesNoNameAside) {
    test::TempFolder folder;
    const fs::path name = folder / "notes.txt";
    const fs::path replacement = folder / "new";
    const fs::path aside = folder / "aside";
    test::WriteFile(name, "old");
    std::error_code error;
    fs::create_hard_link(name, aside, error);
    if (error) {
        GTEST_SKIP() << "this volume keeps no hard links";
    }
    fs::remove(aside);
    struct Case {
        const char* name;
        Exchange exchange;
        int code;  // 0: the swap is not to be had, and says so
    } cases[] = {
        {"the volume has no exchange", ExchangeUnsupported, 0},
        {"the exchange fails", ExchangeFails, 10000 + EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(name, "old");
        test::WriteFile(replacement, "new");
        bool swapped = true;
        EXPECT_EQ(ErrorCode([&] {
                      swapped = SwapByLinkAndExchange(name, replacement, aside, c.exchange);
                  }),
                  c.code);
        EXPECT_FALSE(swapped && c.code == 0);
        EXPECT_EQ(test::ReadFile(name), "old");
        EXPECT_EQ(test::ReadFile(replacement), "new");
        EXPECT_EQ(folder.Names(), (Names{"new", "notes.txt"}));
    }
    // Where there is an exchange, what left the name stays under both other names.
    ASSERT_TRUE(SwapByLinkAndExchange(name, replacement, aside));
    EXPECT_EQ(test::ReadFile(name), "new");
    EXPECT_EQ(test::ReadFile(replacement), "old");
    EXPECT_EQ(test::ReadFile(aside), "old");
}

// The whole conversion there: the swap gives way to the two renames, which convert.
TEST(NoExchangeTest, AVolumeWithLinksButNoExchangeConverts) {
    class LinksOnly final : public ForwardingFileSystem {
    public:
        bool SwapIn(const fs::path& name, const fs::path& replacement,
                    const fs::path& aside) override {
            return SwapByLinkAndExchange(name, replacement, aside, ExchangeUnsupported);
        }
    } files;
    test::TempFolder folder;
    const fs::path source = folder / "notes.txt";
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "backup kept" : "backup deleted");
        test::WriteFile(source, Dos(U"Текст"));
        Convert(source, files, keep);
        EXPECT_EQ(test::ReadFile(source), Win(U"Текст"));
        EXPECT_EQ(folder.Names(), keep ? (Names{"notes.bak", "notes.txt"}) : Names{"notes.txt"});
        if (keep) {
            EXPECT_EQ(test::ReadFile(folder / "notes.bak"), Dos(U"Текст"));
        }
        fs::remove(folder / "notes.bak");
    }
}

// What a killed conversion left under the new text's name on a volume without a swap, where no
// file has a second name: a part or the whole of the converted text goes, and the conversion
// goes on; the converted text with more after it is kept and named.
TEST(NoSwapTest, ALeftoverNewTextIsReadByItsText) {
    test::TempFolder folder;
    const fs::path source = folder / "notes.txt";
    const fs::path leftover = folder / ".zorvane-notes.txt.new";
    const std::string text = Dos(U"Исходный текст файла\r\n");
    const std::string converted = Win(U"Исходный текст файла\r\n");
    struct Case {
        const char* name;
        std::string left;
        int code;
    } cases[] = {
        {"nothing of it written", "", 0},
        {"a part of it", converted.substr(0, 7), 0},
        {"the whole of it", converted, 0},
        {"the whole of it and more", converted + "a line of another program\n", kFileExists},
    };
    FaultyFileSystem files;
    files.WithholdSwap(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(source, text);
        test::WriteFile(leftover, c.left);
        std::string message;
        EXPECT_EQ(ErrorCode([&] { Convert(source, files, false); }, &message), c.code) << message;
        if (c.code == 0) {
            EXPECT_EQ(test::ReadFile(source), converted);
            EXPECT_EQ(folder.Names(), Names{"notes.txt"});
        } else {
            EXPECT_EQ(test::ReadFile(source), text);
            EXPECT_EQ(test::ReadFile(leftover), c.left);
            EXPECT_NE(message.find(leftover.string()), std::string::npos) << message;
            fs::remove(leftover);
        }
    }
}

// A file deleted and made anew may get the old one's number (ext4 hands a freed number out
// again at once): its birth tells it from the old one.
TEST(FileStateTest, AFileMadeAnewUnderAReusedNumberIsAnotherFile) {
    test::TempFolder folder;
    const fs::path path = folder / "notes.txt";
    test::WriteFile(path, "first");
    const auto first = SystemFileSystem().StateAt(path, Links::DoNotFollow);
    ASSERT_TRUE(first);
    // Asked of the system itself, not of the layer under test.
    struct statx birth {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &birth) != 0 ||
        !(birth.stx_mask & STATX_BTIME)) {
        GTEST_SKIP() << "this file system keeps no birth times";
    }
    // Later names keep the freed number from going to a file of another test meanwhile.
    std::vector<std::string> made;
    for (int i = 0; i < 50; ++i) {
        fs::remove(path);
        test::WriteFile(path, "again");
        const auto again = SystemFileSystem().StateAt(path, Links::DoNotFollow);
        ASSERT_TRUE(again);
        if (again->file == first->file) {
            EXPECT_FALSE(again->SameFileAs(*first));
            EXPECT_TRUE(again->SameFileAs(*SystemFileSystem().StateAt(path, Links::Follow)));
            return;
        }
        made.push_back("kept" + std::to_string(i));
        fs::rename(path, folder / made.back());
        test::WriteFile(path, "first");
    }
    GTEST_SKIP() << "this file system gave no freed number out again";
}

// Another program makes a file under the new text's name in the instant before the conversion
// creates it there: the conversion is refused, and that file stays as it was.
TEST(NewTextTest, AFileMadeAtTheNewTextsNameIsNeverOpenedOver) {
    class Racer final : public ForwardingFileSystem {
    public:
        FileHandle CreateForOutput(const fs::path& path, const FileHandle& model,
                                   Removal removal) override {
            test::WriteFile(path, "another program's file");
            return ForwardingFileSystem::CreateForOutput(path, model, removal);
        }
    } files;
    test::TempFolder folder;
    const fs::path source = folder / "notes.txt";
    test::WriteFile(source, Dos(U"Текст"));
    EXPECT_EQ(ErrorCode([&] { Convert(source, files, false); }), kFileExists);
    EXPECT_EQ(test::ReadFile(source), Dos(U"Текст"));
    for (const auto& name : folder.Names()) {
        if (name != "notes.txt") {
            EXPECT_EQ(test::ReadFile(folder / name), "another program's file") << name;
        }
    }
}

// Another program puts a link at a leftover name in the instant before the leftover goes: the
// link is never followed, and never removed; the conversion is refused with the file as it was.
TEST(LeftoverTest, ALinkPutAtALeftoverNameIsNotRemoved) {
    class LinkRacer final : public ForwardingFileSystem {
    public:
        FileHandle OpenLocked(const fs::path& path) override {
            if (path.filename() == ".zorvane-notes.txt.new" && !linked) {
                linked = true;
                fs::remove(path);
                fs::create_symlink("other.txt", path);
            }
            return ForwardingFileSystem::OpenLocked(path);
        }
        bool linked = false;
    } files;
    test::TempFolder folder;
    std::error_code error;
    fs::create_symlink("other.txt", folder / "probe", error);
    if (error) {
        GTEST_SKIP() << "this volume keeps no symbolic links";
    }
    fs::remove(folder / "probe");
    const fs::path source = folder / "notes.txt";
    const fs::path leftover = folder / ".zorvane-notes.txt.new";
    test::WriteFile(source, Dos(U"Текст"));
    test::WriteFile(leftover, "");
    test::WriteFile(folder / "other.txt", "");
    EXPECT_NE(ErrorCode([&] { Convert(source, files, false); }), 0);
    EXPECT_TRUE(files.linked);
    EXPECT_TRUE(fs::is_symlink(leftover));
    EXPECT_EQ(test::ReadFile(source), Dos(U"Текст"));
    EXPECT_EQ(test::ReadFile(folder / "other.txt"), "");
}

// An older version killed between its two plain renames left the name free and the source
// aside, with no record: the next conversion puts the source back under its name first, and
// converts it.
TEST(NoSwapTest, ASourceLeftAsideWithTheNameFreeGoesBackFirst) {
    test::TempFolder folder;
    const fs::path source = folder / "notes.txt";
    test::WriteFile(folder / ".zorvane-notes.txt.old", Dos(U"Текст"));
    FaultyFileSystem files;
    files.WithholdSwap(true);
    std::string message;
    EXPECT_EQ(ErrorCode([&] { Convert(source, files, true); }, &message), 0) << message;
    EXPECT_EQ(test::ReadFile(source), Win(U"Текст"));
    EXPECT_EQ(test::ReadFile(folder / "notes.bak"), Dos(U"Текст"));
    EXPECT_EQ(folder.Names(), (Names{"notes.bak", "notes.txt"}));
}

// FUSE volumes (FAT and exFAT through FUSE) give every file the owner of their mount and keep no
// change time of their own; a local Linux volume does neither.
TEST(VolumeKindTest, FuseVolumesOwnTheirFilesAndKeepNoChangeTime) {
    test::TempFolder local;
    test::WriteFile(local / "notes.txt", "x");
    const auto own = SystemFileSystem().OwnershipOf(local / "notes.txt");
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->volumeOwns);
    EXPECT_NE(SystemFileSystem().StateAt(local / "notes.txt", Links::DoNotFollow)->changed, 0);
    int volumes = 0;
    for (const char* variable : {"ZORVANE_FAT_FOLDER", "ZORVANE_EXFAT_FOLDER"}) {
        const char* where = std::getenv(variable);
        if (!where || !*where) {
            continue;
        }
        SCOPED_TRACE(variable);
        ++volumes;
        const fs::path file = fs::path(where) / ("kind" + std::to_string(::getpid()));
        test::WriteFile(file, "x");
        const auto owned = SystemFileSystem().OwnershipOf(file);
        ASSERT_TRUE(owned);
        EXPECT_TRUE(owned->volumeOwns);
        EXPECT_EQ(SystemFileSystem().StateAt(file, Links::DoNotFollow)->changed, 0);
        fs::remove(file);
    }
    if (volumes == 0) {
        GTEST_SKIP() << "ZORVANE_FAT_FOLDER and ZORVANE_EXFAT_FOLDER name no FUSE volume";
    }
}

// What an older version left under the name aside, with no record: an empty file holds nothing
// anybody had, and goes.
TEST(LeftoverTest, AnEmptyFileAsideGoes) {
    test::TempFolder folder;
    const fs::path source = folder / "notes.txt";
    test::WriteFile(source, Dos(U"Текст"));
    test::WriteFile(folder / ".zorvane-notes.txt.old", "");
    std::string message;
    EXPECT_EQ(ErrorCode([&] { Convert(source, SharedFaultyFileSystem(), true); }, &message), 0)
        << message;
    EXPECT_EQ(test::ReadFile(source), Win(U"Текст"));
    EXPECT_EQ(folder.Names(), (Names{"notes.bak", "notes.txt"}));
}

// In a folder others may write into, another user's file under a leftover name is never taken
// for the user's: even an empty one stays, and the conversion is refused, naming it.
TEST(LeftoverTest, AnotherUsersLeftoverStaysAndIsNamed) {
    class Planted final : public ForwardingFileSystem {
    public:
        explicit Planted(fs::path planted) : planted_(std::move(planted)) {}
        std::optional<Ownership> OwnershipOf(const fs::path& path) override {
            auto ownership = ForwardingFileSystem::OwnershipOf(path);
            if (ownership && path == planted_) {
                ownership->owner = ownership->user + 1;
            }
            return ownership;
        }

    private:
        fs::path planted_;
    };
    test::TempFolder folder;
    const fs::path source = folder / "notes.txt";
    const fs::path leftover = folder / ".zorvane-notes.txt.new";
    test::WriteFile(source, Dos(U"Текст"));
    test::WriteFile(leftover, "");
    Planted files(leftover);
    std::string message;
    EXPECT_EQ(ErrorCode([&] { Convert(source, files, false); }, &message), kFileExists);
    EXPECT_NE(message.find(leftover.string()), std::string::npos) << message;
    EXPECT_EQ(test::ReadFile(source), Dos(U"Текст"));
    EXPECT_EQ(folder.Names(), (Names{".zorvane-notes.txt.new", "notes.txt"}));
}

// Two conversions of one file at once: the second is told the file is busy.
TEST(NewTextTest, ASecondConversionOfTheFileIsToldItIsBusy) {
    test::TempFolder folder;
    const fs::path source = folder / "notes.txt";
    test::WriteFile(source, Dos(U"Текст"));
    ConversionFiles first = OpenConversion(source, SharedFaultyFileSystem());
    EXPECT_EQ(ErrorCode([&] { Convert(source, SharedFaultyFileSystem(), false); }),
              kSharingViolation);
    RecodeFile(first, DosToWin, [] {});
    CloseConversion(first, false);
    EXPECT_EQ(test::ReadFile(source), Win(U"Текст"));
}

int RefusedAsOnFat(const char*, const char*) {
    errno = EINVAL;
    return -1;
}

// The name claimed, then another program at once saves a file over it, or writes into it.
int ClaimThenSave(const char* name) {
    const int fd = SystemClaim(name);
    const std::string saved = std::string(name) + ".save";
    test::WriteFile(saved, "another program's save");
    fs::rename(saved, name);
    return fd;
}

int ClaimThenWrite(const char* name) {
    const int fd = SystemClaim(name);
    const int other = ::open(name, O_WRONLY | O_APPEND | O_CLOEXEC);
    EXPECT_EQ(::write(other, "another program's line", 22), 22);
    ::close(other);
    return fd;
}

// Where the volume cannot refuse to replace, the free name is claimed with an empty file before
// the plain rename: what another program puts there in the instant after the claim is never
// replaced, and the rename is refused as onto a name that is taken.
TEST(ClaimTest, WhatAnotherProgramPutsUnderTheClaimedNameStays) {
    struct Case {
        const char* name;
        Claim claim;
        const char* theirs;
    } cases[] = {
        {"a save over the claimed name", ClaimThenSave, "another program's save"},
        {"a write into the claimed name", ClaimThenWrite, "another program's line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const fs::path from = folder / "ours";
        const fs::path to = folder / "notes.txt";
        test::WriteFile(from, "ours");
        EXPECT_EQ(ErrorCode([&] {
                      RenameWithoutReplacing(from, to, folder / "spill", RefusedAsOnFat,
                                             std::rename, c.claim);
                  }),
                  kFileExists);
        EXPECT_EQ(test::ReadFile(to), c.theirs);
        EXPECT_EQ(test::ReadFile(from), "ours");
        EXPECT_EQ(folder.Names(), (Names{"notes.txt", "ours"}));
    }
}

// A name without an extension gains ".bak": near the longest name there is, the backup's name
// passes it. The conversion must see that before it touches anything, not after its swap.
TEST(LongNameTest, ABackupNamePastTheLongestIsRefusedBeforeAnythingIsTouched) {
    test::TempFolder folder;
    const std::string text = Dos(U"Длинное имя");
    for (const std::size_t length : {252u, 253u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        const fs::path source = folder / name;
        test::WriteFile(source, text);
        try {
            ConversionFiles conversion = OpenConversion(source, SharedFaultyFileSystem());
            RecodeFile(conversion, DosToWin, [] {});
            CloseConversion(conversion, true);
            ADD_FAILURE() << "converted with a backup name the system cannot take";
        } catch (const IoError& e) {
            EXPECT_NE(std::string(e.what()).find(name + ".bak"), std::string::npos) << e.what();
        }
        EXPECT_EQ(test::ReadFile(source), text);
        EXPECT_EQ(folder.Names(), Names{name});
        fs::remove(source);
    }
}

}  // namespace
}  // namespace zorvane
