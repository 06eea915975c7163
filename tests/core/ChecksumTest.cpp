#include "core/Checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/CodeTable.h"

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

std::string RecodedByteByByte(const CodeTable& table, std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(static_cast<char>(RecodeByte(table, c)));
    }
    return out;
}

// Recoding and summing in one pass gives what the byte loop and the table give apart: in either
// direction and through any table, for every length about where the one pass takes over and
// where its 512-byte steps end, from every offset of a 64-byte line, from any registers, and in
// place.
TEST(ChecksumTest, EveryWayOfRecodingAndSummingGivesTheBytesAndSumsOfBoth) {
    const Summer table = AvailableSummers().back();
    std::vector<CodeTable> codeTables = {DosToWin, WinToDos};
    std::mt19937 random(17);
    std::uniform_int_distribution<int> entry(0, 127);
    CodeTable shuffled;
    for (auto& e : shuffled) {
        e = static_cast<std::uint8_t>(entry(random));
    }
    codeTables.push_back(shuffled);
    const std::string noise = test::NoiseText(70000, 5);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 1100; ++n) {
        lengths.push_back(n);
    }
    for (std::size_t steps = 3; steps <= 12; ++steps) {
        for (std::size_t more : {0, 1, 16, 63, 64, 65, 511}) {
            lengths.push_back(512 * steps + more);
        }
    }
    for (std::size_t n : {65535, 65536, 69000}) {
        lengths.push_back(n);
    }
    std::uint64_t start = 0xFEDCBA9876543210ULL;
    const auto next = [&start] {
        start = start * 6364136223846793005ULL + 1442695040888963407ULL;
        return start;
    };
    const std::vector<RecodingSummer> ways = AvailableRecodingSummers();
    EXPECT_STREQ(ways.back().name, "apart");
    for (const RecodingSummer& way : ways) {
        SCOPED_TRACE(way.name);
        for (const CodeTable& codes : codeTables) {
            for (std::size_t n : lengths) {
                for (std::size_t at : {0, 1, 15, 63}) {
                    const std::string_view in = std::string_view(noise).substr(at, n);
                    const std::string expected = RecodedByteByByte(codes, in);
                    std::uint64_t read = next();
                    std::uint64_t written = next();
                    const std::uint64_t readSum =
                        table.add(read, reinterpret_cast<const unsigned char*>(in.data()), n);
                    const std::uint64_t writtenSum = table.add(
                        written, reinterpret_cast<const unsigned char*>(expected.data()), n);
                    std::string out(n + 2, '#');
                    way.run(codes, in.data(), out.data() + 1, n, read, written);
                    ASSERT_EQ(out.substr(1, n), expected) << n << " bytes at " << at;
                    ASSERT_EQ(out.front(), '#');
                    ASSERT_EQ(out.back(), '#') << "wrote past the end, " << n << " bytes";
                    ASSERT_EQ(read, readSum) << "as read, " << n << " bytes at " << at;
                    ASSERT_EQ(written, writtenSum) << "as written, " << n << " bytes at " << at;

                    std::string inPlace(in);
                    read = next();
                    written = next();
                    const std::uint64_t readInPlace =
                        table.add(read, reinterpret_cast<const unsigned char*>(inPlace.data()), n);
                    const std::uint64_t writtenInPlace = table.add(
                        written, reinterpret_cast<const unsigned char*>(expected.data()), n);
                    way.run(codes, inPlace.data(), inPlace.data(), n, read, written);
                    ASSERT_EQ(inPlace, expected) << "in place, " << n << " bytes";
                    ASSERT_EQ(read, readInPlace) << "in place, as read, " << n << " bytes";
                    ASSERT_EQ(written, writtenInPlace) << "in place, as written, " << n << " bytes";
                }
            }
        }
    }
}

// A text recoded a piece at a time, as a copy's blocks come, whatever their size against the
// one pass's steps, and a length that is a multiple of none of them: the sums are those of the
// whole source and of the whole recoded text, and so are the bytes.
TEST(ChecksumTest, RecodedInPiecesOfAnySizeSumsAsTheWhole) {
    const std::string text = test::NoiseText(1024 * 1024 + 13, 23);
    const std::string expected = RecodedByteByByte(DosToWin, text);
    for (std::size_t piece : {1, 63, 511, 512, 1023, 1024, 4097, 65536, 262144, 2 * 1024 * 1024}) {
        SCOPED_TRACE(piece);
        Checksum read;
        Checksum written;
        std::string out(text.size(), '\0');
        for (std::size_t at = 0; at < text.size(); at += piece) {
            const std::size_t n = std::min(piece, text.size() - at);
            RecodeSummed(DosToWin, text.data() + at, out.data() + at, n, read, written);
        }
        EXPECT_EQ(out, expected);
        EXPECT_EQ(read.Value(), ChecksumOf(text));
        EXPECT_EQ(written.Value(), ChecksumOf(expected));
        EXPECT_EQ(read.Length(), text.size());
        EXPECT_EQ(written.Length(), text.size());
    }
}

}  // namespace
}  // namespace zorvane
