#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "core/LongPath.h"

namespace zorvane {

std::wstring WindowsPath(const std::filesystem::path& path) {
    const std::wstring& given = path.native();
    if (given.starts_with(L"\\\\?\\") || given.empty()) {
        return given;  // Windows takes it literally already
    }
    // Windows' own reading of the plain path first (relative names, trailing dots and blanks,
    // device names), which its wide call does at any length; then the form that keeps it.
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()),
                                           full.data(), nullptr);
        if (n == 0) {
            return ExtendedLengthPath(given);
        }
        if (n < full.size()) {
            full.resize(n);
            return ExtendedLengthPath(full);
        }
        full.resize(n);
    }
}

}  // namespace zorvane
