#include "core/Checksum.h"

#include <bit>
#include <cstring>

namespace zorvane {

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

std::uint64_t Rotate(std::uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}

// Little-endian on every system, so that a record written on one reads the same on another.
std::uint64_t Load64(const unsigned char* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap64(v);
    }
    return v;
}

std::uint32_t Load32(const unsigned char* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap32(v);
    }
    return v;
}

std::uint64_t Round(std::uint64_t lane, std::uint64_t input) {
    lane += input * kPrime2;
    return Rotate(lane, 31) * kPrime1;
}

std::uint64_t Merge(std::uint64_t hash, std::uint64_t lane) {
    hash ^= Round(0, lane);
    return hash * kPrime1 + kPrime4;
}

void Stripe(std::uint64_t* lanes, const unsigned char* p) {
    for (int i = 0; i < 4; ++i) {
        lanes[i] = Round(lanes[i], Load64(p + 8 * i));
    }
}

}  // namespace

Checksum::Checksum() noexcept : lanes_{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1}, stripe_{} {}

void Checksum::Add(const char* data, std::size_t n) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    length_ += n;
    if (held_ > 0) {
        const std::size_t take = n < 32 - held_ ? n : 32 - held_;
        std::memcpy(stripe_ + held_, p, take);
        held_ += take;
        p += take;
        n -= take;
        if (held_ < 32) {
            return;
        }
        Stripe(lanes_, stripe_);
        held_ = 0;
    }
    // Whole stripes straight from the caller's bytes, the four lanes in registers: the copy
    // above is for the edges only.
    std::uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
    for (; n >= 32; p += 32, n -= 32) {
        a = Round(a, Load64(p));
        b = Round(b, Load64(p + 8));
        c = Round(c, Load64(p + 16));
        d = Round(d, Load64(p + 24));
    }
    lanes_[0] = a;
    lanes_[1] = b;
    lanes_[2] = c;
    lanes_[3] = d;
    std::memcpy(stripe_, p, n);
    held_ = n;
}

std::uint64_t Checksum::Value() const noexcept {
    std::uint64_t hash = 0;
    if (length_ >= 32) {
        hash = Rotate(lanes_[0], 1) + Rotate(lanes_[1], 7) + Rotate(lanes_[2], 12) +
               Rotate(lanes_[3], 18);
        for (const std::uint64_t lane : lanes_) {
            hash = Merge(hash, lane);
        }
    } else {
        hash = kPrime5;
    }
    hash += length_;
    const unsigned char* p = stripe_;
    std::size_t n = held_;
    for (; n >= 8; p += 8, n -= 8) {
        hash ^= Round(0, Load64(p));
        hash = Rotate(hash, 27) * kPrime1 + kPrime4;
    }
    if (n >= 4) {
        hash ^= static_cast<std::uint64_t>(Load32(p)) * kPrime1;
        hash = Rotate(hash, 23) * kPrime2 + kPrime3;
        p += 4;
        n -= 4;
    }
    for (; n > 0; ++p, --n) {
        hash ^= *p * kPrime5;
        hash = Rotate(hash, 11) * kPrime1;
    }
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return hash;
}

std::uint64_t ChecksumOf(std::string_view bytes) noexcept {
    Checksum sum;
    sum.Add(bytes);
    return sum.Value();
}

}  // namespace zorvane
