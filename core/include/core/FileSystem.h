#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

// The file layer: the few operating-system calls the core needs, one implementation per OS
// (FileSystemPosix.cpp, FileSystemWin32.cpp). Failures raise IoError with the codes of IoError.cpp.
namespace zorvane {

class FileHandle {
public:
#ifdef _WIN32
    using Native = void*;
#else
    using Native = int;
#endif

    FileHandle() = default;
    explicit FileHandle(Native native) noexcept : native_(native) {}  // takes ownership
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();  // releases without reporting: Close() is the checked way out

    // An existing file (never a folder), read access; others may read it but not write it.
    static FileHandle OpenForInput(const std::filesystem::path& path);
    // A new file that must not exist yet, write access; others may read it but not write it. It
    // takes the permissions of `model` with owner-write added where the OS has such bits.
    static FileHandle CreateForOutput(const std::filesystem::path& path, const FileHandle& model);

    // Up to n bytes; 0 only at the physical end.
    std::size_t Read(char* buffer, std::size_t n);
    // All n bytes, or IoError.
    void Write(const char* data, std::size_t n);
    // Makes what was written durable on disk.
    void Sync();
    void Close();

    bool IsOpen() const noexcept;

private:
    void Release() noexcept;

#ifdef _WIN32
    Native native_ = nullptr;
#else
    Native native_ = -1;
#endif
};

// A regular file stands at path; any trouble answers false.
bool FileExists(const std::filesystem::path& path) noexcept;
// Opens for read and write (so a read-only file is refused with code 5), 64-bit.
std::int64_t FileSize(const std::filesystem::path& path);
// Never replaces an existing file; reports only by its result.
bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;
void RemoveFile(const std::filesystem::path& path);
// Both names lead to the same existing file (hard link, case-insensitive volume, ...).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;
// The file a symbolic link leads to, followed to the end; other paths come back unchanged.
std::filesystem::path ResolveLinks(const std::filesystem::path& path);

// Test seam: the n-th call (counting from 1) of an operation fails with the given OS error.
// Only for faults that cannot be made for real without privileges; the program never sets it.
enum class FileOp { Open, Create, Read, Write, Sync, Close, Rename, Remove };
struct InjectedFault {
    FileOp op;
    int nth;
    int osError;  // errno on POSIX, a GetLastError() value on Windows
};
void InjectFault(const InjectedFault& fault) noexcept;
void ClearFault() noexcept;

namespace detail {
// Called by the file layers before each operation: the injected OS error, or 0.
int TakeFault(FileOp op) noexcept;
}  // namespace detail

}  // namespace zorvane
