#include "core/Detection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Fixture.h"
#include "core/CodeTable.h"
#include "core/IoError.h"
#include "core/TextFile.h"
#include "testing/FaultyFileSystem.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Dos;
using test::Win;

constexpr std::size_t kB = kBufferSize;

class DetectionTest : public ::testing::Test {
protected:
    std::string Detect(std::string_view bytes) {
        const fs::path path = folder / "sample.txt";
        test::WriteFile(path, bytes);
        return DetectEncoding(path, SharedFaultyFileSystem());
    }

    test::TempFolder folder;
};

struct VerdictCase {
    const char* name;
    std::string bytes;
    const char* verdict;
};

TEST_F(DetectionTest, Verdicts) {
    const std::string ascii = "Hello, world\r\nsecond line\r\n";
    const std::string fourAsciiLines = "one\r\ntwo\r\nthree\r\nfour\r\n";
    const std::string longAscii(kB + 10, 'a');
    const VerdictCase cases[] = {
        {"empty file", "", "Fail"},
        {"plain ASCII", ascii, "Fail"},
        {"Привет in DOS", Dos(U"Привет"), "Dos"},
        {"Привет in Windows", Win(U"Привет"), "Win"},
        {"привет in DOS", Dos(U"привет"), "Dos"},
        {"привет in Windows", Win(U"привет"), "Win"},
        {"да in Windows survives both", Win(U"да"), "Fail"},
        {"да in DOS", Dos(U"да"), "Dos"},
        {"«МИР» in Windows survives neither", "\xAB" + Win(U"МИР") + "\xBB", "Fail"},
        {"┌Мир┐ in DOS survives neither", "\xDA" + Dos(U"Мир") + "\xBF", "Fail"},
        {"«ДД» in Windows", "\xAB" + Win(U"ДД") + "\xBB", "Dos"},
        {"└р┘ in DOS", "\xC0" + Dos(U"р") + "\xD9", "Win"},
        {"Ёё in DOS survives both", Dos(U"Ёё"), "Fail"},
        {"Ёлка in DOS", Dos(U"Ёлка"), "Dos"},
        {"Ёё in Windows", Win(U"Ёё"), "Win"},
        {"fifth line decides for DOS", fourAsciiLines + Dos(U"Пятая строка\r\n") + Win(U"Шестая"),
         "Dos"},
        {"fifth line decides for Windows",
         fourAsciiLines + Win(U"Пятая строка\r\n") + Dos(U"Шестая\r\n"), "Win"},
        {"fifth line survives both, later lines unseen",
         fourAsciiLines + Win(U"да\r\n") + Win(U"Привет\r\n"), "Fail"},
        {"upper half only behind a 0x1A", ascii + Bytes({0x1A}) + Dos(U"Привет"), "Fail"},
        {"0x1A amid ASCII words",
         "one\r\n" + Bytes({0x1A}) + "two three four five\r\n" + Dos(U"Привет"), "Fail"},
        {"0x1A inside a line hides the rest of it", "abc" + Bytes({0x1A}) + Dos(U"Привет"), "Fail"},
        {"0x1A inside the sample cuts it", Dos(U"Привет") + Bytes({0x1A}) + Win(U"Привет"), "Dos"},
        {"CR inside the sample changes nothing", Dos(U"При\rвет\r\n"), "Dos"},
        {"a lone CR does not end the sample", Dos(U"Привет") + "\r" + Win(U"Привет\n"), "Fail"},
        {"LF ends the sample", Dos(U"Привет") + "\n" + Win(U"Привет\n"), "Dos"},
        {"sample after a line longer than a buffer", longAscii + "\r\n" + Win(U"Привет"), "Win"},
        {"sample crossing a buffer boundary",
         std::string(kB - 3, 'a') + Dos(U"Привет") + std::string(kB, 'b') + "\xCF", "Fail"},
        {"LF of the sample first in a buffer",
         std::string(kB - 4, 'a') + Dos(U"При") + "\r\n" + Win(U"Привет"), "Dos"},
        {"LF of the sample last in a buffer",
         std::string(kB - 5, 'a') + Dos(U"При") + "\r\n" + Win(U"Привет"), "Dos"},
        {"0x1A at a buffer boundary", std::string(kB, 'a') + Bytes({0x1A}) + Dos(U"Привет"),
         "Fail"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Detect(c.bytes), c.verdict) << c.name;
    }
}

