#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

// The file layer: every operating-system call the core makes, behind one narrow interface with one
// implementation per OS (FileSystemPosix.cpp, FileSystemWin32.cpp). The core is handed a layer by
// its caller, the system's own at the outermost call; tests hand it a wrapper of their own that
// fails, shortens, dies or lets another program act at chosen calls. Failures raise IoError with
// the codes of IoError.cpp.
namespace zorvane {

class IoError;

class FileHandle {
public:
#ifdef _WIN32
    using Native = void*;
    static constexpr Native kNone = nullptr;
#else
    using Native = int;
    static constexpr Native kNone = -1;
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
    bool open() const noexcept {
        return native_ != kNone;
    }
    // Gives the native handle up without closing it.
    Native Take() noexcept;

private:
    Native native_ = kNone;
};

// Closes a native handle without reporting; one per OS.
void ReleaseNative(FileHandle::Native native) noexcept;

// What tells one version of a file from another: which file it is, its size, its last write and
// its last change of any kind (which a write with the write time set back still moves), and how
// many names lead to it.
struct FileState {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds (POSIX) or 100 ns ticks (Windows)
    std::int64_t changed = 0;   // the same units; 0 where the system keeps none
    bool regular = true;        // a file, not a folder, pipe, device or link
    bool readOnly = false;      // Windows' mark, which keeps the file from being replaced
    std::uint64_t links = 1;
    // When the file was made (its birth time, or its generation), in the units above; 0 where the
    // system keeps none. A file deleted and made anew may get the old one's number, not its birth.
    std::int64_t born = 0;
    // The number survives a rename. Not so on volumes that may give a renamed file a new one (FAT
    // and exFAT on Windows): there the volume and the birth are what tell one file from another.
    bool stableId = true;
    // The upper half of a 128-bit file number (ReFS gives one, `FILE_ID_INFO`); 0 where the
    // volume's numbers fit in 64 bits. Last, so that the layers' states listed in order stay so.
    std::uint64_t fileHigh = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
    bool SameFileAs(const FileState& other) const noexcept {
        const bool numbered = stableId && other.stableId;
        return volume == other.volume &&
               (!numbered || (file == other.file && fileHigh == other.fileHigh)) &&
               born == other.born;
    }
};

// Who owns a file and the folder it stands in, the marks that keep either as it is, and who the
// user is: what tells whether a new file can take the file's place with the same owner, group and
// rights. Ids are the system's user and group numbers.
struct Ownership {
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    bool fileFixed = false;  // immutable or append-only: it can be neither renamed nor removed
    std::uint32_t folderOwner = 0;
    std::uint32_t folderGroup = 0;
    bool folderSticky = false;      // only owners may rename or remove what is in it
    bool folderGivesGroup = false;  // set-group: a new file takes the folder's group
    bool folderAppendOnly = false;  // names are added to it, never removed or renamed
    bool folderFixed = false;       // immutable: nothing in it changes
    // The volume gives each file its owner and group itself (FAT, FUSE): a new file has what the
    // old one had, whoever makes it.
    bool volumeOwns = false;
    std::uint32_t user = 0;   // the one converting
    bool privileged = false;  // may give a file any owner and pass the folder's checks (root)
    bool inGroup = false;     // the user belongs to the file's group
};

// Whether StateAt looks through a symbolic link or at the link itself.
enum class Links { Follow, DoNotFollow };

// When a new file is removed: once closed, or while still open (the conversion's record, which
// no other conversion may read in between).
enum class Removal { AfterClose, WhileOpen };

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // An existing file (never a folder), read access; others may read it but not write it.
    virtual FileHandle OpenForInput(const std::filesystem::path& path) = 0;
    // A new file that must not exist yet, write access; others may read it but not write it. It
    // takes the permissions and group of `model` with owner-write added where the OS has them.
    // Where the system must be told when the file is made, it is made ready for its removal.
    virtual FileHandle CreateForOutput(const std::filesystem::path& path, const FileHandle& model,
                                       Removal removal = Removal::AfterClose) = 0;
    // Up to n bytes, at least 1 unless at the physical end.
    virtual std::size_t Read(FileHandle& file, char* buffer, std::size_t n) = 0;
    // All n bytes, or IoError.
    virtual void Write(FileHandle& file, const char* data, std::size_t n) = 0;
    // Makes what was written durable on disk.
    virtual void Sync(FileHandle& file) = 0;
    // Releases the handle whatever happens; reports what the system reported.
    virtual void Close(FileHandle& file) = 0;
    // Never replaces an existing file; reports its own cause. Where the volume cannot refuse to
    // replace, what another program writes under `to` in the instant of the rename is kept under
    // `spill` (or a numbered name after it; `to` with ".kept" when none is given) and reported.
    virtual void Rename(const std::filesystem::path& from, const std::filesystem::path& to,
                        const std::filesystem::path& spill = {}) = 0;
    // Moves a file onto a name, replacing the file there in one step.
    virtual void Replace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Puts `replacement` under `name` and the file that stood there under `aside` (a free name)
    // without the name being free for an instant. What left the name may also stay under
    // `replacement` (a second name, where the swap is an exchange): the caller looks at what is
    // where and clears it. False, with nothing changed, where the system or the volume has no
    // such swap. Checks nothing: which file is which is the caller's to tell.
    virtual bool SwapIn(const std::filesystem::path& name, const std::filesystem::path& replacement,
                        const std::filesystem::path& aside) = 0;
    virtual void Remove(const std::filesystem::path& path) = 0;
    // Makes the renames in the folder durable, where the file system can.
    virtual void SyncFolder(const std::filesystem::path& folder) = 0;
    virtual FileState StateOf(const FileHandle& file) = 0;
    // The state of what stands at path; nothing when nothing does. Never fails.
    virtual std::optional<FileState> StateAt(const std::filesystem::path& path, Links links) = 0;
    // 64-bit. A file the user may not write is refused with code 5, as an open for writing would
    // be, but nothing opens it for writing: that would disturb a conversion running meanwhile.
    virtual std::int64_t SizeOf(const std::filesystem::path& path) = 0;
    // The file a symbolic link leads to, followed to the end; other paths come back unchanged.
    virtual std::filesystem::path ResolveLinks(const std::filesystem::path& path) = 0;
    // Keeps other writers away from an input until LetWritersIn, where the system has a way:
    // refuses (code 32) a file another program holds open for writing. Where no such guard can be
    // had it does nothing and answers false: a program may then hold the file open for writing
    // unseen, and the caller's own change checks are what is left.
    virtual bool GuardAgainstWriters(FileHandle& input) = 0;
    virtual void LetWritersIn(FileHandle& input) = 0;
    // Marks the file as being converted by this process for as long as the handle is open; one
    // another conversion holds is refused with code 32. Where the system's share modes do this
    // already, it does nothing.
    virtual void Lock(FileHandle& file) = 0;
    // Opens an existing file (a link is not followed) and locks it as Lock does, so that what a
    // killed conversion left can be cleared away, and what a live one holds is left alone.
    virtual FileHandle OpenLocked(const std::filesystem::path& path) = 0;
    // Who owns the file at path (through links) and its folder; nothing where nothing is there or
    // the system keeps no owners of this kind (on Windows the swap keeps the access list itself).
    virtual std::optional<Ownership> OwnershipOf(const std::filesystem::path& path);
    // Locks the file at path as Lock does, for as long as the handle returned is open, without
    // writing access. Where the share modes do the locking it locks nothing and returns no handle.
    virtual FileHandle HoldLock(const std::filesystem::path& path) = 0;
    // Marks the file (a link is not followed) with a checksum of what a conversion left in it, as
    // an extended attribute where the volume keeps them; false where it keeps none.
    virtual bool Mark(const std::filesystem::path& path, std::uint64_t sum);
    // The checksum the file was marked with; nothing where there is none.
    virtual std::optional<std::uint64_t> MarkOf(const std::filesystem::path& path);
    // The volume of the folder gives a file a new write time when it renames it, and this layer
    // does not put it back: there the write time cannot tell whether a file was written.
    virtual bool RenamesMoveWriteTime(const std::filesystem::path& folder);
};

