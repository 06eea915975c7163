#include "core/Checksum.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Fixture.h"

namespace zorvane {
namespace {

std::uint64_t SumWith(const Summer& summer, std::string_view bytes) {
    return ~summer.add(~std::uint64_t{0}, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
}

// The values xz gives as its CRC-64 check of the same bytes (`xz --check=crc64`, then
// `xz -lvv --robot`), "123456789" the catalogue's check: a record written by one build reads the
// same in another, whichever way the processor summed it.
TEST(ChecksumTest, GivesTheKnownValues) {
    std::string pattern(100003, '\0');
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<char>((i * 7 + (i >> 9)) & 0xFF);
    }
    const struct {
        std::string bytes;
        std::uint64_t sum;
    } cases[] = {
        {"", 0},
        {"a", 0x330284772E652B05ULL},
        {"abc", 0x2CD8094A1A277627ULL},
        {"123456789", 0x995DC9BBDF1939FAULL},
        {pattern, 0xC8072BBF7A0EEE5CULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        EXPECT_EQ(ChecksumOf(c.bytes), c.sum);
        for (const Summer& summer : AvailableSummers()) {
            EXPECT_EQ(SumWith(summer, c.bytes), c.sum) << summer.name;
        }
    }
}

// Each way of summing this processor has gives the portable table's register, from any register
// on, for every length about the sizes where the wider ways take over and leave their rest, and
// from every offset of a 64-byte line.
TEST(ChecksumTest, EveryWayOfSummingGivesTheTablesValue) {
    const std::vector<Summer> summers = AvailableSummers();
    const Summer& table = summers.back();
    EXPECT_STREQ(table.name, "table");
    const std::string bytes = test::NoiseText(70000, 11);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 1100; ++n) {
        lengths.push_back(n);
    }
    for (std::size_t n : {4095, 4096, 4097, 65535, 65536, 69000}) {
        lengths.push_back(n);
    }
    std::uint64_t start = 0x0123456789ABCDEFULL;
    for (std::size_t n : lengths) {
        for (std::size_t at : {0, 1, 15, 63}) {
            start = start * 6364136223846793005ULL + 1442695040888963407ULL;
            const std::uint64_t expected = table.add(start, p + at, n);
            for (const Summer& summer : summers) {
                ASSERT_EQ(summer.add(start, p + at, n), expected)
                    << summer.name << ", " << n << " bytes at " << at;
            }
        }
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