// The verdict as the round trips of whole lines give it: NextLine for the sample, then both
// orders of RecodeString.
std::string Reference(const fs::path& path) {
    TextInput in(path, SharedFaultyFileSystem());
    std::string sample;
    bool found = false;
    do {
        std::string line = in.NextLine();
        in.SkipLineEnd();
        if (std::any_of(line.begin(), line.end(), [](char c) { return (c & 0x80) != 0; })) {
            sample = std::move(line);
            found = true;
            break;
        }
    } while (!in.AtEndOfText());
    in.Close();
    if (!found)
        return "Fail";
    std::string d = sample;
    RecodeString(DosToWin, d);
    RecodeString(WinToDos, d);
    std::string w = sample;
    RecodeString(WinToDos, w);
    RecodeString(DosToWin, w);
    if (d == sample && w == sample)
        return "Fail";
    if (d == sample)
        return "Dos";
    if (w == sample)
        return "Win";
    return "Fail";
}

TEST_F(DetectionTest, AgreesWithWholeLineRoundTrips) {
    const fs::path path = folder / "sample.txt";
    for (int b = 0; b < 256; ++b) {
        test::WriteFile(path, std::string("x").append(Bytes({b})).append("y\n"));
        EXPECT_EQ(DetectEncoding(path, SharedFaultyFileSystem()), Reference(path))
            << "byte 0x" << std::hex << b;
    }
    // Short lines drawn mostly from the upper half, with line ends and 0x1A now and then.
    std::mt19937 random(2);
    std::uniform_int_distribution<int> length(0, 6);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int i = 0; i < 1500; ++i) {
        std::string bytes;
        for (int n = length(random); n > 0; --n) {
            const int p = pick(random);
            bytes.push_back(p == 0   ? '\n'
                            : p == 1 ? '\r'
                            : p == 2 ? 'a'
                                     : static_cast<char>(byte(random)));
        }
        test::WriteFile(path, bytes);
        ASSERT_EQ(DetectEncoding(path, SharedFaultyFileSystem()), Reference(path))
            << testing::PrintToString(bytes);
    }
}

// Every scan the processor can run finds the first byte at 0x80 or above or the end mark, in
// texts of every length around its steps, at every alignment of their start, with the byte at
// each place, beside bytes that come close to being one (0x7F, 0x19, 0x1B), or with none.
TEST(UpperScanTest, EveryScanFindsTheFirstUpperHalfByteOrEndMark) {
    const std::vector<UpperScan> scans = AvailableUpperScans();
    ASSERT_FALSE(scans.empty());
    EXPECT_STREQ(scans.back().name, "portable");
    const char* const found[] = {"\x80", "\xFF", "\x9A", "\x1A"};
    const char* const near[] = {"a", "\x7F", "\x19", "\x1B", "\0"};
    std::string buffer(64 + 200, 'a');
    for (const UpperScan& scan : scans) {
        for (std::size_t length : {0, 1, 7, 31, 32, 33, 63, 64, 65, 127, 128, 129, 191, 200}) {
            for (std::size_t offset = 0; offset < 64; offset += (length > 70 ? 7 : 1)) {
                for (const char* filler : near) {
                    std::fill(buffer.begin(), buffer.end(), filler[0]);
                    const std::string_view text(buffer.data() + offset, length);
                    ASSERT_EQ(scan.find(text), length)
                        << scan.name << ": none in " << length << " bytes at +" << offset;
                    for (std::size_t at = 0; at < length; ++at) {
                        for (const char* byte : found) {
                            buffer[offset + at] = byte[0];
                            // A second one later is not the first.
                            if (at + 5 < length) {
                                buffer[offset + at + 5] = '\x80';
                            }
                            ASSERT_EQ(scan.find(text), at)
                                << scan.name << ": 0x" << std::hex
                                << (static_cast<int>(byte[0]) & 0xFF) << std::dec << " at " << at
                                << " of " << length << " bytes at +" << offset << " among 0x"
                                << std::hex << (static_cast<int>(filler[0]) & 0xFF);
                            buffer[offset + at] = filler[0];
                            if (at + 5 < length) {
                                buffer[offset + at + 5] = filler[0];
                            }
                        }
                    }
                }
            }
        }
    }
}

