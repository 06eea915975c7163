#include "core/Checksum.h"

#include <array>
#include <bit>
#include <cstring>

#include "WideRecode.h"
#include "core/Processor.h"

#ifdef ZORVANE_X86_64
#include <immintrin.h>
#endif

namespace zorvane {

namespace {

// ECMA-182, reflected: bit i stands for x^(63-i), so that a shift right multiplies by x.
constexpr std::uint64_t kPolynomial = 0xC96C5795D7870F42ULL;

using Tables = std::array<std::array<std::uint64_t, 256>, 8>;

// tables[0] steps a byte through the register; tables[k] steps it on by k more zero bytes, so
// that eight bytes take eight look-ups at once.
constexpr Tables MakeTables() {
    Tables t{};
    for (std::uint64_t i = 0; i < 256; ++i) {
        std::uint64_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        }
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k) {
        for (int i = 0; i < 256; ++i) {
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        }
    }
    return t;
}

constexpr Tables kTables = MakeTables();

// Little-endian on every system: the first byte is the register's low one.
std::uint64_t Load64(const unsigned char* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap64(v);
    }
    return v;
}

std::uint64_t AddPortably(std::uint64_t crc, const unsigned char* p, std::size_t n) {
    const Tables& t = kTables;
    for (; n >= 8; p += 8, n -= 8) {
        crc ^= Load64(p);
        crc = t[7][crc & 0xFF] ^ t[6][(crc >> 8) & 0xFF] ^ t[5][(crc >> 16) & 0xFF] ^
              t[4][(crc >> 24) & 0xFF] ^ t[3][(crc >> 32) & 0xFF] ^ t[2][(crc >> 40) & 0xFF] ^
              t[1][(crc >> 48) & 0xFF] ^ t[0][crc >> 56];
    }
    for (; n > 0; ++p, --n) {
        crc = kTables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

// The recoding loop and each sum with the fastest way there is; the source first, as `to` may
// be `from`.
void RecodeThenSum(const CodeTable& table, const char* from, char* to, std::size_t n,
                   std::uint64_t& read, std::uint64_t& written) {
    static const auto add = AvailableSummers().front().add;
    read = add(read, reinterpret_cast<const unsigned char*>(from), n);
    RecodeBytes(table, from, to, n);
    written = add(written, reinterpret_cast<const unsigned char*>(to), n);
}

#ifdef ZORVANE_X86_64

// x^n modulo the polynomial, reflected as the register is.
constexpr std::uint64_t PowerOfX(int n) {
    std::uint64_t v = std::uint64_t{1} << 63;
    for (int i = 0; i < n; ++i) {
        v = (v & 1) ? (v >> 1) ^ kPolynomial : v >> 1;
    }
    return v;
}

// Folding a 16-byte piece `bits` further on: its first eight bytes stand at x^(64+bits), its last
// eight at x^bits, each multiplied by a 64-bit remainder of that power. The product of two
// reflected 64-bit values comes out multiplied by x once more, hence one power less.
struct Fold {
    std::uint64_t first;
    std::uint64_t last;
};
constexpr Fold FoldBy(int bits) {
    return {PowerOfX(bits + 63), PowerOfX(bits - 1)};
}
constexpr Fold kFold128 = FoldBy(128);
constexpr Fold kFold1024 = FoldBy(1024);
constexpr Fold kFold4096 = FoldBy(4096);

ZORVANE_PCLMUL __m128i FoldOn(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

ZORVANE_PCLMUL __m128i Constant(Fold f) {
    return _mm_set_epi64x(static_cast<long long>(f.last), static_cast<long long>(f.first));
}

// Folds the pieces, in order, into one, then the rest of the bytes 16 at a time; the remainder of
// what is left, as bytes, is the register: the register of a piece depends only on its remainder.
ZORVANE_PCLMUL std::uint64_t Finish(const __m128i* pieces, int count, const unsigned char* p,
                                    std::size_t n) {
    const __m128i k = Constant(kFold128);
    __m128i x = pieces[0];
    for (int i = 1; i < count; ++i) {
        x = FoldOn(x, k, pieces[i]);
    }
    for (; n >= 16; p += 16, n -= 16) {
        x = FoldOn(x, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    unsigned char bytes[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), x);
    return AddPortably(AddPortably(0, bytes, 16), p, n);
}

// Eight 16-byte pieces side by side, each folded 128 bytes on at a time, so that the
// multiplications of one wait for none of the others.
ZORVANE_PCLMUL std::uint64_t AddPclmul(std::uint64_t crc, const unsigned char* p, std::size_t n) {
    if (n < 256) {
        return AddPortably(crc, p, n);
    }
    __m128i x[8];
    for (int i = 0; i < 8; ++i) {
        x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    }
    // The register so far joins the first bytes: the remainder of the whole is then theirs.
    x[0] = _mm_xor_si128(x[0], _mm_cvtsi64_si128(static_cast<long long>(crc)));
    p += 128;
    n -= 128;
    const __m128i k = Constant(kFold1024);
    for (; n >= 128; p += 128, n -= 128) {
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            x[i] = FoldOn(x[i], k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)));
        }
    }
    return Finish(x, 8, p, n);
}

// The fold by 4096 bits in each of a 512-bit register's four lanes, set directly: GCC 12 builds
// the broadcast and the shuffles on an undefined register, and warns.
ZORVANE_VPCLMUL __m512i WideConstant() {
    const auto first = static_cast<long long>(kFold4096.first);
    const auto last = static_cast<long long>(kFold4096.last);
    return _mm512_set_epi64(last, first, last, first, last, first, last, first);
}

ZORVANE_VPCLMUL __m512i FoldOnWide(__m512i x, __m512i k, __m512i next) {
    const __m512i a = _mm512_clmulepi64_epi128(x, k, 0x00);
    const __m512i b = _mm512_clmulepi64_epi128(x, k, 0x11);
    return _mm512_ternarylogic_epi64(a, b, next, 0x96);
}

ZORVANE_VPCLMUL __m512i Joined(__m512i first, std::uint64_t crc) {
    return _mm512_xor_si512(first,
                            _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, static_cast<long long>(crc)));
}

