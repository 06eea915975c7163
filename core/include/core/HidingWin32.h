#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/Win32Calls.h"

// The conversion's own files are hidden while they have its names, and take back what they
// had when they leave them (see AttributesToShow). Hiding is a courtesy: where the volume
// refuses it, the file stays as it is. Showing is not: a file that would stay hidden under
// the user's name does not go there.
namespace zorvane {

class Hiding {
public:
    explicit Hiding(Win32Calls& calls) : calls_(calls) {}

    // The file that came to `path` from `from` is hidden where it came to a name of the
    // conversion's from another; `before`, its attributes there, is what it takes back later.
    void Hide(const std::wstring& path, const std::wstring& from, std::optional<DWORD> before);
    // The file that came to `path` from a name of the conversion's takes back what it had.
    // False with the system's error.
    bool Show(const std::wstring& path, const std::wstring& from);
    // What a hidden file had goes with it from one name of the conversion's to another.
    void Moved(const std::wstring& source, const std::wstring& target);
    // The hidden file at the name is gone, or shown.
    void Forget(const std::wstring& path);

private:
    std::optional<std::uint32_t> ShownWith(const std::wstring& path);

    Win32Calls& calls_;
    std::mutex mutex_;
    // The attributes each hidden file of the conversion's had before it was hidden, by its name.
    std::map<std::wstring, DWORD> shownWith_;
};

// The last part of a path, the file's own name.
std::wstring_view NameIn(std::wstring_view path);

}  // namespace zorvane
