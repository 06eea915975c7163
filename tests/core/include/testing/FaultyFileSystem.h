#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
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
};
const char* FileOpName(FileOp op);

// The n-th call (counting from 1) of an operation fails with the given OS error: errno on POSIX,
// a GetLastError() value on Windows.
struct InjectedFault {
    FileOp op;
    int nth;
    int osError;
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
    void ShortenReads(ReadSize size, std::string description);
    void WithholdGuard(bool withhold) { withholdGuard_ = withhold; }
    // Forgets the planned failure and death and starts counting again; reads stay as they are.
    void Clear();
    int Calls(FileOp op) const { return calls_[static_cast<std::size_t>(op)]; }
    const std::string& ReadPattern() const { return readDescription_; }

    FileHandle OpenForInput(const std::filesystem::path& path) override;
    FileHandle CreateForOutput(const std::filesystem::path& path, const FileHandle& model) override;
    std::size_t Read(FileHandle& file, char* buffer, std::size_t n) override;
    void Write(FileHandle& file, const char* data, std::size_t n) override;
    void Sync(FileHandle& file) override;
    void Close(FileHandle& file) override;
    void Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void Remove(const std::filesystem::path& path) override;
    void SyncFolder(const std::filesystem::path& folder) override;
    FileState StateOf(const FileHandle& file) override;
    void GuardAgainstWriters(FileHandle& input) override;

private:
    // Counts the call; the OS error it must fail with, or 0. Dies here when planned so.
    int Before(FileOp op);
    void After(FileOp op);

    FileSystem& inner_;
    std::vector<int> calls_ = std::vector<int>(static_cast<std::size_t>(FileOp::Guard) + 1);
    bool failing_ = false;
    InjectedFault fault_{};
    bool dying_ = false;
    FileOp deathOp_{};
    int deathNth_ = 0;
    bool deathAfter_ = false;
    ReadSize readSize_;
    std::string readDescription_ = "whole";
    bool withholdGuard_ = false;
};

// Reads of the sizes given, over and over.
FaultyFileSystem::ReadSize ReadsOf(std::vector<std::size_t> sizes);
// Reads of any size from 1 to at most `most`, drawn from the seed.
FaultyFileSystem::ReadSize RandomReads(std::uint32_t seed, std::size_t most);

// The fake every call of the core goes through when it is given no file layer of its own, put in
// place at its first use. When the environment names ZORVANE_SHORT_READS ("pattern", or "random"
// with an optional ":seed"), its reads are short from the start; the seed is printed.
FaultyFileSystem& SharedFaultyFileSystem();

// The n-th call of an operation through the shared fake fails.
void InjectFault(const InjectedFault& fault);
void ClearFault();

}  // namespace zorvane
