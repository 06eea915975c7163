#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/FileSystem.h"

namespace zorvane {

// The name of one of a conversion's own files beside the source: hidden where the system hides
// dot-names, tagged so that no user file is taken for one, and made from the source's name, so
// that the next conversion of the same file finds what a killed one left. A name too long to take
// the tag is replaced by its checksum, which is the same on every build and system.
std::filesystem::path OwnName(const std::filesystem::path& source, std::string_view ending);
// What each of those names begins with.
inline constexpr std::string_view kOwnNameTag = ".zorvane-";

// The source's file name as the record keeps it: its bytes as the system spells it.
std::string RecordName(const std::filesystem::path& source);

// Which file a state is, and the version of it: what the record keeps of a file.
struct RecordedFile {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::uint64_t fileHigh = 0;
    std::int64_t born = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;

    static RecordedFile Of(const FileState& state) noexcept;
    // The same file (number, volume, birth), neither resized nor written since.
    bool Is(const FileState& state) const noexcept;
    friend bool operator==(const RecordedFile&, const RecordedFile&) = default;
};

// A file's bytes as a conversion read or wrote them: how many, and their checksum.
struct Contents {
    std::int64_t size = 0;
    std::uint64_t sum = 0;
    friend bool operator==(const Contents&, const Contents&) = default;
};

// What a conversion wrote down, beside the file, of what it is doing: read back by the next
// conversion of the same file when this one was killed. Each line carries its own checksum; the
// last may be torn by a kill in its writing, which means only that the change it announced was
// never made.
struct Record {
    std::string name;  // the source's file name, as bytes: tells a hashed record name's owner
    RecordedFile source;
    std::optional<RecordedFile> olderBackup;
    // What the older backup holds, where the volume's renames move write times: there its bytes,
    // not its write time, tell that it was not written since.
    std::optional<Contents> olderHeld;
    // Once the new text is complete: the source as read, the new text as written, and which file
    // the new text is.
    std::optional<Contents> read;
    std::optional<Contents> written;
    RecordedFile newText;
    // The changes announced, in order, each before it was made: "swap", "prior" (the older
    // backup aside), "backup", "mark" (without a lease: the backup marked), "drop" (the backup
    // deleted). A step a build does not know is read and passed over.
    std::vector<std::string> steps;

    bool Announced(std::string_view step) const;
};

// The record of one running conversion. Each Note is durable before it returns, so that the
// change it announces may be made; the record goes with End.
class RecordWriter {
public:
    RecordWriter() = default;
    RecordWriter(RecordWriter&& other) noexcept
        : files_(std::exchange(other.files_, nullptr)),
          path_(std::move(other.path_)),
          file_(std::move(other.file_)) {}
    RecordWriter& operator=(RecordWriter&&) = delete;

    // Writes and syncs the record's first line under path, and the folder with it; the file is
    // locked against other conversions for as long as it is open. `model` gives its rights.
    void Begin(FileSystem& files, const std::filesystem::path& path, const FileHandle& model,
               const Record& record);
    // The new text complete (record.read, .written, .newText), and the changes to come.
    void NoteWritten(const Record& record, const std::vector<std::string_view>& steps);
    // Removes the record; never fails (a record left over is read and cleared next time).
    void End() noexcept;
    bool active() const noexcept { return files_ != nullptr; }

private:
    void Put(const std::string& lines);
    static std::string Steps(const std::vector<std::string_view>& steps);

    FileSystem* files_ = nullptr;
    std::filesystem::path path_;
    FileHandle file_;
};

// The record at path, when it is whole, of this version, and of the file `source`; nothing when
// it cannot be read as such (torn, of another version, of another file).
std::optional<Record> ReadRecord(FileSystem& files, const std::filesystem::path& path,
                                 const std::filesystem::path& source);

// The size and checksum of the file at path, read through.
Contents ContentsOf(FileSystem& files, const std::filesystem::path& path);

// The file at path, whose state is given, is the older backup as the record found it: the same
// file, and by its bytes where the record summed them, else by its size and write time.
bool IsOlderBackup(FileSystem& files, const Record& record, const std::filesystem::path& path,
                   const FileState& state);

}  // namespace zorvane
