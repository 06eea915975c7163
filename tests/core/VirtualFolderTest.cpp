// A file layer that serves a folder held in memory: the core must reach every file through the
// layer it is handed, so that a complete layer of a test's own serves the whole conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "Fixture.h"
#include "core/CodeTable.h"
#include "core/Conversion.h"
#include "core/Detection.h"
#include "core/FileSystem.h"
#include "core/IoError.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;

class VirtualFolder final : public FileSystem {
public:
    struct File {
        std::string bytes;
        std::uint64_t id;
    };
    std::map<fs::path, std::shared_ptr<File>> names;
    int calls = 0;

    void Put(const fs::path& path, std::string bytes) {
        names[path] = std::make_shared<File>(File{std::move(bytes), ++lastId_});
    }
    std::string At(const fs::path& path) const { return names.at(path)->bytes; }

    FileHandle OpenForInput(const fs::path& path) override { return Hand(Find(path), 0); }
    FileHandle CreateForOutput(const fs::path& path, const FileHandle&, Removal) override {
        ++calls;
        if (names.count(path)) {
            throw IoError(kFileExists);
        }
        Put(path, "");
        return Hand(names[path], 0);
    }
    std::size_t Read(FileHandle& file, char* buffer, std::size_t n) override {
        Opened& o = OpenOf(file);
        const std::size_t got = std::min(n, o.file->bytes.size() - o.position);
        std::memcpy(buffer, o.file->bytes.data() + o.position, got);
        o.position += got;
        return got;
    }
    void Write(FileHandle& file, const char* data, std::size_t n) override {
        OpenOf(file).file->bytes.append(data, n);
    }
    void Sync(FileHandle&) override { ++calls; }
    void Close(FileHandle& file) override {
        OpenOf(file);
        open_.erase(file.native());
        file = FileHandle();
    }
    void Rename(const fs::path& from, const fs::path& to, const fs::path& = {}) override {
        if (names.count(to)) {
            throw IoError(kFileExists);
        }
        Replace(from, to);
    }
    void Replace(const fs::path& from, const fs::path& to) override {
        const auto file = Find(from);
        names.erase(from);
        names[to] = file;
    }
    bool SwapIn(const fs::path& name, const fs::path& replacement, const fs::path& aside) override {
        const auto old = Find(name);
        names[name] = Find(replacement);
        names.erase(replacement);
        names[aside] = old;
        return true;
    }
    void Remove(const fs::path& path) override {
        Find(path);
        names.erase(path);
    }
    void SyncFolder(const fs::path&) override { ++calls; }
    FileState StateOf(const FileHandle& file) override { return StateFrom(*OpenOf(file).file); }
    std::optional<FileState> StateAt(const fs::path& path, Links) override {
        ++calls;
        const auto it = names.find(path);
        if (it == names.end()) {
            return std::nullopt;
        }
        return StateFrom(*it->second);
    }
    std::int64_t SizeOf(const fs::path& path) override {
        return static_cast<std::int64_t>(Find(path)->bytes.size());
    }
    fs::path ResolveLinks(const fs::path& path) override { return path; }
    bool GuardAgainstWriters(FileHandle&) override {
        ++calls;
        return true;
    }
    void LetWritersIn(FileHandle&) override { ++calls; }
    void Lock(FileHandle&) override { ++calls; }
    FileHandle OpenLocked(const fs::path& path) override { return Hand(Find(path), 0); }
    FileHandle HoldLock(const fs::path&) override { return FileHandle(); }

private:
    struct Opened {
        std::shared_ptr<File> file;
        std::size_t position;
    };

    std::shared_ptr<File> Find(const fs::path& path) {
        ++calls;
        const auto it = names.find(path);
        if (it == names.end()) {
            throw IoError(kFileNotFound);
        }
        return it->second;
    }
    FileState StateFrom(const File& file) const {
        return {.volume = 1, .file = file.id, .size = static_cast<std::int64_t>(file.bytes.size())};
    }
    // Each open file is a real handle of the null device, which the handle may close as it likes.
    FileHandle Hand(std::shared_ptr<File> file, std::size_t position) {
        ++calls;
#ifdef _WIN32
        const FileHandle::Native native =
            ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
#else
        const FileHandle::Native native = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
#endif
        open_[native] = Opened{std::move(file), position};
        return FileHandle(native);
    }
    Opened& OpenOf(const FileHandle& file) {
        ++calls;
        return open_.at(file.native());
    }

    std::map<FileHandle::Native, Opened> open_;
    std::uint64_t lastId_ = 0;
};

TEST(VirtualFolderTest, AHandedInLayerServesTheWholeConversion) {
#ifdef _WIN32
    const fs::path folder = L"V:\\nowhere-on-disk";
#else
    const fs::path folder = "/nowhere-on-disk";
#endif
    ASSERT_FALSE(fs::exists(folder));
    const fs::path source = folder / "notes.txt";
    const std::string dos = test::Dos(U"Привет, мир!\r\n");
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "backup kept" : "backup deleted");
        VirtualFolder files;
        files.Put(source, dos);
        files.Put(folder / "notes.bak", "older backup");
        EXPECT_TRUE(FileExists(files, source));
        EXPECT_EQ(FileSize(files, source), static_cast<std::int64_t>(dos.size()));
        EXPECT_EQ(DetectEncoding(source, files), "Dos");
        ConversionFiles conversion = OpenConversion(source, files);
        RecodeFile(conversion, DosToWin, [] {});
        CloseConversion(conversion, keep);
        EXPECT_EQ(files.At(source), test::Win(U"Привет, мир!\r\n"));
        EXPECT_EQ(files.names.size(), keep ? 2u : 1u);
        if (keep) {
            EXPECT_EQ(files.At(folder / "notes.bak"), dos);
        }
        EXPECT_GT(files.calls, 0);
    }
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace zorvane
