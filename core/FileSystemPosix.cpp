#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/FileSystem.h"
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
            return folderThere ? 2 : 3;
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
            return 5;
        case EBUSY:
        case ETXTBSY:
            return 32;
        case EEXIST:
            return 80;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return 112;
        default:
            return 10000 + error;
    }
}

[[noreturn]] void Fail(int error, const std::filesystem::path& path) {
    throw IoError(CodeFromErrno(error, path));
}

// An injected fault stands in for the call's own failure: -1 with errno set.
bool Faulted(FileOp op) {
    if (const int error = detail::TakeFault(op)) {
        errno = error;
        return true;
    }
    return false;
}

// Past a file-size limit the kernel would kill the process mid-conversion, with the text under
// its backup name; a plain failing write lets the conversion roll back instead.
void IgnoreFileSizeSignal() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGXFSZ, SIG_IGN); });
}

}  // namespace

FileHandle::FileHandle(FileHandle&& other) noexcept : native_(other.native_) {
    other.native_ = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Release();
        native_ = other.native_;
        other.native_ = -1;
    }
    return *this;
}

FileHandle::~FileHandle() {
    Release();
}

void FileHandle::Release() noexcept {
    if (native_ >= 0) {
        ::close(native_);
        native_ = -1;
    }
}

bool FileHandle::IsOpen() const noexcept {
    return native_ >= 0;
}

FileHandle FileHandle::OpenForInput(const std::filesystem::path& path) {
    // Non-blocking, so that a named pipe cannot hold the open until someone writes to it.
    const int fd =
        Faulted(FileOp::Open) ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        Fail(errno, path);
    }
    FileHandle file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        Fail(errno, path);
    }
    if (!S_ISREG(st.st_mode)) {
        throw IoError(5);  // POSIX opens folders, pipes and devices; Windows refuses them as files
    }
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        Fail(errno, path);
    }
    return file;
}

FileHandle FileHandle::CreateForOutput(const std::filesystem::path& path, const FileHandle& model) {
    IgnoreFileSizeSignal();
    struct stat st {};
    if (::fstat(model.native_, &st) != 0) {
        Fail(errno, path);
    }
    const mode_t mode = (st.st_mode & 0777) | S_IWUSR;
    const int fd = Faulted(FileOp::Create)
                       ? -1
                       : ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        Fail(errno, path);
    }
    FileHandle file(fd);
    // The umask would widen nothing but could narrow the bits; the copy keeps the source's.
    if (::fchmod(fd, mode) != 0) {
        const int error = errno;
        file.Release();
        ::unlink(path.c_str());
        Fail(error, path);
    }
    return file;
}

std::size_t FileHandle::Read(char* buffer, std::size_t n) {
    for (;;) {
        const ssize_t got = Faulted(FileOp::Read) ? -1 : ::read(native_, buffer, n);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            Fail(errno, {});
        }
    }
}

void FileHandle::Write(const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t put = Faulted(FileOp::Write) ? -1 : ::write(native_, data, n);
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

void FileHandle::Sync() {
    if (Faulted(FileOp::Sync) || ::fsync(native_) != 0) {
        Fail(errno, {});
    }
}

void FileHandle::Close() {
    const int fd = native_;
    native_ = -1;
    // The descriptor is released whatever close reports (on Linux even on EINTR), and an
    // injected failure must not keep it open either.
    const int injected = detail::TakeFault(FileOp::Close);
    const int error = ::close(fd) == 0 ? 0 : errno;
    if (injected) {
        Fail(injected, {});
    }
    if (error != 0 && error != EINTR) {
        Fail(error, {});
    }
}

bool FileExists(const std::filesystem::path& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::int64_t FileSize(const std::filesystem::path& path) {
    const int fd = Faulted(FileOp::Open) ? -1 : ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        Fail(errno, path);
    }
    FileHandle file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        Fail(errno, path);
    }
    file.Close();
    return static_cast<std::int64_t>(st.st_size);
}

bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    if (Faulted(FileOp::Rename)) {
        return false;
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // No RENAME_NOREPLACE on this file system: a hard link fails, as wanted, when `to` exists.
    if (::link(from.c_str(), to.c_str()) == 0) {
        return ::unlink(from.c_str()) == 0;
    }
    return false;
}

void RemoveFile(const std::filesystem::path& path) {
    if (Faulted(FileOp::Remove) || ::unlink(path.c_str()) != 0) {
        Fail(errno, path);
    }
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::filesystem::path ResolveLinks(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    std::error_code error;
    auto target = std::filesystem::canonical(path, error);
    return error ? path : target;
}

}  // namespace zorvane
