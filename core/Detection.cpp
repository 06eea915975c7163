#include "core/Detection.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/CodeTable.h"
#include "core/TextFile.h"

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

// Index of the first byte that is 0x80 or above or the end-of-text mark; size() when none.
// A block at a time where one test tells that no byte of it is either: the top bit of every byte
// ORed with the bytes equal to the mark (all ones there). With the GNU vector types the compiler
// makes of that the target's own vector code (SSE2 on x86-64, NEON on ARM), no instructions
// named, so that the scan runs at the speed of the read before it; elsewhere words of 8 bytes.
std::size_t FindUpperOrEnd(std::string_view s) {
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
    for (; i < n; ++i) {
        const auto c = static_cast<std::uint8_t>(p[i]);
        if (c >= 0x80 || c == kEndOfText) {
            return i;
        }
    }
    return n;
}

constexpr std::size_t kScanBuffer = 1024 * 1024;

}  // namespace

std::string DetectEncoding(const std::filesystem::path& path, FileSystem& files) {
    static const RoundTrips trips;
    // Most files hold their first upper-half byte early; one that holds none is read through,
    // in large reads.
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
