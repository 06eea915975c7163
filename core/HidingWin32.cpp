/*
 * Hides a file that moves from an ordinary name to one of the conversion's own, and makes it
 * ordinary again on the way back. A map under a mutex remembers, by path, the attributes it had
 * before. Show reads that entry, so Moved or Forget must come after it.
 */
#include "core/HidingWin32.h"

#include "core/WindowsPolicy.h"

namespace zorvane {

void Hiding::Hide(const std::wstring& path, const std::wstring& from, std::optional<DWORD> before) {
    if (!IsConversionName(NameIn(path)) || IsConversionName(NameIn(from))) {
        return;
    }
    const DWORD now = calls_.Attributes(path.c_str());
    if (now == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    // Recorded even where the file is hidden already, so that its own hidden mark is remembered
    // too.
    if (before && *before != INVALID_FILE_ATTRIBUTES) {
        const std::lock_guard lock(mutex_);
        shownWith_[path] = *before;
    }
    if (!(now & FILE_ATTRIBUTE_HIDDEN)) {
        // FILE_ATTRIBUTE_NORMAL is valid only alone, so it goes before the hidden bit is added.
        calls_.SetAttributes(path.c_str(), (AttributesToShow(now, now) & ~FILE_ATTRIBUTE_NORMAL) |
                                               FILE_ATTRIBUTE_HIDDEN);
    }
}

bool Hiding::Show(const std::wstring& path, const std::wstring& from) {
    if (!IsConversionName(NameIn(from)) || IsConversionName(NameIn(path))) {
        return true;
    }
    const DWORD now = calls_.Attributes(path.c_str());
    if (now == INVALID_FILE_ATTRIBUTES) {
        // Callers read GetLastError after a false.
        return false;
    }
    const DWORD shown = AttributesToShow(now, ShownWith(from));
    return shown == AttributesToShow(now, now) || calls_.SetAttributes(path.c_str(), shown);
}

void Hiding::Moved(const std::wstring& source, const std::wstring& target) {
    const std::lock_guard lock(mutex_);
    if (const auto it = shownWith_.find(source); it != shownWith_.end()) {
        if (IsConversionName(NameIn(target))) {
            shownWith_[target] = it->second;
        }
        shownWith_.erase(source);
    }
}

void Hiding::Forget(const std::wstring& path) {
    const std::lock_guard lock(mutex_);
    shownWith_.erase(path);
}

std::optional<std::uint32_t> Hiding::ShownWith(const std::wstring& path) {
    const std::lock_guard lock(mutex_);
    const auto it = shownWith_.find(path);
    return it == shownWith_.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
}

// The view points into `path` and must not outlive it: C:\a\b.txt gives b.txt.
std::wstring_view NameIn(std::wstring_view path) {
    const auto cut = path.find_last_of(L'\\');
    return cut == std::wstring_view::npos ? path : path.substr(cut + 1);
}

}  // namespace zorvane
