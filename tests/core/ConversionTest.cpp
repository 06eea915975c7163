#include "core/Conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Fixture.h"
#include "core/CodeTable.h"
#include "core/IoError.h"
#include "testing/FaultyFileSystem.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace zorvane {
namespace {

using test::Bytes;
using test::Dos;
using test::Win;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;
const Names kSourceOnly{"notes.txt"};
const Names kBoth{"notes.bak", "notes.txt"};

constexpr std::size_t kB = kBufferSize;

std::string Recoded(const CodeTable& table, std::string bytes) {
    RecodeString(table, bytes);
    return bytes;
}

// A step that takes its steps in counts, as the window's progress bar does.
struct CountedStep {
    std::size_t* steps;
    void operator()() const { ++*steps; }
    void operator()(std::size_t n) const { *steps += n; }
};

// The whole conversion as the window runs it; the number of steps, also counted into `counted`
// where given (for a close that raises).
std::size_t Convert(const fs::path& path, const CodeTable& table, bool keepBackup,
                    bool inCounts = false, std::size_t* counted = nullptr) {
    std::size_t own = 0;
    std::size_t& steps = counted ? *counted : own;
    ConversionFiles files = OpenConversion(path, SharedFaultyFileSystem());
    if (inCounts) {
        RecodeFile(files, table, CountedStep{&steps});
    } else {
        RecodeFile(files, table, [&] { ++steps; });
    }
    CloseConversion(files, keepBackup);
    return steps;
}

using test::ErrorCode;

class ConversionTest : public ::testing::Test {
protected:
    void SetUp() override { openBefore = test::OpenFileCount(); }
    void TearDown() override {
        ClearFault();
        EXPECT_EQ(test::OpenFileCount(), openBefore) << "a file was left open";
    }

    // After a refused or rolled-back conversion: the user's bytes under their own name, and
    // nothing else but what is listed.
    void ExpectUntouched(const std::string& original, const Names& names = {"notes.txt"}) {
        EXPECT_EQ(test::ReadFile(source), original);
        EXPECT_EQ(folder.Names(), names);
    }

    test::TempFolder folder;
    fs::path source = folder / "notes.txt";
    fs::path backup = folder / "notes.bak";
    fs::path aside = folder / ".zorvane-notes.txt.old";
    fs::path prior = folder / ".zorvane-notes.txt.prior";
    int openBefore = -1;
};

struct EndCase {
    const char* name;
    std::string source;
    const CodeTable* table;
    std::string output;
    std::size_t steps;
    // More than 0x1A padding after the end mark: a deleted backup stays, as it holds those bytes.
    bool tail = false;
};

TEST_F(ConversionTest, EndStates) {
    const std::string noise = test::NoiseText(3 * kB + 17);
    const std::string all = test::AllBytes(false);
    const EndCase cases[] = {
        {"A B 0x1A C D keeps A B", Bytes({'A', 'B', 0x1A, 'C', 'D'}), &DosToWin, "AB", 2, true},
        {"empty text writes one 0x1A", "", &DosToWin, Bytes({0x1A}), 1},
        {"0x1A first writes one 0x1A", Bytes({0x1A, 'A', 0x80}), &WinToDos, Bytes({0x1A}), 1, true},
        {"trailing end mark dropped", Dos(U"Привет, мир!\r\n") + Bytes({0x1A}), &DosToWin,
         Win(U"Привет, мир!\r\n"), 14},
        {"Windows text to DOS", Win(U"Ёжик ") + "\x97" + Win(U" ёлка\r\n"), &WinToDos,
         Dos(U"Ёжик ") + "\xC4" + Dos(U" ёлка\r\n"), 13},
        {"every byte but 0x1A", all, &DosToWin, Recoded(DosToWin, all), 255},
        {"N bytes over several buffers", noise, &WinToDos, Recoded(WinToDos, noise), noise.size()},
    };
    for (bool keep : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (keep ? ", backup kept" : ", backup deleted"));
            test::WriteFile(source, c.source);
            // Steps taken in counts add up to the same number of steps.
            std::size_t steps = 0;
            EXPECT_EQ(ErrorCode([&] { Convert(source, *c.table, keep, !keep, &steps); }),
                      !keep && c.tail ? kBytesAfterEndMark : 0);
            EXPECT_EQ(steps, c.steps);
            EXPECT_EQ(test::ReadFile(source), c.output);
            if (keep || c.tail) {
                EXPECT_EQ(test::ReadFile(backup), c.source);
                fs::remove(backup);
            }
            EXPECT_EQ(folder.Names(), Names{"notes.txt"});
        }
    }
}

TEST_F(ConversionTest, DosToWinToDosRestoresEveryByteThatRoundTrips) {
    std::string dos;
    for (int b = 0; b < 256; ++b) {
        const bool fails = b == 0xB8 || (b >= 0xC0 && b <= 0xC3) || (b >= 0xC5 && b <= 0xDF) ||
                           (b >= 0xF2 && b <= 0xFE);
        if (b != 0x1A && !fails)
            dos.push_back(static_cast<char>(b));
    }
    dos += Dos(U"Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n");
    for (int i = 0; i < 12; ++i)
        dos += dos;  // beyond one buffer
    test::WriteFile(source, dos);
    Convert(source, DosToWin, true);
    const std::string win = test::ReadFile(source);
    EXPECT_NE(win, dos);
    Convert(source, WinToDos, true);
    EXPECT_EQ(test::ReadFile(source), dos);
    EXPECT_EQ(test::ReadFile(backup), win);
}

