#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorvane {

// Entry i holds (target - 0x80) for source byte 0x80 + i, so every upper-half byte maps to an
// upper-half byte. Bytes below 0x80 are never looked up.
using CodeTable = std::array<std::uint8_t, 128>;

extern const CodeTable DosToWin;
extern const CodeTable WinToDos;

inline std::uint8_t RecodeByte(const CodeTable& table, std::uint8_t b) {
    return b < 0x80 ? b : static_cast<std::uint8_t>(table[b - 0x80] + 0x80);
}

void RecodeString(const CodeTable& table, std::string& s);

// Recodes n bytes of `from` into `to` as RecodeByte would one by one; `to` may be `from`.
// Works many bytes per instruction where the processor can.
void RecodeBytes(const CodeTable& table, const char* from, char* to, std::size_t n);

// The recoding loops this processor can run, the one RecodeBytes uses first; the last is the
// plain byte loop that runs everywhere. So that each of them can be checked on one machine.
struct Recoder {
    const char* name;
    void (*recode)(const CodeTable& table, const char* from, char* to, std::size_t n);
};
std::vector<Recoder> AvailableRecoders();

}  // namespace zorvane
