#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/IoError.h"

namespace zorvane::test {

namespace fs = std::filesystem;

// The standard positions of the 66 Cyrillic letters in the two code pages, written from their
// Unicode code points; -1 for anything else.
inline int Cp866Letter(char32_t u) {
    if (u >= 0x410 && u <= 0x43F)
        return static_cast<int>(0x80 + (u - 0x410));  // А..п
    if (u >= 0x440 && u <= 0x44F)
        return static_cast<int>(0xE0 + (u - 0x440));  // р..я
    if (u == 0x401)
        return 0xF0;  // Ё
    if (u == 0x451)
        return 0xF1;  // ё
    return -1;
}

inline int Cp1251Letter(char32_t u) {
    if (u >= 0x410 && u <= 0x44F)
        return static_cast<int>(0xC0 + (u - 0x410));  // А..я
    if (u == 0x401)
        return 0xA8;  // Ё
    if (u == 0x451)
        return 0xB8;  // ё
    return -1;
}

inline std::vector<char32_t> CyrillicLetters() {
    std::vector<char32_t> letters;
    for (char32_t u = 0x410; u <= 0x44F; ++u)
        letters.push_back(u);
    letters.push_back(0x401);
    letters.push_back(0x451);
    return letters;
}

// ASCII and Cyrillic letters in one code page; anything else is a fault of the test itself.
template <int (*Letter)(char32_t)>
std::string Encode(std::u32string_view text) {
    std::string bytes;
    for (char32_t u : text) {
        const int b = u < 0x80 ? static_cast<int>(u) : Letter(u);
        if (b < 0) {
            ADD_FAILURE() << "no byte for U+" << std::hex << static_cast<unsigned>(u);
            continue;
        }
        bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}

inline std::string Dos(std::u32string_view text) {
    return Encode<Cp866Letter>(text);
}
inline std::string Win(std::u32string_view text) {
    return Encode<Cp1251Letter>(text);
}

inline std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values)
        bytes.push_back(static_cast<char>(v));
    return bytes;
}

// Every byte value in order, 0x1A left out when asked.
inline std::string AllBytes(bool withEndOfText = true) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        if (b != 0x1A || withEndOfText)
            bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}

// Reproducible noise without 0x1A, so the whole of it is text.
inline std::string NoiseText(std::size_t n, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 254);
    std::string bytes(n, '\0');
    for (char& c : bytes) {
        const int b = byte(random);
        c = static_cast<char>(b >= 0x1A ? b + 1 : b);
    }
    return bytes;
}

inline void WriteFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    ASSERT_TRUE(out) << "cannot write " << path;
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of its own per test, removed with everything in it (read-only marks included).
class TempFolder {
public:
    TempFolder() {
        std::random_device device;
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = fs::temp_directory_path() /
                ("zorvane-core-" + std::to_string(device()) + "-" + std::to_string(now));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code error;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
        for (auto it = fs::recursive_directory_iterator(path_, error);
             it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (!it->is_symlink()) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
            }
        }
        fs::remove_all(path_, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view name) const { return path_ / name; }

    // The names directly inside, sorted: shows stray files a failed step left behind.
    std::vector<std::string> Names() const { return NamesIn(path_); }

    static std::vector<std::string> NamesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

// The IoError code a call raises; 0 when it raises none.
template <class Fn>
int ErrorCode(Fn&& fn, std::string* message = nullptr) {
    try {
        fn();
    } catch (const IoError& e) {
        if (message) {
            *message = e.what();
        }
        return e.code();
    }
    return 0;
}

// Open descriptors of this process, or -1 where it cannot be counted.
inline int OpenFileCount() {
#ifdef __linux__
    std::error_code error;
    int n = 0;
    for (auto it = fs::directory_iterator("/proc/self/fd", error); !error && it != fs::end(it);
         it.increment(error)) {
        ++n;
    }
    return error ? -1 : n;
#else
    return -1;
#endif
}

#ifndef _WIN32
// Root passes every permission check, so refusals cannot be provoked.
inline bool PermissionsApply() {
    return ::geteuid() != 0;
}

// Lowers a resource limit for one scope.
class LimitGuard {
public:
    LimitGuard(int resource, rlim_t soft) : resource_(resource) {
        ::getrlimit(resource_, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        EXPECT_EQ(::setrlimit(resource_, &lowered), 0);
    }
    ~LimitGuard() { ::setrlimit(resource_, &saved_); }
    LimitGuard(const LimitGuard&) = delete;
    LimitGuard& operator=(const LimitGuard&) = delete;

private:
    int resource_;
    rlimit saved_{};
};

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// The descriptor limit that leaves exactly `spare` more descriptors to open.
inline rlim_t DescriptorLimitLeaving(int spare) {
    int free = 0;
    for (int fd = 0;; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && ++free > spare) {
            return static_cast<rlim_t>(fd);
        }
    }
}
#endif

// What the volume of the temporary folder has (FAT and exFAT have none of these), asked of it
// once: a test that needs what it lacks skips, saying why.
enum class Feature { HardLinks, SymbolicLinks, PermissionBits, SpecialFiles, Exchange };

inline bool VolumeHas(Feature feature) {
    static const auto probed = [] {
        std::vector<bool> has(5);
        TempFolder folder;
        const fs::path file = folder / "probe";
        WriteFile(file, "probe");
        std::error_code error;
        fs::create_hard_link(file, folder / "second", error);
        has[0] = !error;
        error.clear();
        fs::create_symlink("probe", folder / "link", error);
        has[1] = !error;
#ifndef _WIN32
        struct stat st {};
        has[2] = ::chmod(file.c_str(), 0640) == 0 && ::stat(file.c_str(), &st) == 0 &&
                 (st.st_mode & 07777) == 0640;
        has[3] = ::mkfifo((folder / "pipe").c_str(), 0600) == 0;
        WriteFile(folder / "other", "other");
        has[4] = ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, (folder / "other").c_str(),
                             RENAME_EXCHANGE) == 0;
#else
        // Windows' own marks, special files and swap are what the tests there use.
        has[2] = has[3] = has[4] = true;
#endif
        return has;
    }();
    return probed[static_cast<std::size_t>(feature)];
}

// Why a test needing these cannot run here; empty when it can.
inline std::string Lacking(std::initializer_list<Feature> needed) {
    static const char* const names[] = {"hard links", "symbolic links", "permission bits",
                                        "named pipes", "exchange of two names"};
    std::string lacking;
    for (const Feature f : needed) {
        if (!VolumeHas(f)) {
            lacking += (lacking.empty() ? "the temporary folder's volume has no " : ", no ") +
                       std::string(names[static_cast<std::size_t>(f)]);
        }
    }
    return lacking;
}

}  // namespace zorvane::test
