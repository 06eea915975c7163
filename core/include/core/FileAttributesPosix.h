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

// Gives `to`, a file just created, what `from` carries: its group where the user belongs to it,
// its extended attributes by name (the access list among them), its permission bits with
// owner-write added, and the set-user and set-group bits where the owner and the group stay.
// Raises IoError(kAttributesNotCarried) when something cannot be carried, and whenever the new
// file would let anyone but the converting user read or write more than the old one did.
void CarryAttributes(int from, int to, const AttributeCalls& calls = SystemAttributeCalls());

// A write by an ordinary user clears the set-user bit (and a set-group bit with group-execute) of
// the file it writes: puts back what CarryAttributes gave the file. Called once it is written.
void RestoreSpecialBits(int fd);

}  // namespace zorvane
