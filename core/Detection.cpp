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

// Index of the first byte that is 0x80 or above or the end-of-text mark; size() when none.
std::size_t FindUpperOrEnd(std::string_view s) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        const std::uint64_t x = w ^ (kOnes * kEndOfText);
        if ((w & kHigh) != 0 || ((x - kOnes) & ~x & kHigh) != 0) {
            break;
        }
    }
    for (; i < s.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(s[i]);
        if (c >= 0x80 || c == kEndOfText) {
            return i;
        }
    }
    return s.size();
}

}  // namespace

std::string DetectEncoding(const std::filesystem::path& path, FileSystem& files) {
    static const RoundTrips trips;
    TextInput input(path, files);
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