ZORVANE_VPCLMUL std::uint64_t FinishWide(const __m512i* x, const unsigned char* p, std::size_t n) {
    // Stored unaligned: a Windows build's stack keeps only 16 bytes of alignment.
    __m128i pieces[32];
    for (int i = 0; i < 8; ++i) {
        _mm512_storeu_si512(pieces + 4 * i, x[i]);
    }
    return Finish(pieces, 32, p, n);
}

// The same with 32 pieces in eight 512-bit registers, 512 bytes on at a time.
ZORVANE_VPCLMUL std::uint64_t AddVpclmul(std::uint64_t crc, const unsigned char* p, std::size_t n) {
    if (n < 1024) {
        return AddPclmul(crc, p, n);
    }
    __m512i x[8];
    for (int i = 0; i < 8; ++i) {
        x[i] = _mm512_loadu_si512(p + 64 * i);
    }
    x[0] = Joined(x[0], crc);
    p += 512;
    n -= 512;
    const __m512i k = WideConstant();
    for (; n >= 512; p += 512, n -= 512) {
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            x[i] = FoldOnWide(x[i], k, _mm512_loadu_si512(p + 64 * i));
        }
    }
    return FinishWide(x, p, n);
}

// Both folds at once: each 64 bytes are loaded once, folded on as read, recoded in the register
// and folded on as written as they are stored. Summed after the recoding, each sum read the
// whole block again, from a cache further off by then.
ZORVANE_AVX512 ZORVANE_VPCLMUL void RecodeSummedWide(const CodeTable& table, const char* from,
                                                     char* to, std::size_t n, std::uint64_t& read,
                                                     std::uint64_t& written) {
    if (n < 1024) {
        RecodeThenSum(table, from, to, n, read, written);
        return;
    }
    const WideTable wide = WideTableOf(table);
    __m512i r[8];
    __m512i w[8];
    for (int i = 0; i < 8; ++i) {
        r[i] = _mm512_loadu_si512(from + 64 * i);
        w[i] = RecodeWide(wide, r[i]);
        _mm512_storeu_si512(to + 64 * i, w[i]);
    }
    r[0] = Joined(r[0], read);
    w[0] = Joined(w[0], written);
    std::size_t at = 512;
    const __m512i k = WideConstant();
    for (; n - at >= 512; at += 512) {
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            const __m512i v = _mm512_loadu_si512(from + at + 64 * i);
            const __m512i o = RecodeWide(wide, v);
            _mm512_storeu_si512(to + at + 64 * i, o);
            r[i] = FoldOnWide(r[i], k, v);
            w[i] = FoldOnWide(w[i], k, o);
        }
    }
    // The rest is summed as read before it is recoded: `to` may be `from`.
    const auto* rest = reinterpret_cast<const unsigned char*>(from + at);
    read = FinishWide(r, rest, n - at);
    RecodeBytes(table, from + at, to + at, n - at);
    written = FinishWide(w, reinterpret_cast<const unsigned char*>(to + at), n - at);
}

#endif

}  // namespace

std::vector<Summer> AvailableSummers() {
    std::vector<Summer> summers;
#ifdef ZORVANE_X86_64
    const ProcessorFeatures& f = Processor();
    if (f.vpclmul) {
        summers.push_back({"VPCLMULQDQ", AddVpclmul});
    }
    if (f.pclmul) {
        summers.push_back({"PCLMULQDQ", AddPclmul});
    }
#endif
    summers.push_back({"table", AddPortably});
    return summers;
}

void Checksum::Add(const char* data, std::size_t n) noexcept {
    static const auto add = AvailableSummers().front().add;
    register_ = add(register_, reinterpret_cast<const unsigned char*>(data), n);
    length_ += n;
}

std::uint64_t ChecksumOf(std::string_view bytes) noexcept {
    Checksum sum;
    sum.Add(bytes);
    return sum.Value();
}

std::vector<RecodingSummer> AvailableRecodingSummers() {
    std::vector<RecodingSummer> ways;
#ifdef ZORVANE_X86_64
    const ProcessorFeatures& f = Processor();
    if (f.avx512 && f.vpclmul) {
        ways.push_back({"AVX-512 VBMI with VPCLMULQDQ", RecodeSummedWide});
    }
#endif
    ways.push_back({"apart", RecodeThenSum});
    return ways;
}

void RecodeSummed(const CodeTable& table, const char* from, char* to, std::size_t n, Checksum& read,
                  Checksum& written) noexcept {
    static const auto run = AvailableRecodingSummers().front().run;
    run(table, from, to, n, read.register_, written.register_);
    read.length_ += n;
    written.length_ += n;
}

}  // namespace zorvane
