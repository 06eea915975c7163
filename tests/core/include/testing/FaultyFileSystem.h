#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/FileSystem.h"

namespace zorvane {

// The calls of the file layer, as the fake counts them.
enum class FileOp {
    Open,
    Create,
    Read,
    Write,
    Sync,
    Close,
    Rename,
    Remove,
    SyncFolder,
    State,
    Guard,
    Replace,
    Swap,
    Size,
    LetIn,
    Lock,
    OpenLocked,
    StateAt,    // never fails: counted, and a racer may act there
    Links,      // the same
    Ownership,  // the same
    HoldLock,
    Mark,    // fails as the volume's refusal to keep the attribute does: false
    MarkOf,  // an error reading the attribute
};
const char* FileOpName(FileOp op);

// The n-th call (counting from 1) of an operation fails with the given OS error: errno on POSIX,
// a GetLastError() value on Windows.
struct InjectedFault {
    FileOp op;
    int nth;
    int osError;
    // Where set, only the removals of this file count: a test of one file's removal then holds
    // however many of its own names the conversion removes first.
    std::filesystem::path removed = {};
};

// The same faults in each system's own numbers, and the codes they come out as.
#ifdef _WIN32
inline constexpr int kOsDenied = 5, kOsDiskFull = 112, kOsDeviceError = 23;  // Win32 error numbers
inline constexpr int kDeviceErrorCode = 23;
#else
inline constexpr int kOsDenied = EACCES, kOsDiskFull = ENOSPC, kOsDeviceError = EIO;
inline constexpr int kDeviceErrorCode = 10000 + EIO;
#endif

// Wraps a file layer (the system's, unless told otherwise) and, as planned, makes a call fail,
// kills the process before or after a call, shortens reads, or withholds the guard against
// writers, as a network file system does.
class FaultyFileSystem final : public FileSystem {
public:
    // The exit status of a process the fake killed.
    static constexpr int kDied = 86;
    // How much of a read of n bytes is asked of the layer below, 1..n.
    using ReadSize = std::function<std::size_t(std::size_t n)>;

    explicit FaultyFileSystem(FileSystem& inner = SystemFileSystem()) : inner_(inner) {}

    void Fail(const InjectedFault& fault);
    // _exit(kDied) at the n-th call of op, before it is made or right after it returned.
    void Die(FileOp op, int nth, bool afterTheCall);
    // _exit(kDied) right before the n-th call of whatever kind, beside a planned failure.
    void DieAtCall(int nthCall) { deathAtCall_ = nthCall; }
    void ShortenReads(ReadSize size, std::string description);
    void WithholdGuard(bool withhold) { withholdGuard_ = withhold; }
    // Takes the swap away, as a volume without one does.
    void WithholdSwap(bool withhold) { withholdSwap_ = withhold; }
    // Lets another program act right before the n-th call of the layer, of whatever kind.
    void ActBefore(int nthCall, std::function<void()> racer);
    // Lets another program act inside the n-th call of op: once the system has done what the
    // call asked, before the call returns to its caller (what it saw is then already stale).
    void ActInside(FileOp op, int nth, std::function<void()> racer);
    int TotalCalls() const { return total_; }
    // Forgets the planned failure and death and starts counting again; reads stay as they are.
    void Clear();
    int Calls(FileOp op) const { return calls_[static_cast<std::size_t>(op)]; }
    const std::string& ReadPattern() const { return readDescription_; }

    FileHandle OpenForInput(const std::filesystem::path& path) override;
    FileHandle CreateForOutput(const std::filesystem::path& path, const FileHandle& model,
                               Removal removal) override;
    std::size_t Read(FileHandle& file, char* buffer, std::size_t n) override;
    void Write(FileHandle& file, const char* data, std::size_t n) override;
    void Sync(FileHandle& file) override;
    void Close(FileHandle& file) override;
    void Rename(const std::filesystem::path& from, const std::filesystem::path& to,
                const std::filesystem::path& spill = {}) override;
    void Replace(const std::filesystem::path& from, const std::filesystem::path& to) override;
    bool SwapIn(const std::filesystem::path& name, const std::filesystem::path& replacement,
                const std::filesystem::path& aside) override;
    void Remove(const std::filesystem::path& path) override;
    void SyncFolder(const std::filesystem::path& folder) override;
    FileState StateOf(const FileHandle& file) override;
    std::optional<FileState> StateAt(const std::filesystem::path& path, Links links) override;
    std::int64_t SizeOf(const std::filesystem::path& path) override;
    std::filesystem::path ResolveLinks(const std::filesystem::path& path) override;
    bool GuardAgainstWriters(FileHandle& input) override;
    void LetWritersIn(FileHandle& input) override;
    void Lock(FileHandle& file) override;
    FileHandle OpenLocked(const std::filesystem::path& path) override;
    std::optional<Ownership> OwnershipOf(const std::filesystem::path& path) override;
    FileHandle HoldLock(const std::filesystem::path& path) override;
    bool Mark(const std::filesystem::path& path, std::uint64_t sum) override;
    std::optional<std::uint64_t> MarkOf(const std::filesystem::path& path) override;

private:
    // Counts the call; the OS error it must fail with, or 0. Dies here when planned so.
    int Before(FileOp op, const std::filesystem::path* removed = nullptr);
    void After(FileOp op);

