// The DOS end mark (0x1A): where the text ends, what the file holds after it, and what the
// conversion and the detection make of both.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Fixture.h"
#include "core/CodeTable.h"
#include "core/Conversion.h"
#include "core/Detection.h"
#include "core/IoError.h"
#include "core/TextFile.h"
#include "testing/FaultyFileSystem.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Dos;
using test::ErrorCode;
using test::Win;

const std::string kMark = "\x1A";

std::string Padding(std::size_t n) {
    return std::string(n, '\x1A');
}

// Sizes of the input's own buffer and of the reads below it: a mark and what follows it may
// stand in any read, and a padding may run over several.
struct Reading {
    const char* name;
    std::size_t buffer;
    FaultyFileSystem::ReadSize reads;
};

std::vector<Reading> Readings() {
    return {
        {"whole", kBufferSize, nullptr},
        {"a byte a buffer", 1, nullptr},
        {"three bytes a buffer", 3, nullptr},
        {"one scan step a buffer", 64, nullptr},
        {"reads of 1", kBufferSize, ReadsOf({1})},
        {"odd reads", kBufferSize, ReadsOf({7, 2, 61, 1, 130})},
        {"random reads", 100, RandomReads(5, 40)},
    };
}

// The text as a block reader takes it, then the rest of the file and what follows the mark.
struct Read {
    std::string text;
    std::string rest;
    std::uint64_t after = 0;
};

Read ReadThrough(const fs::path& path, const Reading& reading) {
    FaultyFileSystem files;
    if (reading.reads) {
        files.ShortenReads(reading.reads, reading.name);
    }
    TextInput in(path, files, reading.buffer);
    Read read;
    for (std::string_view text = in.Text(); !text.empty(); text = in.Text()) {
        read.text += text;
        in.Consume(text.size());
    }
    read.after = in.ReadRest([&](std::string_view block) { read.rest += block; });
    // Read to the physical end: nothing is left, and the text stays ended.
    EXPECT_TRUE(in.AtEndOfText());
    EXPECT_EQ(in.NextChar(), kEndOfText);
    EXPECT_TRUE(in.Buffered().empty());
    EXPECT_EQ(in.ReadRest([](std::string_view block) { ADD_FAILURE() << block.size(); }), 0u);
    in.Close();
    // Every byte of the file once, in order.
    EXPECT_EQ(read.text + read.rest, test::ReadFile(path));
    return read;
}

TEST(EndMarkTest, BytesAfterTheMarkCountOnlyWhenAnyIsNotPadding) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        std::uint64_t after;
    } cases[] = {
        {"no mark", "abc", "abc", 0},
        {"empty", "", "", 0},
        {"the mark last", "abc" + kMark, "abc", 0},
        {"a padding of marks", "abc" + Padding(9), "abc", 0},
        {"A B, mark, C D", Bytes({'A', 'B', 0x1A, 'C', 'D'}), "AB", 2},
        {"the mark first", kMark + "text", "", 4},
        {"padding, then a byte", "ab" + Padding(4) + "x", "ab", 4},
        {"a byte, then padding", "ab" + kMark + "x" + Padding(3), "ab", 4},
        {"a zero byte after the mark", "a" + kMark + std::string(1, '\0'), "a", 1},
        {"every byte after the mark", "a" + kMark + test::AllBytes(), "a", 256},
    };
    test::TempFolder folder;
    const fs::path path = folder / "text.txt";
    for (const auto& c : cases) {
        test::WriteFile(path, c.bytes);
        for (const auto& reading : Readings()) {
            SCOPED_TRACE(std::string(c.name) + ", " + reading.name);
            const Read read = ReadThrough(path, reading);
            EXPECT_EQ(read.text, c.text);
            EXPECT_EQ(read.after, c.after);
        }
    }
}

// The block scans look 64 bytes at a time for a byte of the upper half or the mark: a mark at
// each place of two steps, and a padding that runs past the step it starts in.
TEST(EndMarkTest, AMarkAtEveryOffsetOfTwoScanSteps) {
    test::TempFolder folder;
    const fs::path path = folder / "text.txt";
    const std::string upper = Dos(U"Привет");
    for (std::size_t at = 0; at < 2 * 64 + 2; ++at) {
        SCOPED_TRACE("mark at " + std::to_string(at));
        const std::string before = test::NoiseText(at, static_cast<unsigned>(at) + 1);
        for (const std::string& after : {Padding(70), "x" + Padding(70), Padding(70) + "x"}) {
            test::WriteFile(path, before + kMark + after);
            const bool padding = after.find('x') == std::string::npos;
            for (const auto& reading : Readings()) {
                SCOPED_TRACE(reading.name);
                const Read read = ReadThrough(path, reading);
                EXPECT_EQ(read.text, before);
                EXPECT_EQ(read.after, padding ? 0u : after.size());
            }
        }
        // The detection: what lies behind the mark is never the sample, in the step the mark
        // is in or in the next one; what lies in front of it is.
        const std::string ascii(at, 'a');
        for (const std::string& gap : {std::string(), std::string(70, 'b')}) {
            test::WriteFile(path, ascii + kMark + gap + upper + "\r\n");
            EXPECT_EQ(DetectEncoding(path, SharedFaultyFileSystem()), "Fail");
        }
        test::WriteFile(path, ascii + upper + kMark + Win(U"Привет"));
        EXPECT_EQ(DetectEncoding(path, SharedFaultyFileSystem()), "Dos");
    }
}

