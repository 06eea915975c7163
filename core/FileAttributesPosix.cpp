#include "core/FileAttributesPosix.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/FileSystem.h"
#include "core/IoError.h"

namespace zorvane {

namespace {

// The access list is stored as this attribute; the kernel keeps it and the mode in step.
constexpr char kAccessList[] = "system.posix_acl_access";
// Cleared by the kernel at every write and change of owner: set once the text is in.
constexpr char kCapability[] = "security.capability";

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

// What writing the text clears on each new file that has it, until the text is in: the set-user
// bit (and a set-group bit with group-execute) when an ordinary user writes, the file's
// capabilities whoever writes. By file, not descriptor, so that a handle given up without Sync
// leaves nothing another file could pick up.
struct ClearedByWriting {
    mode_t mode = 0;
    bool capable = false;
    std::vector<char> capability;
};

class SpecialBits {
public:
    void Keep(const struct stat& file, ClearedByWriting cleared) {
        const std::lock_guard lock(mutex_);
        if ((cleared.mode & (S_ISUID | S_ISGID)) != 0 || cleared.capable) {
            pending_[{file.st_dev, file.st_ino}] = std::move(cleared);
        } else {
            pending_.erase({file.st_dev, file.st_ino});
        }
    }
    std::optional<ClearedByWriting> Take(const struct stat& file) {
        const std::lock_guard lock(mutex_);
        const auto found = pending_.find({file.st_dev, file.st_ino});
        if (found == pending_.end()) {
            return std::nullopt;
        }
        ClearedByWriting cleared = std::move(found->second);
        pending_.erase(found);
        return cleared;
    }

private:
    std::mutex mutex_;
    std::map<std::pair<dev_t, ino_t>, ClearedByWriting> pending_;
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
    // The owner and group first: changing them later would clear the set-user and set-group bits
    // and the capabilities. Only root may give the file its old owner; an ordinary user converts
    // only files of their own (checked below).
    if (::fchown(to, old.st_uid, old.st_gid) != 0) {
        (void)::fchown(to, static_cast<uid_t>(-1), old.st_gid);
    }

    bool accessList = false;
    ClearedByWriting cleared;
    std::vector<char> value;
    const std::vector<char> names = NamesOf(from, calls);
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        const std::string_view named(name);
        if (named.empty()) {
            continue;
        }
        accessList = accessList || named == kAccessList;
        if (named == kCapability) {
            cleared.capable = ValueOf(from, name, cleared.capability, calls);
            continue;
        }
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

    // The bits last, as they set the access list's owner, mask and others entries. The read-only
    // mark is not carried for the user's own file; another's owner gets exactly what they had.
    const struct stat created = StatOf(to);
    mode_t mode = old.st_mode & 07777;
    if (created.st_uid == ::geteuid()) {
        mode |= S_IWUSR;
    }
    if (created.st_uid != old.st_uid) {
        mode &= ~S_ISUID;
    }
    if (created.st_gid != old.st_gid) {
        mode &= ~S_ISGID;
    }
    SetMode(to, mode);

    // Nobody loses what they had or gains what they had not: the same owner and group (which a
    // volume that gives every file the same has given it already), and no wider bits for the
    // group or others.
    const struct stat now = StatOf(to);
    const mode_t wider = now.st_mode & 077 & ~(old.st_mode & 077);
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid || wider != 0) {
        NotCarried();
    }
    cleared.mode = now.st_mode & 07777;
    Pending().Keep(now, std::move(cleared));
}

void RestoreSpecialBits(int fd, const AttributeCalls& calls) {
    const struct stat now = StatOf(fd);
    const auto cleared = Pending().Take(now);
    if (!cleared) {
        return;
    }
    if ((now.st_mode & 07777) != cleared->mode) {
        SetMode(fd, cleared->mode);
    }
    // Setting capabilities takes a privilege: without it they would be lost, which is refused.
    if (cleared->capable && calls.set(fd, kCapability, cleared->capability.data(),
                                      cleared->capability.size(), 0) != 0) {
        NotCarried();
    }
}

}  // namespace zorvane