TEST_F(ConversionTest, TheSourceKeepsItsNameUntilTheNewTextIsComplete) {
    const std::string text = Dos(U"Текст");
    test::WriteFile(source, text);
    test::WriteFile(backup, "older backup");
    ConversionFiles files = OpenConversion(source, SharedFaultyFileSystem());
    EXPECT_EQ(files.path(), source);
    EXPECT_EQ(files.BackupPath(), backup);
    EXPECT_EQ(files.NewPath().parent_path(), folder.path());
    const std::string newName = files.NewPath().filename().string();
    EXPECT_EQ(newName.rfind(".zorvane-", 0), 0u) << newName;
    // Beside it the record of the conversion, under a name made the same way.
    EXPECT_EQ(folder.Names(), (Names{newName, ".zorvane-notes.txt.rec", "notes.bak", "notes.txt"}));
    RecodeFile(files, DosToWin, [] {});
    EXPECT_EQ(test::ReadFile(source), text);
    EXPECT_EQ(test::ReadFile(backup), "older backup");
    CloseConversion(files, true);
    EXPECT_EQ(test::ReadFile(source), Win(U"Текст"));
    EXPECT_EQ(test::ReadFile(backup), text);
    EXPECT_EQ(folder.Names(), kBoth);
}

// The new text's name is made from the file's own: a leftover of a killed run (a part of the
// file's text converted) is cleared by the next conversion of the same file, never one of another
// file's, and never one a live conversion holds: that second conversion of the same file is
// refused as a sharing violation.
TEST_F(ConversionTest, ALeftoverNewTextIsClearedButALiveOneRefusesASecondConversion) {
    test::WriteFile(source, "xyz");
    const fs::path leftover = folder / ".zorvane-notes.txt.new";
    test::WriteFile(leftover, "xy");
    test::WriteFile(folder / ".zorvane-other.txt.new", "another file's part");
    {
        ConversionFiles files = OpenConversion(source, SharedFaultyFileSystem());
        EXPECT_EQ(files.NewPath(), leftover);
        EXPECT_EQ(test::ReadFile(leftover), "");
        // This copy of the program, another window, or another copy: all refused alike.
        std::string message;
        EXPECT_EQ(ErrorCode([&] { OpenConversion(source, SharedFaultyFileSystem()); }, &message),
                  kSharingViolation);
        EXPECT_EQ(message, "I/O error 32");
        RecodeFile(files, DosToWin, [] {});
        EXPECT_EQ(ErrorCode([&] { OpenConversion(source, SharedFaultyFileSystem()); }),
                  kSharingViolation);
        CloseConversion(files, false);
    }
    EXPECT_EQ(folder.Names(), (Names{".zorvane-other.txt.new", "notes.txt"}));
    EXPECT_EQ(test::ReadFile(folder / ".zorvane-other.txt.new"), "another file's part");
    EXPECT_EQ(test::ReadFile(source), "xyz");
}

