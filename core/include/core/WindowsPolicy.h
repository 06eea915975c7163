#pragma once

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <optional>
#include <string>
#include <string_view>

// What the Windows file layer makes of what Windows reports, as plain functions of its numbers:
// they are the same on every system, and so are tested on every system.
namespace zorvane {

// A file the core may read and replace, given its attributes and, for a reparse point, its tag:
// placeholders of cloud folders, deduplicated, compressed and archived files hold their data
// behind a tag of their own; links, junctions, mount points and special files do not.
bool IsDataFile(std::uint32_t attributes, std::uint32_t reparseTag) noexcept;

// A file keeps its number across a rename on this volume (its file system's name and flags as
// GetVolumeInformation gives them). FAT and exFAT number a file by where its name is written,
// which a rename to a longer name moves; a volume that cannot open a file by its number makes no
// promise about it, unless it is one that is known to keep it.
bool KeepsFileIds(std::wstring_view fileSystem, std::uint32_t volumeFlags) noexcept;

// How long to wait before trying a call again that failed for the failures-th time (from 1)
// with this error, or nothing when it is reported at once. Scanners, indexers and sync clients
// open a file just written for a moment: a sharing violation, or access denied to a file
// another handle is deleting, goes over soon. A read-only file stays denied. The pauses grow
// and stop within half a second.
std::optional<unsigned> RetryPause(int failures, std::uint32_t error, bool readOnly) noexcept;

// Two names the same but for letter case, as Windows folds it for wide names; narrow names, whose
// bytes may be in any encoding, fold their ASCII letters only.
template <class Char>
bool EqualsIgnoringCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) noexcept {
    const auto lower = [](Char c) {
        if constexpr (sizeof(Char) > 1) {
            return static_cast<Char>(std::towlower(static_cast<wint_t>(c)));
        } else {
            return c >= 'A' && c <= 'Z' ? Char(c - 'A' + 'a') : c;
        }
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](Char x, Char y) { return lower(x) == lower(y); });
}

// A name the conversion gives a file of its own beside the source (the new text, the source while
// aside, its record, kept bytes): they begin with this tag, which Windows does not hide by itself.
bool IsConversionName(std::wstring_view fileName) noexcept;

// The attributes a file takes back when it leaves such a name: those it had before it took one,
// but for the marks that SetFileAttributes cannot set (or clears by FILE_ATTRIBUTE_NORMAL); the
// new text, made hidden, takes ordinary ones.
std::uint32_t AttributesToShow(std::uint32_t hiddenWith,
                               std::optional<std::uint32_t> before) noexcept;

// The part of a security descriptor (self-relative, as GetSecurityInfo gives it) that says who may
// do what: whether there is an access list at all, whether it is protected from inheritance, its
// own entries and those it inherits, in their order. Two files with the same part grant the same.
// A descriptor too short or malformed to read compares unequal to everything.
bool SameAccessList(std::string_view before, std::string_view after) noexcept;

// The descriptor's access list has no entries of its own and is not protected: a new file in the
// same folder gets the same list by itself.
bool InheritsOnly(std::string_view descriptor) noexcept;

}  // namespace zorvane
