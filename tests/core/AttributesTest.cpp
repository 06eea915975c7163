#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fixture.h"
#include "core/CodeTable.h"
#include "core/Conversion.h"
#include "core/IoError.h"

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "core/FileAttributesPosix.h"
#endif

namespace zorvane {
namespace {

using test::Dos;
using test::ErrorCode;
using test::Win;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

void Convert(const fs::path& path) {
    ConversionFiles files = OpenConversion(path, SystemFileSystem());
    RecodeFile(files, DosToWin, [] {});
    CloseConversion(files, true);
}

class AttributesTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    fs::path source = folder / "notes.txt";
    fs::path backup = folder / "notes.bak";
    const std::string text = Dos(U"Привет, мир\r\n");
};

// Converting one name of a file with several would leave the others with the old text.
TEST_F(AttributesTest, AFileWithOtherNamesIsRefusedUntouched) {
    fs::create_directory(folder / "elsewhere");
    for (const char* other : {"other.txt", "elsewhere/notes.txt"}) {
        SCOPED_TRACE(other);
        test::WriteFile(source, text);
        fs::create_hard_link(source, folder / other);
        std::string message;
        EXPECT_EQ(ErrorCode([&] { Convert(source); }, &message), kOtherNames);
        EXPECT_EQ(message,
                  "У файла есть другие имена (жёсткие ссылки), под ними остался бы старый текст, "
                  "преобразование отменено");
        EXPECT_EQ(test::ReadFile(source), text);
        EXPECT_EQ(test::ReadFile(folder / other), text);
        fs::remove(folder / other);
        EXPECT_EQ(folder.Names(), (Names{"elsewhere", "notes.txt"}));
        // Once the other name is gone, the file converts.
        Convert(source);
        EXPECT_EQ(test::ReadFile(source), Win(U"Привет, мир\r\n"));
        fs::remove(source);
        fs::remove(backup);
    }
}

#ifndef _WIN32

constexpr char kAccessList[] = "system.posix_acl_access";
constexpr char kDefaultList[] = "system.posix_acl_default";
constexpr std::uint32_t kNobody = 65534;

// An access list as the kernel stores it: a version, then (tag, permissions, id) entries, in the
// order of their tags, all little-endian.
struct Entry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id = 0xFFFFFFFF;
};
enum : std::uint16_t { kOwner = 1, kUser = 2, kGroup = 4, kMask = 0x10, kOthers = 0x20 };

