#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <thread>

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

// Sums two pieces of bytes into two checksums on a thread of its own while the caller goes on
// with its system calls: a copy's write takes longer than summing what it writes and what was
// read, so where a second processor is free the sums cost the copy no time. The same function
// summed in the same order: the values are those of Checksum::Add. The bytes must stay as they
// are until Wait returns (both threads only read them); the thread sees no signals, which go to
// the caller's as before.
class SummingThread {
public:
    SummingThread();
    ~SummingThread();
    SummingThread(const SummingThread&) = delete;
    SummingThread& operator=(const SummingThread&) = delete;

    // Waits for the pieces given before, then hands these over.
    void Start(Checksum& first, std::string_view a, Checksum& second, std::string_view b) noexcept;
    // Returns once every piece given is summed.
    void Wait() noexcept;

private:
    enum State : int { kIdle, kGiven, kStop };
    void Run() noexcept;

    std::atomic<int> state_{kIdle};
    Checksum* first_ = nullptr;
    Checksum* second_ = nullptr;
    std::string_view a_;
    std::string_view b_;
    std::thread thread_;
};

}  // namespace zorvane
