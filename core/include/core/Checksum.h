#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zorvane {

// A fast 64-bit checksum of a stream of bytes (CRC-64 with the ECMA-182 polynomial, as xz checks
// its streams: reflected, all ones before and after), fed in pieces of any size: what tells, after
// the fact, whether a file still holds exactly the bytes written or read. Not a defence against
// anyone who chooses bytes to collide. Its value depends on the bytes alone, not on the processor
// that summed them: the record written by one build is read by others.
class Checksum {
public:
    void Add(const char* data, std::size_t n) noexcept;
    void Add(std::string_view bytes) noexcept { Add(bytes.data(), bytes.size()); }
    std::uint64_t Value() const noexcept { return ~register_; }
    std::uint64_t Length() const noexcept { return length_; }

private:
    std::uint64_t register_ = ~std::uint64_t{0};
    std::uint64_t length_ = 0;
};

// The checksum of one piece of bytes.
std::uint64_t ChecksumOf(std::string_view bytes) noexcept;

// The ways this processor can sum, the fastest first; the last, a table a byte at a time (eight
// at once), runs everywhere. Each gives the same register for the same bytes.
struct Summer {
    const char* name;
    std::uint64_t (*add)(std::uint64_t crc, const unsigned char* p, std::size_t n);
};
std::vector<Summer> AvailableSummers();

}  // namespace zorvane
