#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fixture.h"
#include "core/CodeTable.h"
#include "core/Conversion.h"
#include "core/IoError.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string_view>

#include "core/FileAttributesPosix.h"
#include "testing/FaultyFileSystem.h"
#endif

namespace zorvane {
namespace {

using test::Dos;
using test::ErrorCode;
using test::Win;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

void Convert(const fs::path& path, FileSystem& layer = SystemFileSystem()) {
    ConversionFiles files = OpenConversion(path, layer);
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
// Another user than the one running the tests (an access list may name ids nobody has).
const std::uint32_t kOther = ::geteuid() == 65534 ? 65533 : 65534;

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

// u::rw, u:other:rw, g::r, m::rw, o::- : a file of mode 0640 after "setfacl -m u:other:rw".
const std::string kOtherMayWrite =
    AccessListBytes({{kOwner, 6}, {kUser, 6, kOther}, {kGroup, 4}, {kMask, 6}, {kOthers, 0}});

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
    if (!SetAttribute(source, kAccessList, kOtherMayWrite) ||
        !SetAttribute(source, "user.zorvane.origin", "https://example.org/notes"))
        GTEST_SKIP() << "the temp folder's file system keeps no access lists or user attributes";
    ASSERT_EQ(ModeOf(source), 0660u);  // the group bits show the list's mask
    Convert(source);
    EXPECT_EQ(test::ReadFile(source), Win(U"Привет, мир\r\n"));
    for (const fs::path& path : {source, backup}) {
        SCOPED_TRACE(path.filename().string());
        EXPECT_EQ(Attribute(path, kAccessList), kOtherMayWrite);
        EXPECT_EQ(Attribute(path, "user.zorvane.origin"), "https://example.org/notes");
        EXPECT_EQ(ModeOf(path), 0660u);
    }
}

// A folder's default list reaches every file made in it; a file that had none must not gain it.
TEST_F(AttributesTest, AFoldersDefaultListDoesNotReachTheNewText) {
    const std::string everyone =
        AccessListBytes({{kOwner, 7}, {kUser, 6, kOther}, {kGroup, 5}, {kMask, 7}, {kOthers, 5}});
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
    if (!SetAttribute(source, kAccessList, kOtherMayWrite))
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
    EXPECT_EQ(Attribute(source, kAccessList), kOtherMayWrite);
    EXPECT_EQ(folder.Names(), Names{"notes.txt"});
}

// The capabilities go to the new file only once its text is in (a write clears them), and where
// they cannot be set the conversion is refused rather than losing them.
TEST_F(AttributesTest, CapabilitiesAreSetOnceTheTextIsIn) {
    using namespace std::literals;
    for (const char* refused : {"", "security.capability"}) {
        SCOPED_TRACE(*refused ? "setting them is refused" : "set");
        test::WriteFile(source, text);
        test::WriteFile(folder / "new", "");
        FileHandle from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        FileHandle to(::open((folder / "new").c_str(), O_WRONLY | O_CLOEXEC));
        FakeAttributes attributes{"user.a\0security.capability\0"sv, 0, refused};
        fake = &attributes;
        CarryAttributes(from.native(), to.native(), kFakeCalls);
        EXPECT_EQ(attributes.set, Names{"user.a"});
        const int code = ErrorCode([&] { RestoreSpecialBits(to.native(), kFakeCalls); });
        EXPECT_EQ(code, *refused ? kAttributesNotCarried : 0);
        EXPECT_EQ(attributes.set,
                  *refused ? Names{"user.a"} : (Names{"user.a", "security.capability"}));
        // Only once: a second call has nothing left to put back.
        EXPECT_EQ(ErrorCode([&] { RestoreSpecialBits(to.native(), kFakeCalls); }), 0);
        fake = nullptr;
    }
}

struct Identity {
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::string bytes;
    friend bool operator==(const Identity&, const Identity&) = default;
};

std::ostream& operator<<(std::ostream& out, const Identity& id) {
    return out << id.owner << ":" << id.group << " " << std::oct << id.mode << std::dec << " "
               << id.bytes.size() << " bytes";
}

Identity IdentityOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_uid, st.st_gid, st.st_mode & 07777, test::ReadFile(path)};
}

// The files of another user that tools/test.sh prepares as root (tools/test-users.sh); empty,
// with the reason given, where they are missing or where the test cannot show anything.
fs::path UsersFolder(const char* part, std::string& why) {
    const char* where = std::getenv("ZORVANE_USERS_FOLDER");
    if (!where || !*where) {
        why = "ZORVANE_USERS_FOLDER names no folder of another user's files (tools/test.sh)";
        return {};
    }
    if (::geteuid() == 0) {
        why = "root may replace any file: these refusals are an ordinary user's";
        return {};
    }
    const fs::path folder = fs::path(where) / part;
    if (!fs::is_directory(folder)) {
        why = folder.string() + " was not prepared";
        return {};
    }
    return folder;
}

struct Refusal {
    const char* file;
    int code;
    const char* message;
};

