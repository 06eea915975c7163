#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "core/LongPath.h"

namespace zorvane {

std::wstring WindowsPath(const std::filesystem::path& path) {
    const std::wstring& given = path.native();
    std::wstring extended = ExtendedLengthPath(given);
    // Changed, or a share, device or extended path already: what Windows takes.
    if (extended != given || given.starts_with(L"\\\\") || given.empty()) {
        return extended;
    }
    std::wstring full;
    // Not a full path (relative, or "\dir" on the current drive): Windows makes it one, with no
    // length limit in its wide calls.
    for (DWORD size = MAX_PATH;;) {
        full.resize(size);
        const DWORD n = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
        if (n == 0) {
            return path.native();  // Windows' own call then reports the fault
        }
        if (n < size) {
            full.resize(n);
            return ExtendedLengthPath(full);
        }
        size = n;
    }
}

}  // namespace zorvane
