#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Fixture.h"
#include "core/AccessKept.h"
#include "core/IoError.h"
#include "testing/FaultyFileSystem.h"

namespace zorvane {
namespace {

using test::ErrorCode;

// A layer that tells of owners as it is told.
class Owners final : public ForwardingFileSystem {
public:
    std::optional<Ownership> OwnershipOf(const std::filesystem::path&) override { return told; }
    std::optional<Ownership> told;
};

// The user's own file, of a group the user is in, in the user's own plain folder.
Ownership Own() {
    Ownership o;
    o.owner = o.folderOwner = o.user = 1000;
    o.group = o.folderGroup = 100;
    o.inGroup = true;
    return o;
}

TEST(AccessKeptTest, RefusesWhereTheOwnerTheGroupOrTheSwapCannotStay) {
    constexpr int kNotCarried = kAttributesNotCarried;
    struct Case {
        const char* name;
        void (*change)(Ownership&);
        int code;
    } cases[] = {
        {"the user's own file", [](Ownership&) {}, 0},
        {"another's file", [](Ownership& o) { o.owner = 1001; }, kNotCarried},
        {"another's file, in another's folder",
         [](Ownership& o) { o.owner = o.folderOwner = 1001; }, kNotCarried},
        {"another's file, as root",
         [](Ownership& o) {
             o.owner = 1001;
             o.user = 0;
             o.privileged = true;
         },
         0},
        {"a group the user is not in", [](Ownership& o) { o.inGroup = false; }, kNotCarried},
        {"a group the user is not in, as root",
         [](Ownership& o) {
             o.inGroup = false;
             o.privileged = true;
         },
         0},
        // A set-group folder gives every new file its group, member or not.
        {"a group the user is not in, the folder's, which it gives",
         [](Ownership& o) {
             o.inGroup = false;
             o.folderGivesGroup = true;
         },
         0},
        {"a group the user is not in, which the folder does not give",
         [](Ownership& o) {
             o.inGroup = false;
             o.folderGivesGroup = true;
             o.folderGroup = 101;
         },
         kNotCarried},
        // On FAT or FUSE a file's owner and group are the volume's, whoever makes it.
        {"another's file on a volume that owns its files",
         [](Ownership& o) {
             o.owner = 0;
             o.group = 0;
             o.inGroup = false;
             o.volumeOwns = true;
         },
         0},
        {"a sticky folder, the user's file", [](Ownership& o) { o.folderSticky = true; }, 0},
        {"a sticky folder of the user's, another's file",
         [](Ownership& o) {
             o.folderSticky = true;
             o.owner = 1001;
         },
         kNotCarried},
        {"a sticky folder of another's, another's file",
         [](Ownership& o) {
             o.folderSticky = true;
             o.owner = o.folderOwner = 1001;
         },
         5},
        {"a sticky folder of another's, another's file, on a volume that owns its files",
         [](Ownership& o) {
             o.folderSticky = true;
             o.owner = o.folderOwner = 1001;
             o.volumeOwns = true;
         },
         5},
        {"a sticky folder of another's, another's file, as root",
         [](Ownership& o) {
             o.folderSticky = true;
             o.owner = o.folderOwner = 1001;
             o.privileged = true;
         },
         0},
        {"an append-only folder", [](Ownership& o) { o.folderAppendOnly = true; }, 5},
        {"an append-only folder, as root",
         [](Ownership& o) {
             o.folderAppendOnly = true;
             o.privileged = true;
         },
         5},
        {"an immutable folder", [](Ownership& o) { o.folderFixed = true; }, 5},
        {"an immutable or append-only file, as root",
         [](Ownership& o) {
             o.fileFixed = true;
             o.privileged = true;
         },
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owners files;
        files.told = Own();
        c.change(*files.told);
        std::string message;
        EXPECT_EQ(ErrorCode([&] { CheckAccessKept(files, "notes.txt"); }, &message), c.code);
        if (c.code != 0) {
            // Each refusal says why, in a message of its own.
            EXPECT_NE(message, IoErrorMessage(c.code));
            EXPECT_NE(message.find("преобразование отменено"), std::string::npos) << message;
        }
    }
}

// Where the system has no owners to tell of (or nothing is there), opening the file decides.
TEST(AccessKeptTest, NothingKnownRefusesNothing) {
    Owners files;
    EXPECT_EQ(ErrorCode([&] { CheckAccessKept(files, "notes.txt"); }), 0);
}

}  // namespace
}  // namespace zorvane
