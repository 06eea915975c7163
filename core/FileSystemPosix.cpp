#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/FileAttributesPosix.h"
#include "core/FileSystem.h"
#include "core/HeldWrite.h"
#include "core/IoError.h"

namespace zorvane {

namespace {

// The one place where errno becomes a code of IoError.cpp: Windows' number where one clearly
// corresponds, else 10000 + errno.
int CodeFromErrno(int error, const std::filesystem::path& path) {
    switch (error) {
        case ENOENT: {
            struct stat st {};
            const auto parent = path.parent_path();
            const bool folderThere =
                parent.empty() || (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
            return folderThere ? kFileNotFound : 3;
        }
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return kAccessDenied;
        case EBUSY:
        case ETXTBSY:
            return kSharingViolation;
        case EEXIST:
            return kFileExists;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return 112;
        default:
            return 10000 + error;
    }
}

[[noreturn]] void Fail(int error, const std::filesystem::path& path) {
    throw SystemError(error, path);
}

// Past a file-size limit the kernel would kill the process mid-conversion, with the text under
// its backup name; a plain failing write lets the conversion roll back instead.
void IgnoreFileSizeSignal() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGXFSZ, SIG_IGN); });
}

}  // namespace

IoError SystemError(int osError, const std::filesystem::path& path) {
    return IoError(CodeFromErrno(osError, path));
}

void ReleaseNative(FileHandle::Native native) noexcept {
    ::close(native);
}

namespace {

std::int64_t Nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Opens path and reads what the file is; the handle is released on failure.
FileHandle OpenWithState(const std::filesystem::path& path, int flags, struct stat& st) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        Fail(errno, path);
    }
    FileHandle file(fd);
    if (::fstat(fd, &st) != 0) {
        Fail(errno, path);
    }
    return file;
}

FileState StateFrom(const struct stat& st) {
    return {.volume = static_cast<std::uint64_t>(st.st_dev),
            .file = static_cast<std::uint64_t>(st.st_ino),
            .size = static_cast<std::int64_t>(st.st_size),
            .modified = Nanoseconds(st.st_mtim),
            .changed = Nanoseconds(st.st_ctim),
            .regular = S_ISREG(st.st_mode),
            .links = static_cast<std::uint64_t>(st.st_nlink)};
}

// What a volume does of its own kind, whoever uses it. FAT and exFAT (also through FUSE, and
// FUSE volumes at large, which this cannot tell apart) and network shares give every file the
// owner and group of their mount: whoever makes a file there, it has what its neighbours have.
// FAT and exFAT keep no change time, and their renames move the write time (through FUSE the
// change time is only the write time again).
struct VolumeKind {
    bool ownsFiles = false;
    bool keepsChangeTime = true;
};

VolumeKind KindOf(const struct statfs& volume) {
    switch (static_cast<unsigned long>(volume.f_type)) {
        case MSDOS_SUPER_MAGIC:
        case EXFAT_SUPER_MAGIC:
        case FUSE_SUPER_MAGIC:
            return {true, false};
        case CIFS_SUPER_MAGIC:
        case SMB2_SUPER_MAGIC:
            return {true, true};
        default:
            return {};
    }
}

bool VolumeOwns(const std::filesystem::path& folder) {
    struct statfs volume {};
    return ::statfs(folder.c_str(), &volume) == 0 && KindOf(volume).ownsFiles;
}

bool InGroup(gid_t group) {
    if (::getegid() == group) {
        return true;
    }
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(n > 0 ? n : 0));
    const int got = ::getgroups(n, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<std::size_t>(i)] == group) {
            return true;
        }
    }
    return false;
}

// The marks chattr sets, as statx reports them: no open is needed, so neither an unreadable
// folder nor a lease stands in the way.
bool Fixed(const struct statx& st, std::uint64_t mark) {
    return (st.stx_attributes_mask & mark) != 0 && (st.stx_attributes & mark) != 0;
}

