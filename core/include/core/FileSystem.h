#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

// The file layer: the few operating-system calls the core needs, behind one narrow interface with
// one implementation per OS (FileSystemPosix.cpp, FileSystemWin32.cpp). Tests hand the core a
// wrapper of their own that fails, shortens or dies in chosen calls. Failures raise IoError with
// the codes of IoError.cpp.
namespace zorvane {

class IoError;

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
    ~FileHandle();  // releases without reporting: FileSystem::Close is the checked way out

    Native native() const noexcept {
        return native_;
    }
    // Gives the native handle up without closing it.
    Native Take() noexcept;

private:
    void Release() noexcept;

#ifdef _WIN32
    Native native_ = nullptr;
#else
    Native native_ = -1;
#endif
};

// What tells one version of a file from another: which file it is, its size and its last change,
// and how many names lead to it.
struct FileState {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds (POSIX) or 100 ns ticks (Windows)
    std::uint64_t links = 1;
    friend bool operator==(const FileState&, const FileState&) = default;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // An existing file (never a folder), read access; others may read it but not write it.
    virtual FileHandle OpenForInput(const std::filesystem::path& path) = 0;
    // A new file that must not exist yet, write access; others may read it but not write it. It
    // takes the permissions and group of `model` with owner-write added where the OS has them.
    virtual FileHandle CreateForOutput(const std::filesystem::path& path,
                                       const FileHandle& model) = 0;
    // Up to n bytes, at least 1 unless at the physical end.
    virtual std::size_t Read(FileHandle& file, char* buffer, std::size_t n) = 0;
    // All n bytes, or IoError.
    virtual void Write(FileHandle& file, const char* data, std::size_t n) = 0;
    // Makes what was written durable on disk.
    virtual void Sync(FileHandle& file) = 0;
    // Releases the handle whatever happens; reports what the system reported.
    virtual void Close(FileHandle& file) = 0;
    // Never replaces an existing file; reports its own cause.
    virtual void Rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual void Remove(const std::filesystem::path& path) = 0;
    // Makes the renames in the folder durable, where the file system can.
    virtual void SyncFolder(const std::filesystem::path& folder) = 0;
    virtual FileState StateOf(const FileHandle& file) = 0;
    // Keeps other writers away from an input for as long as it is open, where the system has a
    // way: refuses (code 32) a file another program holds open for writing. Where no such guard
    // can be had it does nothing, and the caller's own change check is what is left.
    virtual void GuardAgainstWriters(FileHandle& input) = 0;
};

// The IoError the file layer raises for an error of the operating system (errno on POSIX, a
// GetLastError() value on Windows); path names the file concerned, where there is one.
IoError SystemError(int osError, const std::filesystem::path& path = {});

#ifndef _WIN32
// The system's rename that refuses to replace: 0, or -1 with errno set.
using NoReplaceRename = int (*)(const char* from, const char* to);
int SystemNoReplaceRename(const char* from, const char* to);
// Renames without replacing. Where the file system cannot refuse to replace (EINVAL, ENOSYS,
// EPERM, ENOTSUP: FAT and exFAT through FUSE, network shares), a plain rename onto a name just
// seen free.
void RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                            NoReplaceRename noReplace = SystemNoReplaceRename);
#endif

// The operating system's own file layer.
FileSystem& SystemFileSystem() noexcept;
// The file layer the core's calls go through when they are not given one: the system's own
// unless a test put another in its place (nullptr puts the system's back). Returns the one before.
FileSystem& CurrentFileSystem() noexcept;
FileSystem* ReplaceFileSystem(FileSystem* replacement) noexcept;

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
// The state of the file at path, or false when nothing stands there.
bool StateAt(const std::filesystem::path& path, FileState& state) noexcept;

}  // namespace zorvane
