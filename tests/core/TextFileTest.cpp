#include "core/TextFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fixture.h"
#include "core/IoError.h"
#include "testing/FaultyFileSystem.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr std::size_t kB = kBufferSize;

class TextFileTest : public ::testing::Test {
protected:
    fs::path Make(std::string_view bytes, const char* name = "text.txt") {
        const fs::path path = folder / name;
        test::WriteFile(path, bytes);
        return path;
    }

    // The text as NextChar delivers it, checking AtEndOfText before each byte; then 0x1A for ever.
    static std::string ReadChars(TextInput& in) {
        std::string text;
        while (!in.AtEndOfText()) {
            text.push_back(static_cast<char>(in.NextChar()));
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(in.NextChar(), kEndOfText);
            EXPECT_TRUE(in.AtEndOfText());
        }
        return text;
    }

    // Line after line, NextLine then skip the line end, until the end of text: the lines of the
    // text as a reader that goes line by line meets them.
    static std::vector<std::string> ReadLines(TextInput& in) {
        std::vector<std::string> lines;
        do {
            lines.push_back(in.NextLine());
            in.SkipLineEnd();
        } while (!in.AtEndOfText());
        return lines;
    }

    test::TempFolder folder;
};

template <class Fn>
void ExpectIoError(int code, const std::string& message, Fn&& fn) {
    try {
        fn();
        ADD_FAILURE() << "no IoError, expected code " << code;
    } catch (const IoError& e) {
        EXPECT_EQ(e.code(), code);
        EXPECT_EQ(std::string(e.what()), message);
    }
}

struct CharsCase {
    const char* name;
    std::string bytes;
    std::string text;  // what NextChar delivers before the end
};

