#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fixture.h"
#include "core/CodeTable.h"
#include "core/Conversion.h"
#include "core/Detection.h"
#include "core/IoError.h"
#include "testing/FaultyFileSystem.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using test::Dos;

constexpr std::size_t kB = kBufferSize;

// In place before the first test, so that reads made short by ZORVANE_SHORT_READS cover every
// file the suites open.
[[maybe_unused]] FaultyFileSystem& installed = SharedFaultyFileSystem();

struct ReadCase {
    const char* name;
    FaultyFileSystem::ReadSize size;
};

std::vector<ReadCase> ReadCases() {
    return {
        {"one byte at a time", ReadsOf({1})},
        {"a block less one", ReadsOf({kB - 1})},
        {"a little, then whole blocks", ReadsOf({100, kB})},
        {"half a block and a bit", ReadsOf({kB / 2 + 1, 3})},
        {"odd sizes", ReadsOf({7, 4093, 65537, 1, 200000})},
        {"random, seed 1", RandomReads(1, kB / 3)},
        {"random, seed 2", RandomReads(2, 5000)},
    };
}

// A read may return fewer bytes than asked wherever the output's buffer stands: the recoding
// must stay inside it and write every byte once, in order. What follows the end mark is looked
// through to its first byte that is not 0x1A, across reads: a padding of 0x1A lets the backup
// go, anything else keeps it, with the count of the bytes after the mark.
TEST(ShortReadTest, ConversionIsExactWhateverTheReadSizes) {
    test::TempFolder folder;
    const fs::path source = folder / "notes.txt";
    const fs::path backup = folder / "notes.bak";
    struct Tail {
        const char* name;
        std::string bytes;
        bool kept;
    };
    const Tail tails[] = {
        {"a tail of text", "after the end", true},
        {"a padding of 0x1A over several reads", std::string(kB + 5, '\x1A'), false},
        {"a padding, then one byte", std::string(kB + 5, '\x1A') + "!", true},
    };
    for (const auto& c : ReadCases()) {
        for (const auto& tail : tails) {
            SCOPED_TRACE(std::string(c.name) + ", " + tail.name);
            const std::size_t size =
                std::string_view(c.name) == "one byte at a time" ? kB + 333 : 3 * kB + 1000;
            const std::string text = test::NoiseText(size, 7) + "\x1A" + tail.bytes;
            std::string expected = text.substr(0, size);
            RecodeString(DosToWin, expected);
            test::WriteFile(source, text);
            FaultyFileSystem files;
            files.ShortenReads(c.size, c.name);
            std::size_t steps = 0;
            ConversionFiles conversion = OpenConversion(source, files);
            RecodeFile(conversion, DosToWin, [&](std::size_t n = 1) { steps += n; });
            std::string message;
            const int code = test::ErrorCode([&] { CloseConversion(conversion, false); }, &message);
            EXPECT_EQ(steps, size);
            EXPECT_EQ(test::ReadFile(source), expected);
            EXPECT_EQ(files.Calls(FileOp::Open), 1);  // the reads went through the fake
            EXPECT_EQ(code, tail.kept ? kBytesAfterEndMark : 0) << message;
            ASSERT_EQ(fs::exists(backup), tail.kept);
            if (tail.kept) {
                EXPECT_EQ(test::ReadFile(backup), text);
                EXPECT_NE(message.find("(" + std::to_string(tail.bytes.size()) + " байт"),
                          std::string::npos)
                    << message;
                fs::remove(backup);
            }
        }
    }
}

TEST(ShortReadTest, DetectionFindsTheSameVerdict) {
    test::TempFolder folder;
    const fs::path path = folder / "sample.txt";
    test::WriteFile(path, std::string(kB + 5, 'a') + "\r\n" + Dos(U"Привет, мир") + "\r\n");
    for (const auto& c : ReadCases()) {
        SCOPED_TRACE(c.name);
        FaultyFileSystem files;
        files.ShortenReads(c.size, c.name);
        EXPECT_EQ(DetectEncoding(path, files), "Dos");
    }
}

}  // namespace
}  // namespace zorvane
