#pragma once

// The AVX-512 recoding step, for the recoding loop and for the loop that sums as it recodes.

#include <cstdint>

#include "core/CodeTable.h"
#include "core/Processor.h"

#ifdef ZORVANE_X86_64
#include <immintrin.h>

namespace zorvane {

// The table's 128 targets in two registers: one two-register byte permutation looks all of them
// up at once, by the low seven bits of each byte.
struct WideTable {
    __m512i low;
    __m512i high;
};

ZORVANE_AVX512 inline WideTable WideTableOf(const CodeTable& table) {
    alignas(64) std::uint8_t targets[128];
    for (int j = 0; j < 128; ++j) {
        targets[j] = static_cast<std::uint8_t>(table[j] + 0x80);
    }
    return {_mm512_load_si512(targets), _mm512_load_si512(targets + 64)};
}

// 64 bytes through the table; bytes below 0x80 keep their own value.
ZORVANE_AVX512 inline __m512i RecodeWide(const WideTable& table, __m512i v) {
    const __m512i r = _mm512_permutex2var_epi8(table.low, v, table.high);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), v, r);
}

}  // namespace zorvane

#endif
