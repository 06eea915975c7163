#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/CodeTable.h"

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
    friend void RecodeSummed(const CodeTable& table, const char* from, char* to, std::size_t n,
                             Checksum& read, Checksum& written) noexcept;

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

// Recodes n bytes of `from` into `to` as RecodeBytes does (`to` may be `from`), adding them as
// read to `read` and as written to `written`. In one pass where the processor can: each 64 bytes
// are summed, recoded and summed again while in a register, so that the two sums cost the copy
// no pass over memory of their own, only their multiplications.
void RecodeSummed(const CodeTable& table, const char* from, char* to, std::size_t n, Checksum& read,
                  Checksum& written) noexcept;

// The ways this processor can do that, the one RecodeSummed uses first; the last, the recoding
// loop and then each sum on its own, runs everywhere. Each gives the same bytes and registers.
struct RecodingSummer {
    const char* name;
    void (*run)(const CodeTable& table, const char* from, char* to, std::size_t n,
                std::uint64_t& read, std::uint64_t& written);
};
std::vector<RecodingSummer> AvailableRecodingSummers();

}  // namespace zorvane