std::int64_t Nanoseconds(const struct statx_timestamp& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The state with the file's birth, where the file system keeps one (ext4, xfs, btrfs, tmpfs): a
// file deleted and made anew may get the old one's number, never its birth. `at` empty: fd itself.
bool StateWithBirth(int fd, const char* at, int flags, FileState& state) {
    struct statx sx {};
    if (::statx(fd, at, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        return false;
    }
    state = {.volume = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
             .file = static_cast<std::uint64_t>(sx.stx_ino),
             .size = static_cast<std::int64_t>(sx.stx_size),
             .modified = Nanoseconds(sx.stx_mtime),
             .changed = Nanoseconds(sx.stx_ctime),
             .regular = S_ISREG(sx.stx_mode),
             .links = static_cast<std::uint64_t>(sx.stx_nlink)};
    state.born = (sx.stx_mask & STATX_BTIME) ? Nanoseconds(sx.stx_btime) : 0;
    return true;
}

// The volume refuses the call as such, not for this file: the caller has another way.
bool Unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EPERM ||
           error == EXDEV;
}

// The extended attribute that marks a backup kept by a conversion without a lease.
constexpr const char* kMarkName = "user.zorvane.backup";

class PosixFileSystem final : public FileSystem {
public:
    FileHandle OpenForInput(const std::filesystem::path& path) override {
        // Non-blocking, so that a named pipe cannot hold the open until someone writes to it.
        struct stat st {};
        FileHandle file = OpenWithState(path, O_RDONLY | O_NONBLOCK, st);
        const int fd = file.native();
        if (!S_ISREG(st.st_mode)) {
            throw IoError(
                kAccessDenied);  // POSIX opens folders, pipes and devices; Windows refuses them
        }
        if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            Fail(errno, path);
        }
        return file;
    }

    FileHandle CreateForOutput(const std::filesystem::path& path, const FileHandle& model,
                               Removal) override {
        IgnoreFileSizeSignal();
        // Private until it carries what the old file carried, so that nobody opens it wider.
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0) {
            Fail(errno, path);
        }
        FileHandle file(fd);
        try {
            CarryAttributes(model.native(), fd);
        } catch (...) {
            file = FileHandle();
            ::unlink(path.c_str());
            throw;
        }
        return file;
    }

    std::size_t Read(FileHandle& file, char* buffer, std::size_t n) override {
        for (;;) {
            const ssize_t got = ::read(file.native(), buffer, n);
            if (got >= 0) {
                return static_cast<std::size_t>(got);
            }
            if (errno != EINTR) {
                Fail(errno, {});
            }
        }
    }

    void Write(FileHandle& file, const char* data, std::size_t n) override {
        while (n > 0) {
            const ssize_t put = ::write(file.native(), data, n);
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                Fail(errno, {});
            }
            data += put;
            n -= static_cast<std::size_t>(put);
        }
    }

    void Sync(FileHandle& file) override {
        RestoreSpecialBits(file.native());
        if (::fsync(file.native()) != 0) {
            Fail(errno, {});
        }
    }

    void Close(FileHandle& file) override {
        // The descriptor is released whatever close reports (on Linux even on EINTR).
        if (::close(file.Take()) != 0 && errno != EINTR) {
            Fail(errno, {});
        }
    }

    void Rename(const std::filesystem::path& from, const std::filesystem::path& to,
                const std::filesystem::path& spill) override {
        RenameWithoutReplacing(from, to, spill, SystemNoReplaceRename, std::rename, SystemClaim,
                               this);
    }

    void Replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (::rename(from.c_str(), to.c_str()) == 0) {
            return;
        }
        // A volume whose rename never replaces (some FUSE ones): the file at `to` goes first.
        if (errno != EEXIST || ::unlink(to.c_str()) != 0 ||
            ::rename(from.c_str(), to.c_str()) != 0) {
            Fail(errno, to);
        }
    }

    bool SwapIn(const std::filesystem::path& name, const std::filesystem::path& replacement,
                const std::filesystem::path& aside) override {
        return SwapByLinkAndExchange(name, replacement, aside);
    }

    void Remove(const std::filesystem::path& path) override {
        if (::unlink(path.c_str()) != 0) {
            Fail(errno, path);
        }
    }

    void SyncFolder(const std::filesystem::path& folder) override {
        const int fd =
            ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            Fail(errno, folder);
        }
        FileHandle handle(fd);
        // Some file systems cannot sync a folder at all; their renames are as durable as it gets.
        if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS) {
            Fail(errno, folder);
        }
    }

    FileState StateOf(const FileHandle& file) override {
        FileState state;
        if (!StateWithBirth(file.native(), "", AT_EMPTY_PATH, state)) {
            struct stat st {};
            if (::fstat(file.native(), &st) != 0) {
                Fail(errno, {});
            }
            state = StateFrom(st);
        }
        return WithChangeTimeKept(
            state, [&](struct statfs& volume) { return ::fstatfs(file.native(), &volume) == 0; });
    }

    std::optional<FileState> StateAt(const std::filesystem::path& path, Links links) override {
        FileState state;
        if (!StateWithBirth(AT_FDCWD, path.c_str(),
                            links == Links::Follow ? 0 : AT_SYMLINK_NOFOLLOW, state)) {
            if (errno == ENOENT || errno == ENOTDIR) {
                return std::nullopt;
            }
            struct stat st {};
            const int got =
                links == Links::Follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
            if (got != 0) {
                return std::nullopt;
            }
            state = StateFrom(st);
        }
        // The folder's volume is the file's (a mount point is a folder, never a file here).
        const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        return WithChangeTimeKept(
            state, [&](struct statfs& volume) { return ::statfs(folder.c_str(), &volume) == 0; });
    }

    std::int64_t SizeOf(const std::filesystem::path& path) override {
        // An open for writing, even one closed at once, breaks the read lease of a conversion
        // running in another copy of the program; a path handle opens nothing.
        struct stat st {};
        FileHandle file = OpenWithState(path, O_PATH, st);
        if (S_ISDIR(st.st_mode)) {
            Fail(EISDIR, path);
        }
        // Refused exactly where an open for writing would be: no permission, a read-only volume,
        // an immutable file, a program running from it.
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
            Fail(errno, path);
        }
        return static_cast<std::int64_t>(st.st_size);
    }

    std::optional<Ownership> OwnershipOf(const std::filesystem::path& path) override {
        const std::filesystem::path file = ResolveLinks(path);
        const std::filesystem::path folder =
            file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
        constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID;
        struct statx of {};
        struct statx in {};
        if (::statx(AT_FDCWD, file.c_str(), 0, kWanted, &of) != 0 || !S_ISREG(of.stx_mode) ||
            ::statx(AT_FDCWD, folder.c_str(), 0, kWanted, &in) != 0) {
            return std::nullopt;
        }
        Ownership o;
        o.owner = of.stx_uid;
        o.group = of.stx_gid;
        o.fileFixed = Fixed(of, STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND);
        o.folderOwner = in.stx_uid;
        o.folderGroup = in.stx_gid;
        o.folderSticky = (in.stx_mode & S_ISVTX) != 0;
        o.folderGivesGroup = (in.stx_mode & S_ISGID) != 0;
        o.folderAppendOnly = Fixed(in, STATX_ATTR_APPEND);
        o.folderFixed = Fixed(in, STATX_ATTR_IMMUTABLE);
        o.volumeOwns = VolumeOwns(folder);
        o.user = ::geteuid();
        o.privileged = o.user == 0;
        o.inGroup = InGroup(of.stx_gid);
        return o;
    }

    std::filesystem::path ResolveLinks(const std::filesystem::path& path) override {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        std::error_code error;
        auto target = std::filesystem::canonical(path, error);
        return error ? path : target;
    }

    bool GuardAgainstWriters(FileHandle& input) override {
        if (::fcntl(input.native(), F_SETLEASE, F_RDLCK) == 0) {
            return true;
        }
        // Refused while someone holds the file open for writing; other refusals (not the
        // owner, a file system without leases) leave the change check to do the work.
        if (errno == EAGAIN || errno == EBUSY) {
            throw IoError(kSharingViolation);
        }
        return false;
    }

    void LetWritersIn(FileHandle& input) override {
        // Refused where none was taken (not the owner, no leases here); one that stays goes with
        // the input's close a moment later.
        (void)::fcntl(input.native(), F_SETLEASE, F_UNLCK);
    }

    // An advisory lock of the whole file, which the kernel drops with the last handle, so a
    // killed conversion never leaves one behind.
    void Lock(FileHandle& file) override {
        if (::flock(file.native(), LOCK_EX | LOCK_NB) == 0) {
            return;
        }
        if (errno == EWOULDBLOCK) {
            throw IoError(kSharingViolation);
        }
        // A volume without locks (some network shares) leaves the file's other guards.
        if (errno != ENOLCK && errno != EINVAL && errno != ENOTSUP) {
            Fail(errno, {});
        }
    }

    FileHandle OpenLocked(const std::filesystem::path& path) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            Fail(errno, path);
        }
        FileHandle file(fd);
        Lock(file);
        return file;
    }

    FileHandle HoldLock(const std::filesystem::path& path) override { return OpenLocked(path); }

    bool Mark(const std::filesystem::path& path, std::uint64_t sum) override {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(sum));
        return ::lsetxattr(path.c_str(), kMarkName, hex, 16, 0) == 0;
    }

    std::optional<std::uint64_t> MarkOf(const std::filesystem::path& path) override {
        char hex[17] = {};
        const ssize_t got = ::lgetxattr(path.c_str(), kMarkName, hex, 16);
        // No mark, or a volume that keeps none; a mark that cannot be read is no licence to
        // replace the file.
        if (got < 0 && errno != ENODATA && errno != ENOTSUP && errno != ERANGE) {
            Fail(errno, path);
        }
        if (got != 16) {
            return std::nullopt;
        }
        char* end = nullptr;
        const unsigned long long sum = std::strtoull(hex, &end, 16);
        return end == hex + 16 ? std::optional<std::uint64_t>(sum) : std::nullopt;
    }

    bool RenamesMoveWriteTime(const std::filesystem::path& folder) override {
        struct statfs volume {};
        return ::statfs(folder.c_str(), &volume) == 0 && !KindOf(volume).keepsChangeTime;
    }