TEST_F(TextFileTest, NextCharStopsAtThePhysicalEndOrTheFirst0x1A) {
    const std::string big = test::NoiseText(kB);
    const CharsCase cases[] = {
        {"empty", "", ""},
        {"A B 0x1A C D", Bytes({'A', 'B', 0x1A, 'C', 'D'}), "AB"},
        {"0x1A first", Bytes({0x1A, 'A'}), ""},
        {"0x1A last", Bytes({'A', '\r', '\n', 0x1A}), "A\r\n"},
        {"CR LF and upper half pass", Bytes({'\r', 0x80, '\n', 0xFF, 0x00}),
         Bytes({'\r', 0x80, '\n', 0xFF, 0x00})},
        {"exactly one buffer", big, big},
        {"0x1A as the first byte of the second buffer", big + Bytes({0x1A, 'x'}), big},
        {"0x1A as the last byte of the first buffer", big.substr(1) + Bytes({0x1A, 'x'}),
         big.substr(1)},
        {"three buffers and a bit", big + big + big + "tail", big + big + big + "tail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextInput in(Make(c.bytes), SharedFaultyFileSystem());
        EXPECT_EQ(ReadChars(in), c.text);
        in.Close();
    }
}

TEST_F(TextFileTest, AtEndOfTextConsumesNothing) {
    TextInput in(Make(Bytes({'A', 'B', 0x1A, 'C', 'D'})), SharedFaultyFileSystem());
    EXPECT_FALSE(in.AtEndOfText());
    EXPECT_FALSE(in.AtEndOfText());
    EXPECT_EQ(in.NextChar(), 'A');
    EXPECT_FALSE(in.AtEndOfText());
    EXPECT_EQ(in.NextChar(), 'B');
    EXPECT_TRUE(in.AtEndOfText());
    EXPECT_TRUE(in.AtEndOfText());
    EXPECT_EQ(in.NextChar(), kEndOfText);
}

struct LinesCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

TEST_F(TextFileTest, NextLineDropsCarriageReturnsAndEndsAtLineFeedOrEndOfText) {
    const std::string longLine = test::NoiseText(2 * kB + 20000, 7);
    std::string longClean;
    for (char c : longLine) {
        if (c != '\n' && c != '\r')
            longClean.push_back(c);
    }
    std::string straddle(kB - 1, 'a');  // CR the last byte of a buffer, LF the first of the next
    const LinesCase cases[] = {
        {"CR LF ends the line", Bytes({'a', 'b', '\r', '\n', 'c', 'd'}), {"ab", "cd"}},
        {"lone CR is dropped", Bytes({'a', 'b', '\r', 'c', 'd', '\n'}), {"abcd"}},
        {"CR CR LF", Bytes({'a', '\r', '\r', '\n', 'b'}), {"a", "b"}},
        {"LF alone", "a\nb\n", {"a", "b"}},
        {"empty lines", "\n\r\n\nz", {"", "", "", "z"}},
        {"0x1A inside a line", Bytes({'a', 'b', 0x1A, 'c', '\n', 'd'}), {"ab"}},
        {"0x1A on a later line", Bytes({'a', '\n', 'b', 0x1A, '\n', 'c'}), {"a", "b"}},
        {"empty file", "", {""}},
        {"a line of 1000 bytes", std::string(1000, 'x') + "\ny", {std::string(1000, 'x'), "y"}},
        {"a line longer than two buffers", longClean + "\r\nnext", {longClean, "next"}},
        {"CR and LF either side of a buffer boundary", straddle + "\r\nb", {straddle, "b"}},
        {"LF as the first byte of a buffer",
         std::string(kB, 'a') + "\nb",
         {std::string(kB, 'a'), "b"}},
        {"0x1A as the first byte of a buffer",
         std::string(kB, 'a') + Bytes({0x1A}) + "b\n",
         {std::string(kB, 'a')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextInput in(Make(c.bytes), SharedFaultyFileSystem());
        EXPECT_EQ(ReadLines(in), c.lines);
    }
}

TEST_F(TextFileTest, NextLineLeavesTheLineFeedUnread) {
    TextInput in(Make("ab\ncd"), SharedFaultyFileSystem());
    EXPECT_EQ(in.NextLine(), "ab");
    EXPECT_EQ(in.NextLine(), "");
    EXPECT_EQ(in.NextChar(), '\n');
    EXPECT_EQ(in.NextLine(), "cd");
    EXPECT_TRUE(in.AtEndOfText());
}

TEST_F(TextFileTest, NextLineEndsAtThe0x1AAndLeavesTheTextEnded) {
    TextInput in(Make(Bytes({'a', 'b', 0x1A, 'c', '\n', 'd'})), SharedFaultyFileSystem());
    EXPECT_EQ(in.NextLine(), "ab");
    EXPECT_TRUE(in.AtEndOfText());
    EXPECT_EQ(in.NextLine(), "");
    EXPECT_EQ(in.NextChar(), kEndOfText);
}

TEST_F(TextFileTest, TextIsTheBufferedBlockUpToTheEndMark) {
    {
        TextInput in(Make(std::string(kB, 'a') + Bytes({'b', 0x1A, 'c'})),
                     SharedFaultyFileSystem());
        EXPECT_EQ(in.Text(), std::string(kB, 'a'));
        in.Consume(kB);
        EXPECT_EQ(in.Text(), "b");
        in.Consume(1);
        EXPECT_TRUE(in.Text().empty());
        EXPECT_TRUE(in.AtEndOfText());
    }
    {
        TextInput in(Make("xyz"), SharedFaultyFileSystem());
        EXPECT_EQ(in.Text(), "xyz");
        in.Consume(3);
        EXPECT_TRUE(in.Text().empty());
    }
}

TEST_F(TextFileTest, ReservedRoomIsWrittenInOrderWithSingleBytes) {
    const fs::path model = Make("m");
    std::string expected;
    {
        TextInput in(model, SharedFaultyFileSystem());
        TextOutput out(folder / "out.txt", in);
        for (int round = 0; round < 5; ++round) {
            std::size_t n = kB / 2 + 3;
            char* room = out.Reserve(n);
            ASSERT_GE(n, 1u);
            std::fill(room, room + n, static_cast<char>('0' + round));
            out.Append(n - 1);  // the last byte of the room is not kept
            expected.append(n - 1, static_cast<char>('0' + round));
            out.Write('|');
            expected.push_back('|');
        }
        out.Close();
    }
    EXPECT_EQ(test::ReadFile(folder / "out.txt"), expected);
}

TEST_F(TextFileTest, SkipLineEndStopsAfterTheLineFeedOrAtTheEndOfText) {
    {
        TextInput in(Make("abc\r\ndef"), SharedFaultyFileSystem());
        in.SkipLineEnd();
        EXPECT_EQ(in.NextChar(), 'd');
    }
    {
        TextInput in(Make(Bytes({'a', 0x1A, '\n', 'b'})), SharedFaultyFileSystem());
        in.SkipLineEnd();
        EXPECT_TRUE(in.AtEndOfText());
        EXPECT_EQ(in.NextChar(), kEndOfText);
    }
    {
        TextInput in(Make(std::string(kB + 5, 'a') + "\nz"), SharedFaultyFileSystem());
        in.SkipLineEnd();
        EXPECT_EQ(in.NextChar(), 'z');
        EXPECT_TRUE(in.AtEndOfText());
    }
    {
        TextInput in(Make("no line feed"), SharedFaultyFileSystem());
        in.SkipLineEnd();
        EXPECT_TRUE(in.AtEndOfText());
    }
}

TEST_F(TextFileTest, AFailedReadLosesNoPlace) {
    const std::string bytes = test::NoiseText(2 * kB, 4);
    TextInput in(Make(bytes), SharedFaultyFileSystem());
    for (std::size_t i = 0; i < kB; ++i)
        ASSERT_EQ(in.NextChar(), static_cast<std::uint8_t>(bytes[i]));
    InjectFault({FileOp::Read, 1, 5});
    EXPECT_THROW(in.NextChar(), IoError);
    ClearFault();
    EXPECT_EQ(ReadChars(in), bytes.substr(kB));
}

TEST_F(TextFileTest, OpenForInputRefusals) {
    fs::create_directory(folder / "sub");
    ExpectIoError(2, "File not found",
                  [&] { TextInput in(folder / "missing.txt", SharedFaultyFileSystem()); });
    ExpectIoError(3, "Invalid filename",
                  [&] { TextInput in(folder / "nowhere" / "a.txt", SharedFaultyFileSystem()); });
    ExpectIoError(5, "File access denied",
                  [&] { TextInput in(folder / "sub", SharedFaultyFileSystem()); });
}

TEST_F(TextFileTest, OutputWritesEveryByteUnchanged) {
    const fs::path model = Make("m");
    const std::string bytes = test::AllBytes() + test::NoiseText(2 * kB + 3) + Bytes({0x1A});
    {
        TextInput in(model, SharedFaultyFileSystem());
        TextOutput out(folder / "out.txt", in);
        for (char c : bytes)
            out.Write(static_cast<std::uint8_t>(c));
        out.Close();
    }
    EXPECT_EQ(test::ReadFile(folder / "out.txt"), bytes);
}

TEST_F(TextFileTest, OutputNeverOpensAnExistingFile) {
    const fs::path model = Make("m");
    const fs::path existing = Make("keep me", "existing.txt");
    TextInput in(model, SharedFaultyFileSystem());
    ExpectIoError(80, "I/O error 80", [&] { TextOutput out(existing, in); });
    EXPECT_EQ(test::ReadFile(existing), "keep me");
    ExpectIoError(3, "Invalid filename", [&] { TextOutput out(folder / "nowhere" / "o.txt", in); });
}

TEST_F(TextFileTest, AbandonedOutputLeavesTheBufferUnwritten) {
    const fs::path model = Make("m");
    {
        TextInput in(model, SharedFaultyFileSystem());
        TextOutput out(folder / "out.txt", in);
        out.Write('x');
        out.Abandon();
    }
    EXPECT_EQ(test::ReadFile(folder / "out.txt"), "");
}

TEST_F(TextFileTest, FileSystemOperations) {
    const fs::path file = Make("12345");
    fs::create_directory(folder / "sub");
    EXPECT_TRUE(FileExists(SharedFaultyFileSystem(), file));
    EXPECT_FALSE(FileExists(SharedFaultyFileSystem(), folder / "sub"));
    EXPECT_FALSE(FileExists(SharedFaultyFileSystem(), folder / "missing"));
    EXPECT_FALSE(FileExists(SharedFaultyFileSystem(), folder / "missing" / "deeper"));

    // A time stamp before 1980 does not matter.
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(24 * 365 * 50));
    EXPECT_TRUE(FileExists(SharedFaultyFileSystem(), file));

    EXPECT_EQ(FileSize(SharedFaultyFileSystem(), file), 5);
    EXPECT_EQ(FileSize(SharedFaultyFileSystem(), Make("", "empty.txt")), 0);
    ExpectIoError(2, "File not found",
                  [&] { FileSize(SharedFaultyFileSystem(), folder / "missing"); });

    const fs::path other = Make("other", "other.txt");
    EXPECT_FALSE(RenameFile(SharedFaultyFileSystem(), file, other));  // never replaces
    EXPECT_EQ(test::ReadFile(file), "12345");
    EXPECT_EQ(test::ReadFile(other), "other");
    EXPECT_FALSE(RenameFile(SharedFaultyFileSystem(), folder / "missing", folder / "x"));
    EXPECT_TRUE(RenameFile(SharedFaultyFileSystem(), file, folder / "moved.txt"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(test::ReadFile(folder / "moved.txt"), "12345");

    RemoveFile(SharedFaultyFileSystem(), folder / "moved.txt");
    EXPECT_FALSE(fs::exists(folder / "moved.txt"));
    ExpectIoError(2, "File not found",
                  [&] { RemoveFile(SharedFaultyFileSystem(), folder / "moved.txt"); });
}

TEST_F(TextFileTest, SameFileSeesHardLinks) {
    const fs::path a = Make("a", "a.txt");
    const fs::path b = Make("a", "b.txt");
    fs::create_hard_link(a, folder / "link.txt");
    EXPECT_TRUE(SameFile(SharedFaultyFileSystem(), a, folder / "link.txt"));
    EXPECT_TRUE(SameFile(SharedFaultyFileSystem(), a, a));
    EXPECT_FALSE(SameFile(SharedFaultyFileSystem(), a, b));
    EXPECT_FALSE(SameFile(SharedFaultyFileSystem(), a, folder / "missing"));
}

TEST(IoErrorTest, MessagesFollowTheCode) {
    const std::pair<int, const char*> cases[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {32, "I/O error 32"},
        {112, "I/O error 112"},
        {10005, "I/O error 10005"},
    };
    for (auto [code, message] : cases) {
        EXPECT_EQ(IoError(code).code(), code);
        EXPECT_EQ(std::string(IoError(code).what()), message);
    }
    EXPECT_NE(std::string(IoError(kBackupIsSource).what()),
              "I/O error " + std::to_string(kBackupIsSource));
}

struct NameCase {
    std::string path;
    PathStyle style;
    std::string withBak;
    std::string lastName;
};

TEST(PathNameTest, ReplaceExtensionAndLastName) {
    const NameCase cases[] = {
        {R"(C:\dir\notes.txt)", PathStyle::Windows, R"(C:\dir\notes.bak)", "notes.txt"},
        {R"(C:\dir\readme)", PathStyle::Windows, R"(C:\dir\readme.bak)", "readme"},
        {R"(C:\old.docs\readme)", PathStyle::Windows, R"(C:\old.docs\readme.bak)", "readme"},
        {R"(C:\dir\archive.tar.gz)", PathStyle::Windows, R"(C:\dir\archive.tar.bak)",
         "archive.tar.gz"},
        {R"(C:\dir\notes.)", PathStyle::Windows, R"(C:\dir\notes.bak)", "notes."},
        {R"(C:notes.txt)", PathStyle::Windows, R"(C:notes.bak)", "C:notes.txt"},
        {R"(C:old.docs)", PathStyle::Windows, R"(C:old.bak)", "C:old.docs"},
        {R"(D:readme)", PathStyle::Windows, R"(D:readme.bak)", "D:readme"},
        {R"(C:\dir\)", PathStyle::Windows, R"(C:\dir\.bak)", ""},
        {"/home/u/notes.txt", PathStyle::Posix, "/home/u/notes.bak", "notes.txt"},
        {"/home/u/readme", PathStyle::Posix, "/home/u/readme.bak", "readme"},
        {"/home/old.docs/readme", PathStyle::Posix, "/home/old.docs/readme.bak", "readme"},
        {"notes.txt", PathStyle::Posix, "notes.bak", "notes.txt"},
        // On POSIX a backslash and a colon are parts of a name.
        {R"(/home/u/a.b\c)", PathStyle::Posix, "/home/u/a.bak", R"(a.b\c)"},
        {"/home/a.b:c", PathStyle::Posix, "/home/a.bak", "a.b:c"},
        // A name whose only dot is its first is hidden, and has no extension.
        {R"(C:\dir\.notes)", PathStyle::Windows, R"(C:\dir\.notes.bak)", ".notes"},
        {R"(C:.notes)", PathStyle::Windows, R"(C:.notes.bak)", "C:.notes"},
        {R"(C:\.d\.notes.txt)", PathStyle::Windows, R"(C:\.d\.notes.bak)", ".notes.txt"},
        {"/home/u/.notes", PathStyle::Posix, "/home/u/.notes.bak", ".notes"},
        {"/home/u/.notes.txt", PathStyle::Posix, "/home/u/.notes.bak", ".notes.txt"},
        {"/home/.config/notes", PathStyle::Posix, "/home/.config/notes.bak", "notes"},
        {"/home/u/..notes", PathStyle::Posix, "/home/u/..bak", "..notes"},
        {".notes", PathStyle::Posix, ".notes.bak", ".notes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceExtension(c.path, ".bak", c.style), c.withBak) << c.path;
        EXPECT_EQ(LastName(c.path, c.style), c.lastName) << c.path;
    }
}

TEST(PathNameTest, NativePathsTakeTheBackupExtension) {
    const fs::path dir = fs::path("some.dir") / "notes.txt";
    EXPECT_EQ(ReplaceExtension(dir, ".bak"), fs::path("some.dir") / "notes.bak");
    EXPECT_EQ(ReplaceExtension(fs::path("some.dir") / "readme", ".bak"),
              fs::path("some.dir") / "readme.bak");
}

#ifndef _WIN32

TEST_F(TextFileTest, SizeIsSixtyFourBit) {
    const fs::path file = Make("");
    fs::resize_file(file, (std::uintmax_t{5} << 30) + 3);  // sparse
    EXPECT_EQ(FileSize(SharedFaultyFileSystem(), file), (std::int64_t{5} << 30) + 3);
}

// A folder has no size of a text: measuring one is refused as opening it would be.
TEST_F(TextFileTest, AFolderIsNotMeasured) {
    fs::create_directory(folder / "sub");
    ExpectIoError(5, "File access denied",
                  [&] { FileSize(SharedFaultyFileSystem(), folder / "sub"); });
}

TEST_F(TextFileTest, PermissionRefusals) {
    if (!test::PermissionsApply())
        GTEST_SKIP() << "root passes every permission check";
    const fs::path readOnly = Make("r", "readonly.txt");
    fs::permissions(readOnly, fs::perms::owner_read);
    ExpectIoError(5, "File access denied", [&] { FileSize(SharedFaultyFileSystem(), readOnly); });
    const fs::path unreadable = Make("u", "unreadable.txt");
    fs::permissions(unreadable, fs::perms::none);
    ExpectIoError(5, "File access denied",
                  [&] { TextInput in(unreadable, SharedFaultyFileSystem()); });
}

TEST_F(TextFileTest, TooManyOpenFilesIsCodeFour) {
    if (test::kSanitized) {
        GTEST_SKIP() << "the sanitizers' own checks need descriptors (a pipe) to work";
    }
    const fs::path file = Make("x");
    test::LimitGuard limit(RLIMIT_NOFILE, test::DescriptorLimitLeaving(0));
    ExpectIoError(4, "Too many open files", [&] { TextInput in(file, SharedFaultyFileSystem()); });
    ExpectIoError(4, "Too many open files", [&] { FileSize(SharedFaultyFileSystem(), file); });
}

TEST_F(TextFileTest, DiskFullWriteIsCode112) {
    const fs::path model = Make("m");
    TextInput in(model, SharedFaultyFileSystem());
    TextOutput out(folder / "out.txt", in);
    for (std::size_t i = 0; i < kB + 1; ++i)
        out.Write('x');
    test::LimitGuard limit(RLIMIT_FSIZE, 1000);
    ExpectIoError(112, "I/O error 112", [&] { out.Close(); });
}

TEST_F(TextFileTest, OsErrorsMapToCodes) {
    const fs::path file = Make("x");
    const std::pair<int, int> cases[] = {
        {ENOENT, 2},   {ENOTDIR, 3}, {EMFILE, 4},        {ENFILE, 4},  {EACCES, 5},
        {EPERM, 5},    {EROFS, 5},   {EBUSY, 32},        {EEXIST, 80}, {ENOSPC, 112},
        {EDQUOT, 112}, {EFBIG, 112}, {EIO, 10000 + EIO},
    };
    for (auto [error, code] : cases) {
        InjectFault({FileOp::Open, 1, error});
        ExpectIoError(code, IoErrorMessage(code),
                      [&] { TextInput in(file, SharedFaultyFileSystem()); });
    }
    ClearFault();
}

TEST_F(TextFileTest, ResolveLinksFollowsTheChain) {
    const fs::path real = Make("r", "real.txt");
    fs::create_directory(folder / "sub");
    fs::create_symlink("../real.txt", folder / "sub" / "one");
    fs::create_symlink("one", folder / "sub" / "two");
    EXPECT_EQ(SharedFaultyFileSystem().ResolveLinks(folder / "sub" / "two"), fs::canonical(real));
    EXPECT_EQ(SharedFaultyFileSystem().ResolveLinks(real), real);
    EXPECT_EQ(SharedFaultyFileSystem().ResolveLinks(folder / "missing"), folder / "missing");
}

#endif

}  // namespace
}  // namespace zorvane
