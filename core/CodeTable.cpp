#include "core/CodeTable.h"

#include "core/Processor.h"

#ifdef ZORVANE_X86_64
#include <immintrin.h>
#endif

namespace zorvane {

// Letters follow the usual correspondence; the rest of the upper half passes unchanged except
// that the single horizontal line and the em dash, and the no-break space and the copyright sign,
// trade places. A row of the arrays is a row of sixteen source bytes.
// clang-format off
const CodeTable DosToWin = {
    // 0x80
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    // 0x90
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    // 0xA0
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    // 0xB0
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    // 0xC0
    0x40, 0x41, 0x42, 0x43, 0x17, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    // 0xD0
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    // 0xE0
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    // 0xF0
    0x28, 0x38, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x29,
};

const CodeTable WinToDos = {
    // 0x80
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    // 0x90
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x44, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    // 0xA0
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x70, 0x7F, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    // 0xB0
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x71, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    // 0xC0
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    // 0xD0
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    // 0xE0
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    // 0xF0
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
};
// clang-format on

namespace {

void RecodeScalar(const CodeTable& table, const char* from, char* to, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        to[i] = static_cast<char>(RecodeByte(table, static_cast<std::uint8_t>(from[i])));
    }
}

#ifdef ZORVANE_X86_64
// 32 bytes at a time. x = b - 0x80 indexes the table; its row k (entries 16k..16k+15) is reached
// by looking x - 16j up in rows j = 0..k, which the shuffle does by the low nibble while x - 16j
// is not negative (it gives 0 once it is). The rows are stored as differences of neighbours, so
// the lookups that hit add up, by exclusive or, to the entry of row k itself. Bytes below 0x80
// keep their own value.
ZORVANE_AVX2 void RecodeAvx2(const CodeTable& table, const char* from, char* to, std::size_t n) {
    __m256i rows[8];
    for (int k = 0; k < 8; ++k) {
        alignas(16) std::uint8_t delta[16];
        for (int j = 0; j < 16; ++j) {
            const int previous = k == 0 ? 0 : table[16 * (k - 1) + j] + 0x80;
            delta[j] = static_cast<std::uint8_t>((table[16 * k + j] + 0x80) ^ previous);
        }
        rows[k] =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(delta)));
    }
    const __m256i upper = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i sixteen = _mm256_set1_epi8(16);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        __m256i x = _mm256_xor_si256(v, upper);
        __m256i r = _mm256_shuffle_epi8(rows[0], x);
        for (int k = 1; k < 8; ++k) {
            x = _mm256_sub_epi8(x, sixteen);
            r = _mm256_xor_si256(r, _mm256_shuffle_epi8(rows[k], x));
        }
        // Where v's top bit is clear (below 0x80) x wrapped about: keep v there.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), _mm256_blendv_epi8(v, r, v));
    }
    RecodeScalar(table, from + i, to + i, n - i);
}

// 64 bytes at a time: one two-register byte permutation looks all 128 entries up at once, by
// the low seven bits of each byte; bytes below 0x80 keep their own value.
ZORVANE_AVX512 void RecodeAvx512(const CodeTable& table, const char* from, char* to,
                                 std::size_t n) {
    alignas(64) std::uint8_t targets[128];
    for (int j = 0; j < 128; ++j) {
        targets[j] = static_cast<std::uint8_t>(table[j] + 0x80);
    }
    const __m512i low = _mm512_load_si512(targets);
    const __m512i high = _mm512_load_si512(targets + 64);
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i v = _mm512_loadu_si512(from + i);
        const __m512i r = _mm512_permutex2var_epi8(low, v, high);
        _mm512_storeu_si512(to + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), v, r));
    }
    RecodeAvx2(table, from + i, to + i, n - i);
}

#endif

}  // namespace

std::vector<Recoder> AvailableRecoders() {
    std::vector<Recoder> recoders;
#ifdef ZORVANE_X86_64
    const ProcessorFeatures& f = Processor();
    if (f.avx512) {
        recoders.push_back({"AVX-512 VBMI", RecodeAvx512});
    }
    if (f.avx2) {
        recoders.push_back({"AVX2", RecodeAvx2});
    }
#endif
    recoders.push_back({"bytes", RecodeScalar});
    return recoders;
}

void RecodeBytes(const CodeTable& table, const char* from, char* to, std::size_t n) {
    static const auto recode = AvailableRecoders().front().recode;
    recode(table, from, to, n);
}

void RecodeString(const CodeTable& table, std::string& s) {
    RecodeBytes(table, s.data(), s.data(), s.size());
}

}  // namespace zorvane