// The IoError the file layer raises for an error of the operating system (errno on POSIX, a
// GetLastError() value on Windows); path names the file concerned, where there is one.
IoError SystemError(int osError, const std::filesystem::path& path = {});

#ifndef _WIN32
// The system's renames, one that refuses to replace and the plain one: 0, or -1 with errno set.
using NoReplaceRename = int (*)(const char* from, const char* to);
using PlainRename = int (*)(const char* from, const char* to);
int SystemNoReplaceRename(const char* from, const char* to);
// Makes a new empty file under a free name, open for reading and writing: its descriptor, or -1
// with errno set.
using Claim = int (*)(const char* name);
int SystemClaim(const char* name);
// Renames without replacing. Where the file system cannot refuse to replace (EINVAL, ENOSYS,
// EPERM, ENOTSUP: FAT and exFAT through FUSE, network shares), the free name is claimed with a
// new empty file, which a plain rename then replaces: a file made there meanwhile is refused with
// code 80, and bytes written into the empty file meanwhile are kept as Rename says (code 20002),
// copied out through `files`; where they cannot be, UnkeptWrite holds them. Null: the system's.
void RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                            const std::filesystem::path& spill = {},
                            NoReplaceRename noReplace = SystemNoReplaceRename,
                            PlainRename plain = std::rename, Claim claim = SystemClaim,
                            FileSystem* files = nullptr);
// The system's exchange of two names: 0, or -1 with errno set.
using Exchange = int (*)(const char* a, const char* b);
int SystemExchange(const char* a, const char* b);
// The POSIX layer's SwapIn, with the exchange to use.
bool SwapByLinkAndExchange(const std::filesystem::path& name,
                           const std::filesystem::path& replacement,
                           const std::filesystem::path& aside, Exchange exchange = SystemExchange);
#endif

// The n-th (from 1) of a series of names for kept bytes: `first`, then `first` with 2, 3, ...
std::filesystem::path NumberedName(const std::filesystem::path& first, int n);

// The operating system's own file layer.
FileSystem& SystemFileSystem() noexcept;

// The small questions the core and the windows ask, answered through the layer they are given.
// A regular file stands at path (through links); any trouble answers false.
bool FileExists(FileSystem& files, const std::filesystem::path& path) noexcept;
std::int64_t FileSize(FileSystem& files, const std::filesystem::path& path);
// Both names lead to the same existing file (hard link, case-insensitive volume, ...).
bool SameFile(FileSystem& files, const std::filesystem::path& a,
              const std::filesystem::path& b) noexcept;
// Never replaces an existing file; reports only by its result.
bool RenameFile(FileSystem& files, const std::filesystem::path& from,
                const std::filesystem::path& to) noexcept;
void RemoveFile(FileSystem& files, const std::filesystem::path& path);

}  // namespace zorvane