// A file under one of the conversion's names that no record explains and that holds anything but
// a part of the file's own text converted is the user's, or another program's: it is neither
// deleted nor replaced, and the conversion stops before any change, naming it and what it seems
// to hold. A link or a folder there is named the same way.
TEST_F(ConversionTest, AFileOfTheUsersUnderALeftoverNameIsNamedAndKept) {
    if (const auto why = test::Lacking({test::Feature::SymbolicLinks}); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string text = Dos(U"Текст файла");
    const struct {
        const char* name;
        const char* holds;
        // false where the system cannot make it (symbolic links under Wine)
        std::function<bool(const fs::path&)> make;
    } cases[] = {
        {".zorvane-notes.txt.new", "которого преобразование не делало",
         [](const fs::path& p) {
             test::WriteFile(p, "my notes");
             return true;
         }},
        {".zorvane-notes.txt.old", "может быть исходный текст",
         [](const fs::path& p) {
             test::WriteFile(p, "my notes");
             return true;
         }},
        {".zorvane-notes.txt.new", "не файл",
         [](const fs::path& p) { return fs::create_directory(p); }},
        {".zorvane-notes.txt.old", "не файл",
         [](const fs::path& p) {
             std::error_code error;
             fs::create_symlink("elsewhere", p, error);
             return !error;
         }},
        {".zorvane-notes.txt.prior", "прежняя резервная копия",
         [](const fs::path& p) {
             test::WriteFile(p, "my notes");
             return true;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.holds);
        test::WriteFile(source, text);
        const fs::path leftover = folder / c.name;
        if (!c.make(leftover)) {
            std::printf("not tried here (no symbolic link can be made): %s %s\n", c.name, c.holds);
            continue;
        }
        std::string message;
        EXPECT_EQ(ErrorCode([&] { Convert(source, DosToWin, false); }, &message), kFileExists);
        EXPECT_NE(message.find(leftover.string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.holds), std::string::npos) << message;
        ExpectUntouched(text, {c.name, "notes.txt"});
        if (fs::is_regular_file(fs::symlink_status(leftover))) {
            EXPECT_EQ(test::ReadFile(leftover), "my notes");
        }
        fs::remove(leftover);
    }
}

// What a conversion of an earlier version, which kept no record, may leave when killed in or
// around its swap, and what the next one makes of it. Where the name and the file aside each hold
// the other's text converted, nothing tells which is the source (no order of times can: a copy of
// the folder makes every file anew): both are named and nothing is touched.
TEST_F(ConversionTest, TheNextConversionTellsWhatAKilledOneLeftByTheTexts) {
    if (const auto why = test::Lacking({test::Feature::HardLinks}); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string text = Dos(U"Исходный текст\r\n") + test::NoiseText(kB + 3, 2);
    const std::string converted = Recoded(DosToWin, text);
    const std::string letters = Dos(U"Съешь же ещё этих мягких французских булок");
    ASSERT_EQ(Recoded(WinToDos, Recoded(DosToWin, letters)), letters);
    const fs::path leftover = folder / ".zorvane-notes.txt.new";
    FaultyFileSystem& files = SharedFaultyFileSystem();
    const struct {
        const char* name;
        std::string named, atAside;
        bool linkToName, linkToAside, olderBackup;
    } unknowable[] = {
        {"killed past the swap, the new text's name a second name", converted, text, true, false,
         false},
        {"killed after the undo's exchange", text, converted, false, true, false},
        {"past the swap, an older backup there", converted, text, false, false, true},
        {"a text that converts back to itself", letters, Recoded(DosToWin, letters), false, false,
         false},
    };
    for (const auto& c : unknowable) {
        SCOPED_TRACE(c.name);
        test::WriteFile(source, c.named);
        test::WriteFile(aside, c.atAside);
        if (c.linkToName)
            fs::create_hard_link(source, leftover);
        if (c.linkToAside)
            fs::create_hard_link(aside, leftover);
        if (c.olderBackup)
            test::WriteFile(backup, "older backup");
        const Names before = folder.Names();
        std::string message;
        EXPECT_EQ(ErrorCode([&] { Convert(source, WinToDos, true); }, &message), kFileExists);
        for (const fs::path& named : {source, aside})
            EXPECT_NE(message.find(named.string()), std::string::npos) << message;
        EXPECT_NE(message.find("в другой кодировке"), std::string::npos) << message;
        EXPECT_EQ(folder.Names(), before);
        EXPECT_EQ(test::ReadFile(source), c.named);
        EXPECT_EQ(test::ReadFile(aside), c.atAside);
        if (c.olderBackup) {
            EXPECT_EQ(test::ReadFile(backup), "older backup");
        }
        for (const fs::path& p : {aside, leftover, backup}) {
            fs::remove(p);
        }
    }
    {
        SCOPED_TRACE("an aside file unrelated to the file");
        test::WriteFile(source, text);
        test::WriteFile(aside, "something else entirely");
        std::string message;
        EXPECT_EQ(ErrorCode([&] { Convert(source, DosToWin, false); }, &message), kFileExists);
        EXPECT_EQ(message.find("Исходный файл сохранён как"), std::string::npos) << message;
        EXPECT_NE(message.find(aside.string()), std::string::npos) << message;
        EXPECT_NE(message.find("может быть исходный текст"), std::string::npos) << message;
        ExpectUntouched(text, {".zorvane-notes.txt.old", "notes.txt"});
        EXPECT_EQ(test::ReadFile(aside), "something else entirely");
        fs::remove(aside);
    }
    {
        SCOPED_TRACE("the converted text with another program's bytes after it");
        test::WriteFile(source, text);
        test::WriteFile(leftover, converted + "appended through the name");
        std::string message;
        EXPECT_EQ(ErrorCode([&] { Convert(source, DosToWin, false); }, &message), kFileExists);
        EXPECT_NE(message.find(leftover.string()), std::string::npos) << message;
        EXPECT_EQ(test::ReadFile(leftover), converted + "appended through the name");
        ExpectUntouched(text, {".zorvane-notes.txt.new", "notes.txt"});
        fs::remove(leftover);
    }
    {
        SCOPED_TRACE("a leftover another conversion clears between the look and the open");
        const std::string part = converted.substr(0, 100);
        test::WriteFile(source, text);
        test::WriteFile(leftover, part);
        FaultyFileSystem probe;
        int calls = 0;
        {
            // The call that opens the leftover, counted on a run of its own.
            probe.ActInside(FileOp::OpenLocked, 1, [&] { calls = probe.TotalCalls(); });
            ConversionFiles counted = OpenConversion(source, probe);
        }
        ASSERT_GT(calls, 0);
        test::WriteFile(leftover, part);
        ClearFault();  // counts the calls afresh
        bool cleared = false;
        files.ActBefore(calls, [&] {
            fs::remove(leftover);
            cleared = true;
        });
        std::string message;
        EXPECT_EQ(ErrorCode([&] { Convert(source, DosToWin, false); }, &message), 0) << message;
        EXPECT_TRUE(cleared);
        EXPECT_EQ(test::ReadFile(source), converted);
        EXPECT_EQ(folder.Names(), kSourceOnly);
    }
}

TEST_F(ConversionTest, AnOlderBackupIsReplaced) {
    for (bool keep : {true, false}) {
        test::WriteFile(source, "new");
        test::WriteFile(backup, "older backup");
        Convert(source, DosToWin, keep);
        EXPECT_EQ(test::ReadFile(source), "new");
        EXPECT_EQ(folder.Names(), (keep ? kBoth : kSourceOnly));
        if (keep) {
            EXPECT_EQ(test::ReadFile(backup), "new");
        }
    }
}

TEST_F(ConversionTest, AFileWithoutExtensionGetsDotBak) {
    const fs::path readme = folder / "readme";
    test::WriteFile(readme, Dos(U"Читай"));
    ConversionFiles files = OpenConversion(readme, SharedFaultyFileSystem());
    EXPECT_EQ(files.BackupPath(), folder / "readme.bak");
    RecodeFile(files, DosToWin, [] {});
    CloseConversion(files, true);
    EXPECT_EQ(test::ReadFile(readme), Win(U"Читай"));
    EXPECT_EQ(test::ReadFile(folder / "readme.bak"), Dos(U"Читай"));
}

TEST_F(ConversionTest, ASourceNamedLikeItsBackupIsRefusedUntouched) {
    for (const char* name : {"notes.bak", "NOTES.BAK", "notes.Bak"}) {
        SCOPED_TRACE(name);
        const fs::path path = folder / name;
        test::WriteFile(path, "original");
        std::string message;
        EXPECT_EQ(ErrorCode([&] { OpenConversion(path, SharedFaultyFileSystem()); }, &message),
                  kBackupIsSource);
        EXPECT_EQ(message, IoErrorMessage(kBackupIsSource));
        EXPECT_EQ(test::ReadFile(path), "original");
        EXPECT_EQ(folder.Names(), Names{name});
        fs::remove(path);
    }
}

// A hard link at the backup name stands in for a volume that folds letter case.
TEST_F(ConversionTest, ABackupNameReachingTheSourceIsRefusedUntouched) {
    if (const auto why = test::Lacking({test::Feature::HardLinks}); !why.empty()) {
        GTEST_SKIP() << why;
    }
    test::WriteFile(source, "original");
    fs::create_hard_link(source, backup);
    EXPECT_EQ(ErrorCode([&] { OpenConversion(source, SharedFaultyFileSystem()); }),
              kBackupIsSource);
    ExpectUntouched("original", {"notes.bak", "notes.txt"});
    EXPECT_TRUE(SameFile(SharedFaultyFileSystem(), source, backup));
}

TEST_F(ConversionTest, AFolderAtTheBackupNameIsNotRemovedAndNothingIsOpenedForOutput) {
    test::WriteFile(source, "original");
    fs::create_directory(backup);
    std::string message;
    EXPECT_EQ(ErrorCode([&] { Convert(source, DosToWin, false); }, &message), 5);
    EXPECT_EQ(message.rfind("File access denied. ", 0), 0u) << message;
    EXPECT_NE(message.find(backup.string()), std::string::npos) << message;
    ExpectUntouched("original", {"notes.bak", "notes.txt"});
    EXPECT_TRUE(fs::is_empty(backup));
}

// Windows' read-only mark on an older backup keeps it from being replaced: the refusal says which
// file is in the way and why, before anything is made.
TEST_F(ConversionTest, AReadOnlyOlderBackupIsNamedInTheRefusal) {
    class MarkedBackup final : public ForwardingFileSystem {
    public:
        explicit MarkedBackup(fs::path backup) : backup_(std::move(backup)) {}
        std::optional<FileState> StateAt(const fs::path& path, Links links) override {
            auto state = ForwardingFileSystem::StateAt(path, links);
            if (state && path == backup_)
                state->readOnly = true;
            return state;
        }

    private:
        fs::path backup_;
    };
    test::WriteFile(source, "original");
    test::WriteFile(backup, "older backup");
    MarkedBackup files(backup);
    std::string message;
    EXPECT_EQ(ErrorCode([&] { OpenConversion(source, files); }, &message), kAccessDenied);
    EXPECT_EQ(message.rfind("File access denied. ", 0), 0u) << message;
    EXPECT_NE(message.find(backup.string()), std::string::npos) << message;
    EXPECT_NE(message.find("только чтение"), std::string::npos) << message;
    ExpectUntouched("original", kBoth);
}

TEST_F(ConversionTest, AMissingSourceIsFileNotFound) {
    std::string message;
    EXPECT_EQ(ErrorCode([&] { Convert(source, DosToWin, false); }, &message), 2);
    EXPECT_EQ(message, "File not found");
    EXPECT_EQ(folder.Names(), Names{});
}

TEST_F(ConversionTest, AnAbandonedConversionPutsTheSourceBack) {
    const std::string text = test::NoiseText(2 * kB + 5);
    test::WriteFile(source, text);
    { ConversionFiles files = OpenConversion(source, SharedFaultyFileSystem()); }
    ExpectUntouched(text);
    {
        ConversionFiles files = OpenConversion(source, SharedFaultyFileSystem());
        RecodeFile(files, DosToWin, [] {});
    }
    ExpectUntouched(text);
}

TEST_F(ConversionTest, AThrowingStepRollsBack) {
    const std::string text = test::NoiseText(2 * kB + 5);
    test::WriteFile(source, text);
    test::WriteFile(backup, "older backup");
    std::size_t steps = 0;
    {
        ConversionFiles files = OpenConversion(source, SharedFaultyFileSystem());
        EXPECT_THROW(RecodeFile(files, DosToWin,
                                [&] {
                                    if (++steps == kB + 100)
                                        throw std::runtime_error("stop");
                                }),
                     std::runtime_error);
        EXPECT_EQ(test::ReadFile(source), text);
    }
    // The new text never got complete, so the older backup is still the one to keep.
    ExpectUntouched(text, kBoth);
    EXPECT_EQ(test::ReadFile(backup), "older backup");
    // Nothing of the failed run is in the way of the next one.
    EXPECT_EQ(Convert(source, DosToWin, false), text.size());
    EXPECT_EQ(test::ReadFile(source), Recoded(DosToWin, text));
}

TEST_F(ConversionTest, AMovedConversionRollsBackOnlyOnce) {
    test::WriteFile(source, "abc");
    {
        ConversionFiles first = OpenConversion(source, SharedFaultyFileSystem());
        ConversionFiles second = std::move(first);
        RecodeFile(second, DosToWin, [] {});
        CloseConversion(second, true);
    }
    EXPECT_EQ(test::ReadFile(source), "abc");
    EXPECT_EQ(test::ReadFile(backup), "abc");
}

// An injected OS error per operation and the code it must surface as.
struct OpFault {
    FileOp op;
    int osError;
    int code;
};

constexpr int kDenied = kOsDenied, kDiskFull = kOsDiskFull, kDeviceError = kOsDeviceError;
constexpr int kDeviceCode = kDeviceErrorCode;

const OpFault kFaults[] = {
    {FileOp::Open, kDenied, 5},
    {FileOp::Create, kDiskFull, 112},
    {FileOp::Read, kDeviceError, kDeviceCode},
    {FileOp::Write, kDiskFull, 112},
    {FileOp::Sync, kDeviceError, kDeviceCode},
    {FileOp::Close, kDeviceError, kDeviceCode},
    {FileOp::Rename, kDenied, 5},  // a rename reports its own cause
    {FileOp::Remove, kDenied, 5},
    {FileOp::SyncFolder, kDeviceError, kDeviceCode},
    {FileOp::State, kDeviceError, kDeviceCode},
    {FileOp::Guard, kDeviceError, kDeviceCode},
    {FileOp::Replace, kDenied, 5},
    {FileOp::Swap, kDenied, 5},
    {FileOp::LetIn, kDeviceError, kDeviceCode},
    {FileOp::Lock, kDeviceError, kDeviceCode},
    {FileOp::HoldLock, kDeviceError, kDeviceCode},
    {FileOp::MarkOf, kDeviceError, kDeviceCode},
};

const OpFault& FaultOf(FileOp op) {
    const auto it = std::find_if(std::begin(kFaults), std::end(kFaults),
                                 [op](const OpFault& f) { return f.op == op; });
    EXPECT_NE(it, std::end(kFaults)) << FileOpName(op);
    return it == std::end(kFaults) ? kFaults[0] : *it;
}

// SourceAside: converted, and the source kept under the name aside, which the message names.
enum class After { Untouched, OlderBackupKept, Converted, SourceAside };

struct SeamCase {
    const char* name;
    FileOp op;
    int nth;
    After after;
    bool noSwap = false;  // on a volume without a swap
};

// Every case starts with an older backup and deletes the backup at the end.
TEST_F(ConversionTest, InjectedFailuresEndStates) {
    const std::string text = test::NoiseText(3 * kB + 1000);
    const SeamCase cases[] = {
        {"source cannot be opened", FileOp::Open, 1, After::OlderBackupKept},
        {"read fails part-way", FileOp::Read, 2, After::OlderBackupKept},
        {"the record cannot be written", FileOp::Write, 1, After::OlderBackupKept},
        {"write fails part-way", FileOp::Write, 3, After::OlderBackupKept},
        {"the record cannot be created", FileOp::Create, 1, After::OlderBackupKept},
        {"new file cannot be created", FileOp::Create, 2, After::OlderBackupKept},
        {"the record cannot be made durable", FileOp::Sync, 1, After::OlderBackupKept},
        {"sync fails", FileOp::Sync, 2, After::OlderBackupKept},
        {"the swap cannot be recorded", FileOp::Sync, 3, After::OlderBackupKept},
        {"new file's close fails", FileOp::Close, 1, After::OlderBackupKept},
        {"source's state unknown", FileOp::State, 2, After::OlderBackupKept},
        {"source cannot be locked", FileOp::Lock, 1, After::OlderBackupKept},
        {"new text cannot be locked", FileOp::HoldLock, 1, After::OlderBackupKept},
        // An unreadable mark may be one the backup no longer matches: nothing is replaced.
        {"the older backup's mark cannot be read", FileOp::MarkOf, 1, After::OlderBackupKept},
        {"the swap fails", FileOp::Swap, 1, After::OlderBackupKept},
        {"letting writers in fails", FileOp::LetIn, 1, After::OlderBackupKept},
        {"moving the source aside fails", FileOp::Rename, 1, After::OlderBackupKept, true},
        {"moving the new text in fails", FileOp::Rename, 2, After::OlderBackupKept, true},
        // Only the new text under the name lets the older backup go, and it comes back.
        {"the older backup cannot be set aside", FileOp::Rename, 1, After::SourceAside},
        {"the source cannot take the backup name", FileOp::Rename, 2, After::SourceAside},
        {"source's close fails after the swap", FileOp::Close, 2, After::Converted},
        {"the record's name cannot be made durable", FileOp::SyncFolder, 1, After::OlderBackupKept},
        {"the swap cannot be made durable", FileOp::SyncFolder, 2, After::OlderBackupKept},
        {"folder sync fails", FileOp::SyncFolder, 3, After::Converted},
#ifdef _WIN32
        {"backup cannot be deleted at the close", FileOp::Remove, 1, After::Converted},
#else
        // The exchange leaves the source a second name, which goes first.
        {"the source's second name cannot be removed", FileOp::Remove, 1, After::OlderBackupKept},
        {"backup cannot be deleted at the close", FileOp::Remove, 2, After::Converted},
#endif
        {"backup cannot be deleted at the close, no swap", FileOp::Remove, 1, After::Converted,
         true},
    };
    FaultyFileSystem& files = SharedFaultyFileSystem();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The calls are numbered as a run that swaps by an exchange makes them; where the volume
        // has none, its run makes the two renames' calls, which the cases without a swap number.
        if (!c.noSwap && !test::VolumeHas(test::Feature::Exchange))
            continue;
        test::WriteFile(source, text);
        test::WriteFile(backup, "older backup");
        const OpFault& fault = FaultOf(c.op);
        InjectFault({c.op, c.nth, fault.osError});
        files.WithholdSwap(c.noSwap);
        std::string message;
        EXPECT_EQ(ErrorCode([&] { Convert(source, DosToWin, false); }, &message), fault.code);
        files.WithholdSwap(false);
        if (c.after == After::SourceAside) {
            EXPECT_EQ(message, IoErrorMessage(fault.code) + ". Исходный файл сохранён как " +
                                   aside.string());
        } else {
            EXPECT_EQ(message, IoErrorMessage(fault.code));
        }
        ClearFault();
        switch (c.after) {
            case After::SourceAside:
                EXPECT_EQ(test::ReadFile(source), Recoded(DosToWin, text));
                EXPECT_EQ(test::ReadFile(aside), text);
                EXPECT_EQ(test::ReadFile(backup), "older backup");
                fs::remove(aside);
                break;
            case After::Converted:
                EXPECT_EQ(test::ReadFile(source), Recoded(DosToWin, text));
                EXPECT_EQ(test::ReadFile(backup), text);
                break;
            case After::OlderBackupKept:
                ExpectUntouched(text, kBoth);
                EXPECT_EQ(test::ReadFile(backup), "older backup");
                break;
            case After::Untouched:
                ExpectUntouched(text);
                break;
        }
        fs::remove(backup);
    }
}

// Fails the n-th call of each operation in turn, until a run gets through, on a volume with a swap
// and on one without; after each failed run the user's bytes must be under their own name (or,
// once the new text has taken the name, the source under the backup name or, where the message
// says so, aside), with nothing else in the folder but an older backup.
TEST_F(ConversionTest, FailingEachCallInTurnNeverLosesTheText) {
    const std::string text = test::NoiseText(3 * kB + 1000, 5);
    const std::string converted = Recoded(WinToDos, text);
    FaultyFileSystem& files = SharedFaultyFileSystem();
    for (bool swap : {true, false}) {
        for (bool olderBackup : {false, true}) {
            for (bool keep : {false, true}) {
                for (const OpFault& fault : kFaults) {
                    SCOPED_TRACE(std::string(FileOpName(fault.op)) + (swap ? "" : ", no swap") +
                                 (olderBackup ? ", older backup" : "") +
                                 (keep ? ", keep" : ", delete"));
                    int failedRuns = 0;
                    for (int nth = 1;; ++nth) {
                        // Reads cut short, and the source read again where two renames
                        // were made, take many calls.
                        ASSERT_LT(nth, 2048) << "the runs never got through";
                        fs::remove(backup);
                        fs::remove(aside);
                        test::WriteFile(source, text);
                        if (olderBackup)
                            test::WriteFile(backup, "older backup");
                        InjectFault({fault.op, nth, fault.osError});
                        files.WithholdSwap(!swap);
                        std::string message;
                        const int code =
                            ErrorCode([&] { Convert(source, WinToDos, keep); }, &message);
                        files.WithholdSwap(false);
                        ClearFault();
                        ASSERT_EQ(test::OpenFileCount(), openBefore) << "call " << nth;
                        if (code == 0) {
                            EXPECT_EQ(test::ReadFile(source), converted);
                            EXPECT_EQ(folder.Names(), (keep ? kBoth : kSourceOnly));
                            break;
                        }
                        ++failedRuns;
                        EXPECT_EQ(code, fault.code) << "call " << nth;
                        const std::string now = test::ReadFile(source);
                        if (now == converted) {
                            // An older backup that could not go stays aside, and is named.
                            if (fs::exists(prior)) {
                                EXPECT_NE(message.find(prior.string()), std::string::npos);
                                EXPECT_EQ(test::ReadFile(prior), "older backup");
                                fs::remove(prior);
                            }
                            // Its removal is the last step: the backup went before, as told.
                            if (olderBackup && !keep && !fs::exists(backup)) {
                                EXPECT_EQ(folder.Names(), kSourceOnly) << "call " << nth;
                                continue;
                            }
                            if (fs::exists(aside)) {
                                EXPECT_NE(message.find(aside.string()), std::string::npos);
                                EXPECT_EQ(test::ReadFile(aside), text) << "call " << nth;
                                continue;
                            }
                            EXPECT_EQ(test::ReadFile(backup), text) << "call " << nth;
                            EXPECT_EQ(folder.Names(), kBoth) << "call " << nth;
                            continue;
                        }
                        ASSERT_EQ(now, text) << "call " << nth;
                        if (fs::exists(backup)) {
                            EXPECT_TRUE(olderBackup);
                            EXPECT_EQ(test::ReadFile(backup), "older backup") << "call " << nth;
                        }
                        EXPECT_EQ(folder.Names(), (fs::exists(backup) ? kBoth : kSourceOnly))
                            << "call " << nth;
                    }
                    // Nothing is removed when the backup is kept but the exchange's second
                    // name of the source and the older backup; nothing is ever replaced.
#ifdef _WIN32
                    const bool secondName = false;  // the system's swap moves the file
#else
                    const bool secondName = swap && test::VolumeHas(test::Feature::Exchange);
#endif
                    // The record's removal is tried again once the record is closed. A mark
                    // is read only off an older backup.
                    const bool noCall =
                        (fault.op == FileOp::Remove && keep && !secondName && !olderBackup) ||
                        fault.op == FileOp::Replace || (fault.op == FileOp::MarkOf && !olderBackup);
                    EXPECT_EQ(failedRuns > 0, !noCall) << failedRuns << " failed runs";
                }
            }
        }
    }
}

TEST_F(ConversionTest, AReadOnlySourceIsConvertedWithoutTheMark) {
    if (const auto why = test::Lacking({test::Feature::PermissionBits}); !why.empty()) {
        GTEST_SKIP() << why;
    }
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "backup kept" : "backup deleted");
        test::WriteFile(source, Dos(U"Только чтение"));
        fs::permissions(source,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        const int code = ErrorCode([&] { Convert(source, DosToWin, keep); });
        EXPECT_EQ(test::ReadFile(source), Win(U"Только чтение"));
        EXPECT_NE(fs::status(source).permissions() & fs::perms::owner_write, fs::perms::none);
#ifdef _WIN32
        // Windows refuses to delete a read-only file; the backup then stays.
        EXPECT_EQ(code, keep ? 0 : 5);
        EXPECT_EQ(test::ReadFile(backup), Dos(U"Только чтение"));
#else
        // A POSIX folder that may be written lets its read-only files be deleted.
        EXPECT_EQ(code, 0);
        EXPECT_EQ(fs::exists(backup), keep);
#endif
        if (fs::exists(backup)) {
            EXPECT_EQ(fs::status(backup).permissions() & fs::perms::owner_write, fs::perms::none);
            fs::permissions(backup, fs::perms::owner_write, fs::perm_options::add);
            fs::remove(backup);
        }
        fs::remove(source);
    }
}

#ifndef _WIN32

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST_F(ConversionTest, PermissionBitsCarryOverWithOwnerWrite) {
    if (const auto why = test::Lacking({test::Feature::PermissionBits}); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const mode_t savedMask = ::umask(077);
    const std::pair<mode_t, mode_t> cases[] = {
        {0600, 0600}, {0640, 0640}, {0644, 0644}, {0400, 0600}, {0444, 0644}, {0755, 0755},
    };
    for (auto [before, after] : cases) {
        SCOPED_TRACE(before);
        test::WriteFile(source, "x");
        ASSERT_EQ(::chmod(source.c_str(), before), 0);
        Convert(source, DosToWin, true);
        EXPECT_EQ(ModeOf(source), after);
        EXPECT_EQ(ModeOf(backup), before);
        fs::remove(backup);
        fs::remove(source);
    }
    ::umask(savedMask);
}

// Killed inside the swap right after the source got its second name: that name is merely the
// file itself once more, and the next conversion clears it and goes on.
TEST_F(ConversionTest, ASpareNameOfTheSourceLeftByAKilledRunIsCleared) {
    if (const auto why = test::Lacking({test::Feature::HardLinks}); !why.empty()) {
        GTEST_SKIP() << why;
    }
    test::WriteFile(source, Dos(U"Запасное имя"));
    fs::create_hard_link(source, aside);
    Convert(source, DosToWin, false);
    EXPECT_EQ(folder.Names(), kSourceOnly);
    EXPECT_EQ(test::ReadFile(source), Win(U"Запасное имя"));
}

TEST_F(ConversionTest, ASymbolicLinkConvertsItsTargetInPlace) {
    if (const auto why = test::Lacking({test::Feature::SymbolicLinks}); !why.empty()) {
        GTEST_SKIP() << why;
    }
    fs::create_directory(folder / "real");
    fs::create_directory(folder / "links");
    const fs::path target = folder / "real" / "notes.txt";
    const fs::path link = folder / "links" / "notes.txt";
    fs::create_symlink("../real/notes.txt", link);
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "backup kept" : "backup deleted");
        test::WriteFile(target, Dos(U"Ссылка"));
        Convert(link, DosToWin, keep);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), "../real/notes.txt");
        EXPECT_EQ(test::ReadFile(target), Win(U"Ссылка"));
        EXPECT_EQ(test::TempFolder::NamesIn(folder / "links"), Names{"notes.txt"});
        EXPECT_EQ(test::TempFolder::NamesIn(folder / "real"), (keep ? kBoth : kSourceOnly));
        if (keep) {
            EXPECT_EQ(test::ReadFile(folder / "real" / "notes.bak"), Dos(U"Ссылка"));
        }
        fs::remove(folder / "real" / "notes.bak");
    }
}

