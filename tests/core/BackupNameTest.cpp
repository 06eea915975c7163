// The backup's name: the extension ".bak" in place of the file's own, where a name whose only dot
// is its first has none, as std::filesystem reads names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fixture.h"
#include "core/CodeTable.h"
#include "core/Conversion.h"
#include "core/TextFile.h"
#include "testing/FaultyFileSystem.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using test::Dos;
using test::Win;
using Names = std::vector<std::string>;

TEST(BackupNameTest, AHiddenNameHasNoExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {".notes", ".notes.bak"},     {".memo", ".memo.bak"},
        {".notes.txt", ".notes.bak"}, {".a.b.c", ".a.b.bak"},
        {"..notes", "..bak"},         {"notes.txt", "notes.bak"},
        {"notes.doc", "notes.bak"},   {"readme", "readme.bak"},
        {"notes.", "notes.bak"},      {"archive.tar.gz", "archive.tar.bak"},
    };
    const fs::path folder = fs::path("some.dir") / ".hidden.dir";
    for (const auto& [name, backup] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(BackupOf(folder / name), folder / backup);
        // As the standard library reads the name.
        EXPECT_EQ(BackupOf(folder / name), (folder / name).replace_extension(".bak"));
    }
}

class BackupNameConversionTest : public ::testing::Test {
protected:
    void Convert(const std::string& name, bool keep) {
        ConversionFiles conversion = OpenConversion(folder / name, SharedFaultyFileSystem());
        RecodeFile(conversion, DosToWin, [] {});
        CloseConversion(conversion, keep);
    }

    test::TempFolder folder;
};

// Two hidden files of one folder once shared the backup ".bak": the second conversion replaced
// the first one's backup. Each now has its own; names that differ only in their extension still
// share one, the later conversion's, as the backup name has always been made.
TEST_F(BackupNameConversionTest, EachHiddenFileKeepsABackupOfItsOwn) {
    struct Case {
        const char* name;
        Names files;
        Names after;                      // the folder after converting each file in turn
        std::vector<std::string> backed;  // the backup of each file, in the same order
    } cases[] = {
        {"two hidden files",
         {".notes", ".memo"},
         {".memo", ".memo.bak", ".notes", ".notes.bak"},
         {".notes.bak", ".memo.bak"}},
        {"hidden files with extensions",
         {".notes.txt", ".memo.txt"},
         {".memo.bak", ".memo.txt", ".notes.bak", ".notes.txt"},
         {".notes.bak", ".memo.bak"}},
        // As "readme" and "readme.txt" do.
        {"a hidden name and the same with an extension",
         {".notes", ".notes.txt"},
         {".notes", ".notes.bak", ".notes.txt"},
         {".notes.bak", ".notes.bak"}},
        {"names that differ in their extension",
         {"a.txt", "a.doc"},
         {"a.bak", "a.doc", "a.txt"},
         {"a.bak", "a.bak"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> texts;
        for (const auto& file : c.files) {
            texts.push_back(Dos(U"Текст ") + file);
            test::WriteFile(folder / file, texts.back());
        }
        for (const auto& file : c.files) {
            Convert(file, true);
        }
        EXPECT_EQ(folder.Names(), c.after);
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            SCOPED_TRACE(c.files[i]);
            EXPECT_EQ(test::ReadFile(folder / c.files[i]), Win(U"Текст ") + c.files[i]);
            // A shared backup holds the later file's text.
            std::size_t owner = i;
            for (std::size_t j = i + 1; j < c.files.size(); ++j) {
                if (c.backed[j] == c.backed[i]) {
                    owner = j;
                }
            }
            EXPECT_EQ(test::ReadFile(folder / c.backed[i]), texts[owner]);
        }
        for (const auto& name : folder.Names()) {
            fs::remove(folder / name);
        }
    }
}

}  // namespace
}  // namespace zorvane
