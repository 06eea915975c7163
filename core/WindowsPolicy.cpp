#include "core/WindowsPolicy.h"

#include <algorithm>
#include <cwctype>
#include <iterator>

namespace zorvane {

namespace {

// Windows' own numbers (winnt.h, winerror.h), so that this builds everywhere.
constexpr std::uint32_t kDirectory = 0x10;
constexpr std::uint32_t kReparsePoint = 0x400;
constexpr std::uint32_t kNameSurrogate = 0x20000000;  // the tag stands for another name
constexpr std::uint32_t kOpenByFileId = 0x01000000;   // FILE_SUPPORTS_OPEN_BY_FILE_ID
constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kSharingViolation = 32;

// Tags that are no link by their bits and hold no data either: sockets, the subsystem for
// Linux's pipes and devices, app execution aliases, NFS's special files.
constexpr std::uint32_t kSpecialFiles[] = {0x80000023, 0x80000024, 0x80000025,
                                           0x80000026, 0x8000001B, 0x80000014};

constexpr unsigned kPauses[] = {10, 20, 40, 80, 100, 100, 100};  // milliseconds

}  // namespace

bool IsDataFile(std::uint32_t attributes, std::uint32_t reparseTag) noexcept {
    if (attributes & kDirectory) {
        return false;
    }
    if (!(attributes & kReparsePoint)) {
        return true;
    }
    return !(reparseTag & kNameSurrogate) &&
           std::find(std::begin(kSpecialFiles), std::end(kSpecialFiles), reparseTag) ==
               std::end(kSpecialFiles);
}

bool KeepsFileIds(std::wstring_view fileSystem, std::uint32_t volumeFlags) noexcept {
    for (const wchar_t* fat : {L"FAT", L"FAT12", L"FAT16", L"FAT32", L"exFAT"}) {
        if (EqualsIgnoringCase(fileSystem, std::wstring_view(fat))) {
            return false;
        }
    }
    for (const wchar_t* keeping : {L"NTFS", L"ReFS"}) {
        if (EqualsIgnoringCase(fileSystem, std::wstring_view(keeping))) {
            return true;
        }
    }
    return (volumeFlags & kOpenByFileId) != 0;
}

std::optional<unsigned> RetryPause(int failures, std::uint32_t error, bool readOnly) noexcept {
    const bool passing = error == kSharingViolation || (error == kAccessDenied && !readOnly);
    if (!passing || failures < 1 || failures > static_cast<int>(std::size(kPauses))) {
        return std::nullopt;
    }
    return kPauses[failures - 1];
}

}  // namespace zorvane