// Each refused before anything is made: the folder holds what it held, the file is as it was.
void ExpectRefusedUntouched(const fs::path& folder, const Refusal& r) {
    SCOPED_TRACE(r.file);
    const fs::path path = folder / r.file;
    const Names names = test::TempFolder::NamesIn(folder);
    const Identity before = IdentityOf(path);
    FaultyFileSystem counted;
    std::string message;
    EXPECT_EQ(ErrorCode([&] { Convert(path, counted); }, &message), r.code);
    EXPECT_EQ(message, r.message);
    for (FileOp op : {FileOp::Create, FileOp::Swap, FileOp::Rename, FileOp::Remove})
        EXPECT_EQ(counted.Calls(op), 0) << FileOpName(op);
    EXPECT_EQ(test::TempFolder::NamesIn(folder), names);
    EXPECT_EQ(IdentityOf(path), before);
}

constexpr char kOwnerRefusal[] =
    "Файл принадлежит другому пользователю: новый файл стал бы вашим, и владелец потерял бы "
    "свои права на него, преобразование отменено";

// Another user's file the user may write, in the user's own folder: the new file would be the
// user's and its owner would lose it, whether the user writes it through its group, its access
// list or as one of the others. The user's own file of a group the user is not in would lose
// its group, and the group's members their access.
TEST(OtherUsersTest, AnotherUsersFileOrGroupIsRefusedUntouched) {
    std::string why;
    const fs::path folder = UsersFolder("others", why);
    if (folder.empty())
        GTEST_SKIP() << why;
    const Refusal refusals[] = {
        {"group.txt", kAttributesNotCarried, kOwnerRefusal},
        {"listed.txt", kAttributesNotCarried, kOwnerRefusal},
        {"others.txt", kAttributesNotCarried, kOwnerRefusal},
        {"mine.txt", kAttributesNotCarried,
         "Вы не состоите в группе файла: новый файл не мог бы остаться в ней, и её участники "
         "потеряли бы свои права на него, преобразование отменено"},
    };
    for (const Refusal& r : refusals)
        ExpectRefusedUntouched(folder, r);
}

// In a sticky folder of root's the user could link the file but never remove the link again.
TEST(OtherUsersTest, AStickyFolderRefusesAnotherUsersFileBeforeAnythingIsMade) {
    std::string why;
    const fs::path folder = UsersFolder("sticky", why);
    if (folder.empty())
        GTEST_SKIP() << why;
    ExpectRefusedUntouched(
        folder, {"notes.txt", 5,
                 "Файл принадлежит другому пользователю, а в его папке (с битом sticky) чужие "
                 "файлы нельзя ни переименовать, ни удалить, преобразование отменено"});
}

// The user's own files where chattr's marks forbid the swap: nothing may be left that nobody
// can remove.
TEST(OtherUsersTest, MarkedFoldersAndFilesAreRefusedBeforeAnythingIsMade) {
    std::string why;
    const fs::path marks = UsersFolder("marks", why);
    if (marks.empty())
        GTEST_SKIP() << why;
    ExpectRefusedUntouched(marks / "append",
                           {"notes.txt", 5,
                            "В папку файла можно только добавлять (chattr +a): из неё ничего "
                            "нельзя удалить или переименовать, преобразование отменено"});
    ExpectRefusedUntouched(
        marks / "fixed",
        {"notes.txt", 5, "Файл защищён от изменений (chattr +i или +a), преобразование отменено"});
}

// Root converts a file of another user: the new file is still theirs, with its group, its bits
// exactly (no owner-write added), its access list, its trusted attributes and its capabilities.
TEST(AsRootTest, AnotherUsersFileStaysTheirs) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file another owner needs root (tools/test.sh runs this as root)";
    test::TempFolder folder;
    const fs::path source = folder / "notes.txt";
    const fs::path backup = folder / "notes.bak";
    const std::string text = Dos(U"Привет, мир\r\n");
    const gid_t group = kOther - 1;
    // Version 2, effective, cap_net_bind_service (10) permitted: as "setcap
    // cap_net_bind_service+ep".
    const std::string capability =
        test::Bytes({0x01, 0, 0, 0x02, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    struct Case {
        mode_t mode;
        bool listed;
    } cases[] = {{0660, false}, {0600, true}, {0646, false}, {0444, false}, {04755, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        test::WriteFile(source, text);
        ASSERT_EQ(::chown(source.c_str(), kOther, group), 0);
        ASSERT_EQ(::chmod(source.c_str(), c.mode), 0);
        if (c.listed &&
            !SetAttribute(
                source, kAccessList,
                AccessListBytes(
                    {{kOwner, 6}, {kUser, 6, kOther + 1}, {kGroup, 0}, {kMask, 6}, {kOthers, 0}})))
            GTEST_SKIP() << "the temp folder's file system keeps no access lists";
        const std::string list = Attribute(source, kAccessList);
        ASSERT_TRUE(SetAttribute(source, "trusted.zorvane", "root's own"));
        ASSERT_TRUE(SetAttribute(source, "security.capability", capability));
        const Identity before = IdentityOf(source);
        Convert(source);
        Identity after = IdentityOf(source);
        EXPECT_EQ(after.bytes, Win(U"Привет, мир\r\n"));
        after.bytes = before.bytes;
        EXPECT_EQ(after, before);
        EXPECT_EQ(IdentityOf(backup), before);
        for (const fs::path& path : {source, backup}) {
            SCOPED_TRACE(path.filename().string());
            EXPECT_EQ(Attribute(path, kAccessList), list);
            EXPECT_EQ(Attribute(path, "trusted.zorvane"), "root's own");
            EXPECT_EQ(Attribute(path, "security.capability"), capability);
        }
        fs::remove(source);
        fs::remove(backup);
    }
}

#endif

}  // namespace
}  // namespace zorvane