private:
    // Asked each time: a device's number may come back for another volume once one goes.
    template <typename AskVolume>
    static FileState WithChangeTimeKept(FileState state, AskVolume ask) {
        struct statfs volume {};
        if (ask(volume) && !KindOf(volume).keepsChangeTime) {
            state.changed = 0;
        }
        return state;
    }
};

}  // namespace

int SystemNoReplaceRename(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int SystemExchange(const char* a, const char* b) {
    return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
}

// A second name for the file first, then the exchange: at every instant the name holds one whole
// file, and what leaves it is never without a name. It is left under both `aside` and
// `replacement`. Without hard links or an exchange (FAT, exFAT, many network shares) the caller
// renames in two steps instead, and finds `aside` free for them.
bool SwapByLinkAndExchange(const std::filesystem::path& name,
                           const std::filesystem::path& replacement,
                           const std::filesystem::path& aside, Exchange exchange) {
    if (::link(name.c_str(), aside.c_str()) != 0) {
        if (Unsupported(errno) || errno == EMLINK) {
            return false;
        }
        Fail(errno, aside);
    }
    if (exchange(replacement.c_str(), name.c_str()) != 0) {
        const int error = errno;
        ::unlink(aside.c_str());
        if (Unsupported(error)) {
            return false;
        }
        Fail(error, name);
    }
    return true;
}

int SystemClaim(const char* name) {
    return ::open(name, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
}

namespace {

// The placeholder, once its name is gone, reopened for reading with its writing handle closed,
// after waiting (a couple of seconds at most) until nobody holds it open for writing: a writer
// that opened the claimed name before the rename may write into it after, and only a read lease,
// granted only then, tells that no more can come. Where the volume gives no lease (not the
// owner's file, a volume without them) that instant stays open. FUSE FAT refuses reads through
// the handle that made the file; a fresh open of it reads.
FileHandle WithoutWriters(FileHandle placeholder) {
    const std::string self = "/proc/self/fd/" + std::to_string(placeholder.native());
    FileHandle reader(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
    if (!reader.open()) {
        return placeholder;
    }
    placeholder = FileHandle();
    for (int tries = 0; tries < 2000; ++tries) {
        if (::fcntl(reader.native(), F_SETLEASE, F_RDLCK) == 0) {
            ::fcntl(reader.native(), F_SETLEASE, F_UNLCK);
            break;
        }
        if (errno != EAGAIN) {
            break;
        }
        ::usleep(1000);
    }
    return reader;
}

}  // namespace

void RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                            const std::filesystem::path& spill, NoReplaceRename noReplace,
                            PlainRename plain, Claim claim, FileSystem* files) {
    if (noReplace(from.c_str(), to.c_str()) == 0) {
        return;
    }
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EPERM && error != ENOTSUP) {
        Fail(error, to);
    }
    // The free name is claimed first, which even these volumes do in one step: a file another
    // program makes there since is refused, and its bytes go into the placeholder, which is held
    // open across the rename that replaces it.
    FileHandle placeholder(claim(to.c_str()));
    if (!placeholder.open()) {
        Fail(errno, to);
    }
    // Still the placeholder, and empty: else the name is another program's file now (written
    // into, or saved over it), and stays so. A save in the instant after this look is replaced
    // by the rename unseen: these volumes have no step that could refuse it.
    const auto stillEmpty = [&] {
        struct stat held {};
        struct stat named {};
        return ::fstat(placeholder.native(), &held) == 0 && held.st_size == 0 &&
               ::lstat(to.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
               named.st_ino == held.st_ino;
    };
    if (!stillEmpty()) {
        Fail(EEXIST, to);
    }
    if (plain(from.c_str(), to.c_str()) != 0) {
        const int failed = errno;
        if (stillEmpty()) {
            ::unlink(to.c_str());
        }
        Fail(failed, to);
    }
    placeholder = WithoutWriters(std::move(placeholder));
    struct stat st {};
    // Written into in the instant before the rename: those bytes are in no file but this one.
    if (::fstat(placeholder.native(), &st) != 0 || st.st_size != 0) {
        std::filesystem::path where = spill;
        if (where.empty()) {
            where = to;
            where += ".kept";
        }
        // The file stays open in `held` for as long as anyone may copy it again.
        const std::string reopen = "/proc/self/fd/" + std::to_string(placeholder.native());
        HeldWrite held{std::make_shared<FileHandle>(std::move(placeholder)), reopen, to, where};
        KeptCopy kept;
        try {
            kept = KeepHeld(files ? *files : SystemFileSystem(), held, false);
        } catch (const IoError& e) {
            throw UnkeptWrite(e, std::move(held));
        }
        throw IoError(kSourceChanged,
                      IoErrorMessage(kSourceChanged) + WrittenMeanwhile(held, kept));
    }
}

FileSystem& SystemFileSystem() noexcept {
    static PosixFileSystem system;
    return system;
}

}  // namespace zorvane
