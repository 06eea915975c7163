#include "core/Detection.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/CodeTable.h"
#include "core/Processor.h"
#include "core/TextFile.h"

#ifdef ZORVANE_X86_64
#include <immintrin.h>
#endif

namespace zorvane {

namespace {

// Per upper-half byte: does it come back from DOS->Win->DOS, and from Win->DOS->Win. A line
// survives a round trip exactly when each of its bytes does, so the whole line is never needed.
struct RoundTrips {
    std::array<bool, 256> dos{};
    std::array<bool, 256> win{};
    RoundTrips() {
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<std::uint8_t>(b);
            dos[b] = RecodeByte(WinToDos, RecodeByte(DosToWin, byte)) == byte;
            win[b] = RecodeByte(DosToWin, RecodeByte(WinToDos, byte)) == byte;
        }
    }
};

constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

bool UpperOrEnd(char byte) {
    const auto c = static_cast<std::uint8_t>(byte);
    return c >= 0x80 || c == kEndOfText;
}

std::size_t FindUpperOrEndFrom(std::string_view s, std::size_t i) {
    for (; i < s.size(); ++i) {
        if (UpperOrEnd(s[i])) {
            return i;
        }
    }
    return s.size();
}

// A block at a time where one test tells that no byte of it is either: the top bit of every byte
// ORed with the bytes equal to the mark (all ones there). With the GNU vector types the compiler
// makes of that the target's own vector code (SSE2 on x86-64, NEON on ARM), no instructions
// named; elsewhere words of 8 bytes.
std::size_t FindUpperOrEndPortable(std::string_view s) {
    const char* p = s.data();
    const std::size_t n = s.size();
    std::size_t i = 0;
#if defined(__GNUC__)
    using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
    constexpr Bytes16 kMarks = {kEndOfText, kEndOfText, kEndOfText, kEndOfText,
                                kEndOfText, kEndOfText, kEndOfText, kEndOfText,
                                kEndOfText, kEndOfText, kEndOfText, kEndOfText,
                                kEndOfText, kEndOfText, kEndOfText, kEndOfText};
    for (; i + 64 <= n; i += 64) {
        // Four loads of their own: an array of them the compiler would copy through the stack.
        Bytes16 a;
        Bytes16 b;
        Bytes16 c;
        Bytes16 d;
        std::memcpy(&a, p + i, 16);
        std::memcpy(&b, p + i + 16, 16);
        std::memcpy(&c, p + i + 32, 16);
        std::memcpy(&d, p + i + 48, 16);
        const Bytes16 marks = reinterpret_cast<Bytes16>((a == kMarks) | (b == kMarks) |
                                                        (c == kMarks) | (d == kMarks));
        const Bytes16 any = a | b | c | d | marks;
        std::uint64_t half[2];
        std::memcpy(half, &any, sizeof half);
        if (((half[0] | half[1]) & kHigh) != 0) {
            break;
        }
    }
#else
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        const std::uint64_t x = w ^ (kOnes * kEndOfText);
        if (((w | ((x - kOnes) & ~x)) & kHigh) != 0) {
            break;
        }
    }
#endif
    return FindUpperOrEndFrom(s, i);
}

#ifdef ZORVANE_X86_64
// 64 bytes a step, two registers ORed and tested by their bytes' top bits at once (the mark's
// bytes made all ones first): the test itself needs no folding of the vectors into words, so
// the scan keeps up with the read before it. The byte found is the lowest bit of the mask.
ZORVANE_AVX2 std::size_t FindUpperOrEndAvx2(std::string_view s) {
    const char* p = s.data();
    const std::size_t n = s.size();
    const __m256i marks = _mm256_set1_epi8(static_cast<char>(kEndOfText));
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        const __m256i a = _mm256_or_si256(v, _mm256_cmpeq_epi8(v, marks));
        const __m256i b = _mm256_or_si256(w, _mm256_cmpeq_epi8(w, marks));
        if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) != 0) {
            const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(a));
            const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(b));
            return i + static_cast<std::size_t>(low != 0 ? std::countr_zero(low)
                                                         : 32 + std::countr_zero(high));
        }
    }
    return FindUpperOrEndFrom(s, i);
}
#endif

// Reads of 256 KiB stay in the processor's second-level cache, where the scan finds them: with the
// AVX2 scan 1 MiB reads took 1.13-1.19 times a read of the file in 64 KiB blocks, 256 KiB ones
// 1.04-1.09.
constexpr std::size_t kScanBuffer = 256 * 1024;

std::size_t FindUpperOrEnd(std::string_view s) {
    static const auto find = AvailableUpperScans().front().find;
    return find(s);
}

}  // namespace

std::vector<UpperScan> AvailableUpperScans() {
    std::vector<UpperScan> scans;
#ifdef ZORVANE_X86_64
    if (Processor().avx2) {
        scans.push_back({"AVX2", FindUpperOrEndAvx2});
    }
#endif
    scans.push_back({"portable", FindUpperOrEndPortable});
    return scans;
}

std::string DetectEncoding(const std::filesystem::path& path, FileSystem& files) {
    static const RoundTrips trips;
    // Most files hold their first upper-half byte early; one that holds none is read through.
    TextInput input(path, files, kScanBuffer);
    bool sample = false;
    bool dos = true;
    bool win = true;
    for (std::string_view block = input.Buffered(); !block.empty(); block = input.Buffered()) {
        std::size_t i = 0;
        if (!sample) {
            i = FindUpperOrEnd(block);
            if (i == block.size()) {
                input.Consume(i);
                continue;
            }
            if (static_cast<std::uint8_t>(block[i]) == kEndOfText) {
                break;
            }
            sample = true;
        }
        bool lineEnded = false;
        for (; i < block.size(); ++i) {
            const auto c = static_cast<std::uint8_t>(block[i]);
            if (c == '\n' || c == kEndOfText) {
                lineEnded = true;
                break;
            }
            dos = dos && trips.dos[c];
            win = win && trips.win[c];
        }
        if (lineEnded) {
            break;
        }
        input.Consume(i);
    }
    input.Close();
    if (!sample || dos == win) {
        return "Fail";
    }
    return dos ? "Dos" : "Win";
}

}  // namespace zorvane
