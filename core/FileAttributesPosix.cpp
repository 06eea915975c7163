#include "core/FileAttributesPosix.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "core/FileSystem.h"
#include "core/IoError.h"

namespace zorvane {

namespace {

// The access list is stored as this attribute; the kernel keeps it and the mode in step.
constexpr char kAccessList[] = "system.posix_acl_access";

bool Unsupported(int error) {
    return error == ENOTSUP || error == ENOSYS;
}

[[noreturn]] void NotCarried() {
    throw IoError(kAttributesNotCarried);
}

// The security modules label a new file themselves; what they give it stands.
bool LabelOfTheSystem(std::string_view name) {
    return name.starts_with("security.");
}

struct stat StatOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw SystemError(errno);
    }
    return st;
}

// The names the file carries, each ended by a NUL; none where the file system keeps none.
std::vector<char> NamesOf(int fd, const AttributeCalls& calls) {
    for (;;) {
        const ssize_t size = calls.list(fd, nullptr, 0);
        if (size < 0) {
            if (Unsupported(errno)) {
                return {};
            }
            throw SystemError(errno);
        }
        std::vector<char> names(static_cast<std::size_t>(size));
        const ssize_t got = calls.list(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return names;
        }
        if (errno != ERANGE) {  // ERANGE: a name came in between
            throw SystemError(errno);
        }
    }
}

// False when the attribute went away meanwhile.
bool ValueOf(int fd, const char* name, std::vector<char>& value, const AttributeCalls& calls) {
    for (;;) {
        const ssize_t size = calls.get(fd, name, nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            const ssize_t got = calls.get(fd, name, value.data(), value.size());
            if (got >= 0) {
                value.resize(static_cast<std::size_t>(got));
                return true;
            }
        }
        if (errno == ENODATA) {
            return false;
        }
        if (size >= 0 && errno == ERANGE) {
            continue;  // it grew between the two calls
        }
        throw SystemError(errno);
    }
}

// The bits a write by an ordinary user clears, for each new file that has them, until the text is
// in: by file, not descriptor, so that a handle given up without Sync leaves nothing another
// file could pick up.
class SpecialBits {
public:
    void Keep(const struct stat& file, mode_t mode) {
        const std::lock_guard lock(mutex_);
        if (mode & (S_ISUID | S_ISGID)) {
            pending_[{file.st_dev, file.st_ino}] = mode;
        } else {
            pending_.erase({file.st_dev, file.st_ino});
        }
    }
    bool Take(const struct stat& file, mode_t& mode) {
        const std::lock_guard lock(mutex_);
        const auto found = pending_.find({file.st_dev, file.st_ino});
        if (found == pending_.end()) {
            return false;
        }
        mode = found->second;
        pending_.erase(found);
        return true;
    }

private:
    std::mutex mutex_;
    std::map<std::pair<dev_t, ino_t>, mode_t> pending_;
};

SpecialBits& Pending() {
    static SpecialBits pending;
    return pending;
}

void SetMode(int fd, mode_t mode) {
    // FAT and exFAT through FUSE have no bits to set: the file is as the volume makes it.
    if (::fchmod(fd, mode) != 0 && !Unsupported(errno) && errno != EPERM) {
        throw SystemError(errno);
    }
}

}  // namespace

const AttributeCalls& SystemAttributeCalls() noexcept {
    static const AttributeCalls calls{::flistxattr, ::fgetxattr, ::fsetxattr, ::fremovexattr};
    return calls;
}

void CarryAttributes(int from, int to, const AttributeCalls& calls) {
    const struct stat old = StatOf(from);
    // The group first: changing it later would clear the set-group bit and capabilities. Where
    // the user does not belong to it, the folder's group is all that can be had (checked below).
    (void)::fchown(to, static_cast<uid_t>(-1), old.st_gid);

    bool accessList = false;
    std::vector<char> value;
    const std::vector<char> names = NamesOf(from, calls);
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        const std::string_view named(name);
        if (named.empty()) {
            continue;
        }
        accessList = accessList || named == kAccessList;
        if (LabelOfTheSystem(named)) {
            try {
                if (ValueOf(from, name, value, calls)) {
                    (void)calls.set(to, name, value.data(), value.size(), 0);
                }
            } catch (const IoError&) {
                // Not ours to read: the system labels the new file as it sees fit.
            }
            continue;
        }
        if (ValueOf(from, name, value, calls) &&
            calls.set(to, name, value.data(), value.size(), 0) != 0) {
            NotCarried();
        }
    }
    // A folder's default access list reaches every new file; only the old file's own may stand.
    // (Asked first: a file system without lists may refuse even to remove none.)
    if (!accessList && calls.get(to, kAccessList, nullptr, 0) >= 0 &&
        calls.remove(to, kAccessList) != 0 && errno != ENODATA) {
        NotCarried();
    }

    // The bits last, as they set the access list's owner, mask and others entries. A new owner or
    // group must not inherit the power of the old one's set-user or set-group bit.
    const struct stat created = StatOf(to);
    mode_t mode = (old.st_mode & 07777) | S_IWUSR;
    if (created.st_uid != old.st_uid) {
        mode &= ~S_ISUID;
    }
    if (created.st_gid != old.st_gid) {
        mode &= ~S_ISGID;
    }
    SetMode(to, mode);

    // Nobody but the converting user, who now owns the file, may gain: not the group or others,
    // and not a group that stands in for one the user could not keep.
    const struct stat now = StatOf(to);
    const mode_t wider = now.st_mode & 077 & ~(old.st_mode & 077);
    const mode_t newGroupGains =
        now.st_gid != old.st_gid ? (now.st_mode >> 3) & 07 & ~(old.st_mode & 07) : 0;
    if (wider != 0 || newGroupGains != 0) {
        NotCarried();
    }
    Pending().Keep(now, now.st_mode & 07777);
}

void RestoreSpecialBits(int fd) {
    const struct stat now = StatOf(fd);
    mode_t mode = 0;
    if (Pending().Take(now, mode) && (now.st_mode & 07777) != mode) {
        SetMode(fd, mode);
    }
}

}  // namespace zorvane