TEST(EndMarkTest, TheCountIsToldWithTheWordInItsForm) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {1, "(1 байт)"},        {2, "(2 байта)"},
        {4, "(4 байта)"},       {5, "(5 байт)"},
        {11, "(11 байт)"},      {12, "(12 байт)"},
        {14, "(14 байт)"},      {21, "(21 байт)"},
        {22, "(22 байта)"},     {25, "(25 байт)"},
        {111, "(111 байт)"},    {112, "(112 байт)"},
        {1034, "(1034 байта)"}, {5368709120, "(5368709120 байт)"},
    };
    for (const auto& [n, told] : cases) {
        const std::string message = BytesAfterEndMarkMessage(n);
        EXPECT_NE(message.find(told), std::string::npos) << message;
    }
    EXPECT_NE(IoErrorMessage(kBytesAfterEndMark),
              "I/O error " + std::to_string(kBytesAfterEndMark));
}

class EndMarkConversionTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    fs::path source = folder / "notes.txt";
    fs::path backup = folder / "notes.bak";
};

// Bytes after the first mark were once gone, silently, with the backup deleted: a binary file or
// a DOS file with a tail came out shorter and "Ok !" was shown. The converted text is still the
// text in front of the mark; the backup, which alone holds the rest, stays, and the conversion
// says so, naming it and the count, as a conversion that went through (the window keeps "Ok !").
TEST_F(EndMarkConversionTest, BytesAfterTheMarkKeepTheBackupAndAreTold) {
    const std::string text = Dos(U"Привет, мир!\r\n");
    const std::string converted = Win(U"Привет, мир!\r\n");
    struct Case {
        const char* name;
        std::string after;  // what follows the text
        bool keep;
        bool guarded;
        int code;
        const char* count;  // as the message tells it
    } cases[] = {
        {"a DOS tail", kMark + "CD", false, true, kBytesAfterEndMark, "(2 байта)"},
        {"a binary tail", kMark + test::AllBytes(), false, true, kBytesAfterEndMark, "(256 байт)"},
        {"a padding then a tail", Padding(20) + "z", false, true, kBytesAfterEndMark, "(20 байт)"},
        {"a tail, the backup kept anyway", kMark + "CD", true, true, 0, nullptr},
        {"the mark alone", kMark, false, true, 0, nullptr},
        {"a padding only", Padding(1000), false, true, 0, nullptr},
        {"no mark", "", false, true, 0, nullptr},
        // Without a lease the backup stays anyway, for a writer that may hold the file.
        {"a tail, no lease", kMark + "CD", false, false, kBackupKept, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(source, text + c.after);
        FaultyFileSystem files;
        files.WithholdGuard(!c.guarded);
        ConversionFiles conversion = OpenConversion(source, files);
        RecodeFile(conversion, DosToWin, [] {});
        std::string message;
        EXPECT_EQ(ErrorCode([&] { CloseConversion(conversion, c.keep); }, &message), c.code)
            << message;
        EXPECT_TRUE(conversion.Converted());
        EXPECT_EQ(test::ReadFile(source), converted);
        const bool kept = c.keep || c.code != 0;
        ASSERT_EQ(fs::exists(backup), kept);
        if (kept) {
            EXPECT_EQ(test::ReadFile(backup), text + c.after);
        }
        if (c.count) {
            EXPECT_NE(message.find(c.count), std::string::npos) << message;
            EXPECT_NE(message.find(backup.string()), std::string::npos) << message;
        }
        EXPECT_EQ(folder.Names(), (kept ? std::vector<std::string>{"notes.bak", "notes.txt"}
                                        : std::vector<std::string>{"notes.txt"}));
        fs::remove(backup);
    }
}

// Once told, the user may convert the text back: the backup of that conversion is the converted
// text, which has no mark, and goes as asked.
TEST_F(EndMarkConversionTest, TheNextConversionOfTheTextDeletesItsBackup) {
    test::WriteFile(source, Dos(U"Текст") + kMark + "tail");
    EXPECT_EQ(ErrorCode([&] {
                  ConversionFiles conversion = OpenConversion(source, SharedFaultyFileSystem());
                  RecodeFile(conversion, DosToWin, [] {});
                  CloseConversion(conversion, false);
              }),
              kBytesAfterEndMark);
    fs::rename(backup, folder / "original.dos");
    ConversionFiles conversion = OpenConversion(source, SharedFaultyFileSystem());
    RecodeFile(conversion, WinToDos, [] {});
    CloseConversion(conversion, false);
    EXPECT_EQ(test::ReadFile(source), Dos(U"Текст"));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"notes.txt", "original.dos"}));
}

}  // namespace
}  // namespace zorvane