TEST_F(ConversionTest, ASymbolicLinkAtTheBackupNameToTheSourceIsRefused) {
    if (const auto why = test::Lacking({test::Feature::SymbolicLinks}); !why.empty()) {
        GTEST_SKIP() << why;
    }
    test::WriteFile(source, "original");
    fs::create_symlink("notes.txt", backup);
    EXPECT_EQ(ErrorCode([&] { OpenConversion(source, SharedFaultyFileSystem()); }),
              kBackupIsSource);
    ExpectUntouched("original", {"notes.bak", "notes.txt"});
    EXPECT_TRUE(fs::is_symlink(backup));
}

// Whatever stands at the backup name, once the move aside has failed nothing is opened for output.
TEST_F(ConversionTest, ASpecialFileAtTheBackupNameIsRefusedUntouched) {
    if (const auto why = test::Lacking({test::Feature::SymbolicLinks, test::Feature::SpecialFiles});
        !why.empty()) {
        GTEST_SKIP() << why;
    }
    struct SpecialCase {
        const char* name;
        void (*make)(const fs::path&);
    };
    const SpecialCase cases[] = {
        {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
        {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a dangling link", [](const fs::path& p) { fs::create_symlink("nowhere", p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(source, "original");
        c.make(backup);
        const int code = ErrorCode([&] { Convert(source, DosToWin, false); });
        EXPECT_TRUE(code == 5 || code == 2) << code;
        ExpectUntouched("original", kBoth);
        fs::remove(backup);
    }
}

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(fs::path path) : path_(std::move(path)) {
        fs::permissions(path_,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    ~ReadOnlyFolder() { fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add); }

private:
    fs::path path_;
};

TEST_F(ConversionTest, AReadOnlyFolderLeavesTheSourceUntouched) {
    if (const auto why = test::Lacking({test::Feature::PermissionBits}); !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (!test::PermissionsApply())
        GTEST_SKIP() << "root passes every permission check";
    test::WriteFile(source, "original");
    {
        ReadOnlyFolder locked(folder.path());
        std::string message;
        // The new text cannot be created beside the source.
        EXPECT_EQ(ErrorCode([&] { Convert(source, DosToWin, true); }, &message), 5);
        EXPECT_EQ(message, "File access denied");
        ExpectUntouched("original");
    }
    test::WriteFile(backup, "older backup");
    {
        ReadOnlyFolder locked(folder.path());
        std::string message;
        EXPECT_EQ(ErrorCode([&] { Convert(source, DosToWin, true); }, &message), 5);
        EXPECT_EQ(message, "File access denied");
        ExpectUntouched("original", {"notes.bak", "notes.txt"});
        EXPECT_EQ(test::ReadFile(backup), "older backup");
    }
}

// A file-size limit makes a real write fail part-way, as a full disk does.
TEST_F(ConversionTest, AWriteFailingPartWayRollsBack) {
    struct LimitCase {
        const char* name;
        std::size_t size;
        rlim_t limit;
        bool failsInRecode;  // else at the close, when the last buffer is written out
    };
    const LimitCase cases[] = {
        {"while recoding", 4 * kB, kB + kB / 4, true},
        {"at the close", kB / 2, 10000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = test::NoiseText(c.size);
        test::WriteFile(source, text);
        test::WriteFile(backup, "older backup");
        std::string message;
        bool recoded = false;
        int code = 0;
        {
            test::LimitGuard limit(RLIMIT_FSIZE, c.limit);
            code = ErrorCode(
                [&] {
                    ConversionFiles files = OpenConversion(source, SharedFaultyFileSystem());
                    RecodeFile(files, DosToWin, [] {});
                    recoded = true;
                    CloseConversion(files, false);
                },
                &message);
        }
        EXPECT_EQ(code, 112);
        EXPECT_EQ(message, "I/O error 112");
        EXPECT_EQ(recoded, !c.failsInRecode);
        ExpectUntouched(text, kBoth);
        EXPECT_EQ(test::ReadFile(backup), "older backup");
    }
}

// A descriptor limit makes a real failing open: of the output, then of the input.
TEST_F(ConversionTest, TooManyOpenFilesRollsBack) {
    if (test::kSanitized) {
        GTEST_SKIP() << "the sanitizers' own checks need descriptors (a pipe) to work";
    }
    for (int spare : {1, 0}) {
        SCOPED_TRACE(spare == 1 ? "output cannot be created" : "input cannot be opened");
        const std::string text = Dos(U"Мало дескрипторов");
        test::WriteFile(source, text);
        std::string message;
        int code = 0;
        {
            test::LimitGuard limit(RLIMIT_NOFILE, test::DescriptorLimitLeaving(spare));
            code = ErrorCode([&] { Convert(source, DosToWin, false); }, &message);
        }
        EXPECT_EQ(code, 4);
        EXPECT_EQ(message, "Too many open files");
        ExpectUntouched(text);
    }
}

#endif

}  // namespace
}  // namespace zorvane
