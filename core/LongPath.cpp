#include "core/LongPath.h"

#include <vector>

namespace zorvane {

namespace {

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool IsLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// The names of `rest`, ".", ".." and empty ones resolved; never above the root.
std::vector<std::wstring_view> NamesOf(std::wstring_view rest) {
    std::vector<std::wstring_view> names;
    std::size_t at = 0;
    while (at <= rest.size()) {
        std::size_t end = at;
        while (end < rest.size() && !IsSeparator(rest[end])) {
            ++end;
        }
        const std::wstring_view name = rest.substr(at, end - at);
        if (name == L"..") {
            if (!names.empty()) {
                names.pop_back();
            }
        } else if (!name.empty() && name != L".") {
            names.push_back(name);
        }
        at = end + 1;
    }
    return names;
}

// The first `count` names of path, each ended by a separator: where the rest begins.
std::size_t AfterNames(std::wstring_view path, std::size_t at, int count) {
    for (; count > 0 && at < path.size(); --count) {
        while (at < path.size() && !IsSeparator(path[at])) {
            ++at;
        }
        if (at < path.size()) {
            ++at;
        }
    }
    return at;
}

}  // namespace

std::wstring ExtendedLengthPath(std::wstring_view path) {
    const bool twoSeparators = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
    if (twoSeparators && path.size() >= 4 && (path[2] == L'?' || path[2] == L'.') &&
        IsSeparator(path[3])) {
        return std::wstring(path);  // extended or device form already
    }
    std::wstring form;
    std::size_t rest = 0;
    if (twoSeparators) {
        // \\server\share: the share is the root, which ".." never leaves.
        rest = AfterNames(path, 2, 2);
        const std::vector<std::wstring_view> root = NamesOf(path.substr(2, rest - 2));
        if (root.size() < 2) {
            return std::wstring(path);  // no share named: not a path to a file
        }
        form = L"\\\\?\\UNC\\";
        form.append(root[0]).append(L"\\").append(root[1]);
    } else if (path.size() >= 3 && IsLetter(path[0]) && path[1] == L':' && IsSeparator(path[2])) {
        form = L"\\\\?\\";
        form.append(path.substr(0, 2));
        rest = 3;
    } else {
        return std::wstring(path);
    }
    const std::vector<std::wstring_view> names = NamesOf(path.substr(rest));
    if (names.empty() && !twoSeparators) {
        form += L'\\';  // a drive's root keeps its separator
    }
    for (const std::wstring_view name : names) {
        form.append(L"\\").append(name);
    }
    return form;
}

}  // namespace zorvane