// The scans agree on the same texts of random lengths and starts, mostly ASCII, with a rare
// upper-half byte or end mark.
TEST(UpperScanTest, TheScansAgree) {
    const std::vector<UpperScan> scans = AvailableUpperScans();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> ascii(0, 0x7F);
    std::uniform_int_distribution<int> rare(0, 4000);
    std::uniform_int_distribution<std::size_t> start(0, 63);
    std::uniform_int_distribution<std::size_t> length(0, 3000);
    std::string buffer(64 + 3000, 'a');
    for (int round = 0; round < 2000; ++round) {
        for (char& c : buffer) {
            const int r = rare(random);
            c = static_cast<char>(r == 0 ? 0x1A : r == 1 ? 0x80 + r : ascii(random));
        }
        const std::string_view text(buffer.data() + start(random), length(random));
        const std::size_t portable = scans.back().find(text);
        for (const UpperScan& scan : scans) {
            ASSERT_EQ(scan.find(text), portable) << scan.name << " in round " << round;
        }
    }
}

TEST_F(DetectionTest, RefusalsAreIoErrors) {
    fs::create_directory(folder / "sub");
    try {
        DetectEncoding(folder / "missing.txt", SharedFaultyFileSystem());
        ADD_FAILURE() << "no IoError";
    } catch (const IoError& e) {
        EXPECT_EQ(e.code(), 2);
    }
    try {
        DetectEncoding(folder / "sub", SharedFaultyFileSystem());
        ADD_FAILURE() << "no IoError";
    } catch (const IoError& e) {
        EXPECT_EQ(e.code(), 5);
    }
}

TEST_F(DetectionTest, TheFileIsClosedOnEveryPath) {
    const int before = test::OpenFileCount();
    const fs::path path = folder / "sample.txt";
    const std::size_t ascii = std::size_t{3} << 20;  // more than one read, however large
    test::WriteFile(path, std::string(ascii, 'a') + "\n" + Dos(U"Привет"));
    EXPECT_EQ(DetectEncoding(path, SharedFaultyFileSystem()), "Dos");
    // Each read in turn fails, part-way through the file, until the run needs fewer reads.
    for (int nth = 1;; ++nth) {
        ASSERT_LT(nth, 1000);
        InjectFault({FileOp::Read, nth, 5});
        bool failed = false;
        try {
            DetectEncoding(path, SharedFaultyFileSystem());
        } catch (const IoError&) {
            failed = true;
        }
        ClearFault();
        if (!failed) {
            EXPECT_GT(nth, 3) << "the file took fewer reads than it has MiB";
            break;
        }
    }
    InjectFault({FileOp::Close, 1, 5});
    EXPECT_THROW(DetectEncoding(path, SharedFaultyFileSystem()), IoError);
    ClearFault();
    EXPECT_EQ(test::OpenFileCount(), before);
    // Nothing holds the file: it can be moved and measured.
    ASSERT_TRUE(RenameFile(SharedFaultyFileSystem(), path, folder / "moved.txt"));
    EXPECT_EQ(FileSize(SharedFaultyFileSystem(), folder / "moved.txt"),
              static_cast<std::int64_t>(ascii + 1 + 6));
}

#ifndef _WIN32

// Peak memory grows by far less than the sample line, however long the line is.
TEST_F(DetectionTest, ALongSampleLineIsNotHeldInMemory) {
    const fs::path path = folder / "long.txt";
    const std::uintmax_t lineLength = std::uintmax_t{256} << 20;
    test::WriteFile(path, Dos(U"П"));
    fs::resize_file(path, lineLength);  // the rest is a sparse run of zero bytes
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        const bool dos = DetectEncoding(path, SharedFaultyFileSystem()) == "Dos";
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        const long grownKiB = after.ru_maxrss - before.ru_maxrss;
        ::_exit(!dos ? 2 : grownKiB > 32 * 1024 ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "wrong verdict";
    EXPECT_NE(WEXITSTATUS(status), 3) << "peak memory grew by more than 32 MiB";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

#endif

}  // namespace
}  // namespace zorvane
