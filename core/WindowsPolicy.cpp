#include "core/WindowsPolicy.h"

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <vector>

#include "core/ConversionRecord.h"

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

constexpr std::uint32_t kHidden = 0x2;
// What SetFileAttributes sets: read-only, hidden, system, archive, normal, temporary, offline, not
// indexed.
constexpr std::uint32_t kSettable = 0x1 | 0x2 | 0x4 | 0x20 | 0x80 | 0x100 | 0x1000 | 0x2000;
constexpr std::uint32_t kNormal = 0x80;

// Security descriptors' own numbers (winnt.h).
constexpr std::uint16_t kSelfRelative = 0x8000;
constexpr std::uint16_t kDaclPresent = 0x0004;
constexpr std::uint16_t kDaclProtected = 0x1000;
constexpr std::uint8_t kInheritedAce = 0x10;

constexpr unsigned kPauses[] = {10, 20, 40, 80, 100, 100, 100};  // milliseconds

std::uint32_t Little(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

struct AccessList {
    bool present = false;
    bool isProtected = false;
    std::vector<std::string_view> own;
    std::vector<std::string_view> inherited;
};

std::optional<AccessList> ReadAccessList(std::string_view sd) {
    constexpr std::size_t kHeader = 20;  // revision, padding, control, four offsets
    if (sd.size() < kHeader || !(Little(sd, 2, 2) & kSelfRelative)) {
        return std::nullopt;
    }
    AccessList list;
    const std::uint32_t control = Little(sd, 2, 2);
    const std::size_t at = Little(sd, 16, 4);
    list.present = (control & kDaclPresent) && at != 0;  // none: everyone may do everything
    list.isProtected = (control & kDaclProtected) != 0;
    if (!list.present) {
        return list;
    }
    constexpr std::size_t kAclHeader = 8;  // revision, padding, size, count, padding
    if (at > sd.size() || sd.size() - at < kAclHeader) {
        return std::nullopt;
    }
    const std::size_t size = Little(sd, at + 2, 2);
    const std::size_t count = Little(sd, at + 4, 2);
    if (size < kAclHeader || size > sd.size() - at) {
        return std::nullopt;
    }
    std::size_t next = at + kAclHeader;
    for (std::size_t i = 0; i < count; ++i) {
        constexpr std::size_t kAceHeader = 4;  // type, flags, size
        if (at + size - next < kAceHeader) {
            return std::nullopt;
        }
        const std::size_t aceSize = Little(sd, next + 2, 2);
        if (aceSize < kAceHeader || aceSize > at + size - next) {
            return std::nullopt;
        }
        const std::string_view ace = sd.substr(next, aceSize);
        (static_cast<std::uint8_t>(ace[1]) & kInheritedAce ? list.inherited : list.own)
            .push_back(ace);
        next += aceSize;
    }
    return list;
}

}  // namespace

bool IsConversionName(std::wstring_view fileName) noexcept {
    // The tag is ASCII: each of its characters is the same wide.
    return fileName.size() >= kOwnNameTag.size() &&
           std::equal(kOwnNameTag.begin(), kOwnNameTag.end(), fileName.begin());
}

std::uint32_t AttributesToShow(std::uint32_t hiddenWith,
                               std::optional<std::uint32_t> before) noexcept {
    const std::uint32_t shown = (before ? *before : hiddenWith & ~kHidden) & kSettable;
    return shown & ~kNormal ? shown & ~kNormal : kNormal;
}

bool SameAccessList(std::string_view before, std::string_view after) noexcept {
    const auto a = ReadAccessList(before);
    const auto b = ReadAccessList(after);
    if (!a || !b || a->present != b->present) {
        return false;
    }
    return !a->present ||
           (a->isProtected == b->isProtected && a->own == b->own && a->inherited == b->inherited);
}

bool InheritsOnly(std::string_view descriptor) noexcept {
    const auto list = ReadAccessList(descriptor);
    return list && list->present && !list->isProtected && list->own.empty();
}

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