    FileSystem& inner_;
    std::vector<int> calls_ = std::vector<int>(static_cast<std::size_t>(FileOp::MarkOf) + 1);
    int total_ = 0;
    int racerAt_ = 0;
    std::function<void()> racer_;
    FileOp insideOp_{};
    int insideNth_ = 0;
    std::function<void()> insideRacer_;
    bool withholdSwap_ = false;
    bool failing_ = false;
    InjectedFault fault_{};
    int faultHits_ = 0;
    bool dying_ = false;
    FileOp deathOp_{};
    int deathNth_ = 0;
    int deathAtCall_ = 0;
    bool deathAfter_ = false;
    ReadSize readSize_;
    std::string readDescription_ = "whole";
    bool withholdGuard_ = false;
};

// Hands every call to another layer (the system's, unless told otherwise): the base of fakes
// that change one or two calls.
class ForwardingFileSystem : public FileSystem {
public:
    explicit ForwardingFileSystem(FileSystem& inner = SystemFileSystem()) : inner_(inner) {}

    FileHandle OpenForInput(const std::filesystem::path& p) override {
        return inner_.OpenForInput(p);
    }
    FileHandle CreateForOutput(const std::filesystem::path& p, const FileHandle& m,
                               Removal r) override {
        return inner_.CreateForOutput(p, m, r);
    }
    std::size_t Read(FileHandle& f, char* b, std::size_t n) override {
        return inner_.Read(f, b, n);
    }
    void Write(FileHandle& f, const char* d, std::size_t n) override { inner_.Write(f, d, n); }
    void Sync(FileHandle& f) override { inner_.Sync(f); }
    void Close(FileHandle& f) override { inner_.Close(f); }
    void Rename(const std::filesystem::path& a, const std::filesystem::path& b,
                const std::filesystem::path& spill = {}) override {
        inner_.Rename(a, b, spill);
    }
    void Replace(const std::filesystem::path& a, const std::filesystem::path& b) override {
        inner_.Replace(a, b);
    }
    bool SwapIn(const std::filesystem::path& name, const std::filesystem::path& replacement,
                const std::filesystem::path& aside) override {
        return inner_.SwapIn(name, replacement, aside);
    }
    void Remove(const std::filesystem::path& p) override { inner_.Remove(p); }
    void SyncFolder(const std::filesystem::path& p) override { inner_.SyncFolder(p); }
    FileState StateOf(const FileHandle& f) override { return inner_.StateOf(f); }
    std::optional<FileState> StateAt(const std::filesystem::path& p, Links links) override {
        return inner_.StateAt(p, links);
    }
    std::int64_t SizeOf(const std::filesystem::path& p) override { return inner_.SizeOf(p); }
    std::filesystem::path ResolveLinks(const std::filesystem::path& p) override {
        return inner_.ResolveLinks(p);
    }
    bool GuardAgainstWriters(FileHandle& f) override { return inner_.GuardAgainstWriters(f); }
    void LetWritersIn(FileHandle& f) override { inner_.LetWritersIn(f); }
    void Lock(FileHandle& f) override { inner_.Lock(f); }
    FileHandle OpenLocked(const std::filesystem::path& p) override { return inner_.OpenLocked(p); }
    std::optional<Ownership> OwnershipOf(const std::filesystem::path& p) override {
        return inner_.OwnershipOf(p);
    }
    FileHandle HoldLock(const std::filesystem::path& p) override { return inner_.HoldLock(p); }
    bool Mark(const std::filesystem::path& p, std::uint64_t sum) override {
        return inner_.Mark(p, sum);
    }
    std::optional<std::uint64_t> MarkOf(const std::filesystem::path& p) override {
        return inner_.MarkOf(p);
    }

private:
    FileSystem& inner_;
};

// Reads of the sizes given, over and over.
FaultyFileSystem::ReadSize ReadsOf(std::vector<std::size_t> sizes);
// Reads of any size from 1 to at most `most`, drawn from the seed.
FaultyFileSystem::ReadSize RandomReads(std::uint32_t seed, std::size_t most);

// The fake the suites hand the core, and the windows' tests the windows. When the environment
// names ZORVANE_SHORT_READS ("pattern", or "random" with an optional ":seed"), its reads are short
// from the start; the seed is printed.
FaultyFileSystem& SharedFaultyFileSystem();

// The n-th call of an operation through the shared fake fails.
void InjectFault(const InjectedFault& fault);
void ClearFault();

}  // namespace zorvane
