#include "core/Checksum.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "Fixture.h"

namespace zorvane {
namespace {

// The published xxHash64 values (seed 0): a record written by one build reads the same in another.
TEST(ChecksumTest, GivesTheKnownValues) {
    const struct {
        const char* bytes;
        std::uint64_t sum;
    } cases[] = {
        {"", 0xEF46DB3751D8E999ULL},
        {"a", 0xD24EC4F1A98C6E5BULL},
        {"abc", 0x44BC2CF5AD770999ULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ChecksumOf(c.bytes), c.sum);
    }
}

// Fed in pieces of any size, as a copy's blocks and a reader's odd reads come, the sum is that of
// the whole; a byte changed anywhere, or one more, gives another.
TEST(ChecksumTest, PiecesOfAnySizeSumAsTheWhole) {
    const std::string bytes = test::NoiseText(1000, 3);
    const std::uint64_t whole = ChecksumOf(bytes);
    for (std::size_t piece : {1, 3, 7, 31, 32, 33, 64, 999}) {
        SCOPED_TRACE(piece);
        Checksum sum;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            sum.Add(std::string_view(bytes).substr(at, piece));
        }
        EXPECT_EQ(sum.Value(), whole);
        EXPECT_EQ(sum.Length(), bytes.size());
    }
    for (std::size_t at : {0, 31, 32, 500, 999}) {
        std::string changed = bytes;
        changed[at] ^= 1;
        EXPECT_NE(ChecksumOf(changed), whole) << at;
    }
    EXPECT_NE(ChecksumOf(bytes + '\0'), whole);
}

}  // namespace
}  // namespace zorvane
