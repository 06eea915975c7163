#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorvane {

// A fast 64-bit checksum of a stream of bytes (the xxHash64 function, seed 0), fed in pieces of
// any size: what tells, after the fact, whether a file still holds exactly the bytes written or
// read. Not a defence against anyone who chooses bytes to collide.
class Checksum {
public:
    Checksum() noexcept;
    void Add(const char* data, std::size_t n) noexcept;
    void Add(std::string_view bytes) noexcept { Add(bytes.data(), bytes.size()); }
    std::uint64_t Value() const noexcept;
    std::uint64_t Length() const noexcept { return length_; }

private:
    std::uint64_t lanes_[4];
    unsigned char stripe_[32];
    std::size_t held_ = 0;
    std::uint64_t length_ = 0;
};

// The checksum of one piece of bytes.
std::uint64_t ChecksumOf(std::string_view bytes) noexcept;

}  // namespace zorvane