std::string AccessListBytes(std::initializer_list<Entry> entries) {
    std::string bytes;
    const auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put(2, 4);
    for (const Entry& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return bytes;
}

// u::rw, u:nobody:rw, g::r, m::rw, o::- : a file of mode 0640 after "setfacl -m u:nobody:rw".
const std::string kNobodyMayWrite =
    AccessListBytes({{kOwner, 6}, {kUser, 6, kNobody}, {kGroup, 4}, {kMask, 6}, {kOthers, 0}});

// The attribute's value, or "<none>".
std::string Attribute(const fs::path& path, const char* name) {
    char value[4096];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("<none>") : std::string(value, static_cast<std::size_t>(n));
}

// False where the file system keeps no such attribute: the test then has nothing to show.
bool SetAttribute(const fs::path& path, const char* name, const std::string& value) {
    if (::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0)
        return true;
    EXPECT_TRUE(errno == ENOTSUP) << name << ": " << std::strerror(errno);
    return false;
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST_F(AttributesTest, TheAccessListAndExtendedAttributesSurvive) {
    test::WriteFile(source, text);
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    if (!SetAttribute(source, kAccessList, kNobodyMayWrite) ||
        !SetAttribute(source, "user.zorvane.origin", "https://example.org/notes"))
        GTEST_SKIP() << "the temp folder's file system keeps no access lists or user attributes";
    ASSERT_EQ(ModeOf(source), 0660u);  // the group bits show the list's mask
    Convert(source);
    EXPECT_EQ(test::ReadFile(source), Win(U"Привет, мир\r\n"));
    for (const fs::path& path : {source, backup}) {
        SCOPED_TRACE(path.filename().string());
        EXPECT_EQ(Attribute(path, kAccessList), kNobodyMayWrite);
        EXPECT_EQ(Attribute(path, "user.zorvane.origin"), "https://example.org/notes");
        EXPECT_EQ(ModeOf(path), 0660u);
    }
}

// A folder's default list reaches every file made in it; a file that had none must not gain it.
TEST_F(AttributesTest, AFoldersDefaultListDoesNotReachTheNewText) {
    const std::string everyone =
        AccessListBytes({{kOwner, 7}, {kUser, 6, kNobody}, {kGroup, 5}, {kMask, 7}, {kOthers, 5}});
    if (!SetAttribute(folder.path(), kDefaultList, everyone))
        GTEST_SKIP() << "the temp folder's file system keeps no access lists";
    test::WriteFile(source, text);
    ASSERT_EQ(::removexattr(source.c_str(), kAccessList), 0);
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    Convert(source);
    EXPECT_EQ(Attribute(source, kAccessList), "<none>");
    EXPECT_EQ(ModeOf(source), 0640u);
}

TEST_F(AttributesTest, SpecialBitsStayWithTheirOwner) {
    for (mode_t mode : {04644, 02644, 01644, 06755, 07700}) {
        SCOPED_TRACE(mode);
        test::WriteFile(source, text);
        ASSERT_EQ(::chmod(source.c_str(), mode), 0);
        Convert(source);
        EXPECT_EQ(ModeOf(source), mode | 0200);
        EXPECT_EQ(ModeOf(backup), mode);
        fs::remove(source);
        fs::remove(backup);
    }
}

// A file system of our own making: the old file lists `names` (NUL-separated), each with the
// value "v"; the new one takes every name but `refused`.
struct FakeAttributes {
    std::string_view names;
    int listError = 0;
    const char* refused = "";
    int removeError = ENODATA;
    std::vector<std::string> set = {};
};
FakeAttributes* fake = nullptr;

const AttributeCalls kFakeCalls{
    [](int, char* names, std::size_t size) -> ssize_t {
        if (fake->listError != 0) {
            errno = fake->listError;
            return -1;
        }
        if (size != 0)
            std::memcpy(names, fake->names.data(), fake->names.size());
        return static_cast<ssize_t>(fake->names.size());
    },
    [](int, const char*, void* value, std::size_t size) -> ssize_t {
        if (size != 0)
            std::memcpy(value, "v", 1);
        return 1;
    },
    [](int, const char* name, const void*, std::size_t, int) {
        if (std::string_view(name) == fake->refused) {
            errno = ENOTSUP;
            return -1;
        }
        fake->set.emplace_back(name);
        return 0;
    },
    [](int, const char*) {
        errno = fake->removeError;
        return -1;
    },
};

TEST_F(AttributesTest, WhatCannotBeCarriedRefusesTheNewFile) {
    using namespace std::literals;
    const auto all = "user.a\0system.posix_acl_access\0security.selinux\0"sv;
    struct Case {
        const char* name;
        FakeAttributes fs;
        int code;
        Names set;
    } cases[] = {
        {"everything carried", {all}, 0, {"user.a", kAccessList, "security.selinux"}},
        {"no access lists", {all, 0, kAccessList}, kAttributesNotCarried, {"user.a"}},
        {"no user attributes", {all, 0, "user.a"}, kAttributesNotCarried, {}},
        // The security module labels the new file itself.
        {"a label of its own", {all, 0, "security.selinux"}, 0, {"user.a", kAccessList}},
        {"a file system that keeps none", {all, ENOTSUP}, 0, {}},
        {"the listing fails", {all, EIO}, 10000 + EIO, {}},
        // A folder's default list on the new file that cannot be taken away again.
        {"an inherited list stays",
         {"user.a\0"sv, 0, "", EPERM},
         kAttributesNotCarried,
         {"user.a"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(source, text);
        test::WriteFile(folder / "new", "");
        FileHandle from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        FileHandle to(::open((folder / "new").c_str(), O_WRONLY | O_CLOEXEC));
        fake = &c.fs;
        std::string message;
        EXPECT_EQ(
            ErrorCode([&] { CarryAttributes(from.native(), to.native(), kFakeCalls); }, &message),
            c.code);
        if (c.code == kAttributesNotCarried) {
            EXPECT_EQ(message,
                      "Права доступа или атрибуты файла нельзя перенести на новый файл, "
                      "преобразование отменено");
        }
        fake = nullptr;
        EXPECT_EQ(c.fs.set, c.set);
    }
}

// In a user namespace that maps only the user (as a sandbox runs a program), a list naming
// another user cannot be written to a new file: a real file system refusing the list.
TEST_F(AttributesTest, AListTheNewFileCannotTakeIsRefusedUntouched) {
    test::WriteFile(source, text);
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    if (!SetAttribute(source, kAccessList, kNobodyMayWrite))
        GTEST_SKIP() << "the temp folder's file system keeps no access lists";
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t child = ::fork();
    if (child == 0) {
        const auto put = [](const char* file, const std::string& line) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            const bool done = fd >= 0 && ::write(fd, line.data(), line.size()) ==
                                             static_cast<ssize_t>(line.size());
            ::close(fd);
            return done;
        };
        if (::unshare(CLONE_NEWUSER) != 0 ||
            !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            ::_exit(77);
        const int code = ErrorCode([&] { Convert(source); });
        ::_exit(code == 0 ? 0 : code == kAttributesNotCarried ? 1 : 2);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "the system lets no user make a user namespace";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(test::ReadFile(source), text);
    EXPECT_EQ(Attribute(source, kAccessList), kNobodyMayWrite);
    EXPECT_EQ(folder.Names(), Names{"notes.txt"});
}

// Root makes a file of its own in a folder of nobody's, and nobody converts it: nobody may
// replace the file but cannot keep root's group, so that group's bits would go to nobody's group.
TEST_F(AttributesTest, AnotherUsersFileIsConvertedOnlyWhereNobodyGains) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a file of another user and converting it as that user needs root";
    const group* nogroup = ::getgrgid(kNobody);
    const gid_t nobodysGroup = nogroup ? nogroup->gr_gid : kNobody;
    struct Case {
        mode_t mode;
        int code;
        mode_t after;  // of the converted file, owned by nobody
    } cases[] = {
        {0664, kAttributesNotCarried, 0},  // root's group may write: nobody's group would too
        {0674, kAttributesNotCarried, 0},  // root's group may run it, others not
        {0644, 0, 0644},
        {04644, 0, 0644},  // set-user would now run as nobody
        {02644, 0, 0644},  // set-group would now be nobody's group
        {0666, 0, 0666},
    };
    ASSERT_EQ(::chown(folder.path().c_str(), kNobody, nobodysGroup), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        test::WriteFile(source, text);
        ASSERT_EQ(::chown(source.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(source.c_str(), c.mode), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobodysGroup) != 0 ||
                ::setuid(kNobody) != 0)
                ::_exit(99);
            const int code = ErrorCode([&] { Convert(source); });
            ::_exit(code == 0 ? 0 : code == kAttributesNotCarried ? 1 : 2);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code == 0 ? 0 : 1);
        if (c.code != 0) {
            EXPECT_EQ(test::ReadFile(source), text);
            EXPECT_EQ(ModeOf(source), c.mode);
            EXPECT_EQ(folder.Names(), Names{"notes.txt"});
        } else {
            struct stat st {};
            ASSERT_EQ(::stat(source.c_str(), &st), 0);
            EXPECT_EQ(test::ReadFile(source), Win(U"Привет, мир\r\n"));
            EXPECT_EQ(st.st_uid, kNobody);
            EXPECT_EQ(st.st_mode & 07777, c.after);
            EXPECT_EQ(ModeOf(backup), c.mode);
            fs::remove(backup);
        }
        fs::remove(source);
    }
}

#endif

}  // namespace
}  // namespace zorvane
