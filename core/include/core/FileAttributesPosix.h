#pragma once

#include <sys/types.h>

#include <cstddef>

// What a converted file keeps of the one it replaces, on POSIX systems.
namespace zorvane {

// The extended-attribute calls the carrying makes, on descriptors: the system's unless a test
// hands it others (a file system that takes no access list, say).
struct AttributeCalls {
    ssize_t (*list)(int fd, char* names, std::size_t size);
    ssize_t (*get)(int fd, const char* name, void* value, std::size_t size);
    int (*set)(int fd, const char* name, const void* value, std::size_t size, int flags);
    int (*remove)(int fd, const char* name);
};
const AttributeCalls& SystemAttributeCalls() noexcept;

// Gives `to`, a file just created, what `from` carries: its owner (where the user is root) and
// group, its extended attributes by name (the access list among them), its permission bits
// (owner-write added to the user's own file), and the set-user and set-group bits where the owner
// and the group stay. Raises IoError(kAttributesNotCarried) when something cannot be carried: an
// attribute, the owner or the group, or bits that would let the group or others read or write
// more than before.
void CarryAttributes(int from, int to, const AttributeCalls& calls = SystemAttributeCalls());

// Writing clears the set-user bit (and a set-group bit with group-execute) when an ordinary user
// writes, and the file's capabilities whoever writes: puts back what CarryAttributes gave or
// found. Called once the text is written; raises kAttributesNotCarried where the capabilities
// cannot be set.
void RestoreSpecialBits(int fd, const AttributeCalls& calls = SystemAttributeCalls());

}  // namespace zorvane
