#include "core/ConversionRecord.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <sstream>

#include "core/Checksum.h"
#include "core/IoError.h"
#include "core/TextFile.h"

namespace zorvane {

std::filesystem::path OwnName(const std::filesystem::path& source, std::string_view ending) {
    using Char = std::filesystem::path::value_type;
    constexpr std::size_t kLongestName = 200;
    std::basic_string<Char> name(source.filename().native());
    if (name.size() > kLongestName) {
        const std::string_view bytes(reinterpret_cast<const char*>(name.data()),
                                     name.size() * sizeof(Char));
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx",
                      static_cast<unsigned long long>(ChecksumOf(bytes)));
        name.assign(hash, hash + 16);
    }
    std::basic_string<Char> own(kOwnNameTag.begin(), kOwnNameTag.end());
    own += name;
    own.append(ending.begin(), ending.end());
    return source.parent_path() / own;
}

std::string RecordName(const std::filesystem::path& source) {
    const auto name = source.filename().native();
    return std::string(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(name[0]));
}

RecordedFile RecordedFile::Of(const FileState& state) noexcept {
    return {state.volume, state.file, state.fileHigh, state.born, state.size, state.modified};
}

bool RecordedFile::Is(const FileState& state) const noexcept {
    FileState same = state;
    same.volume = volume;
    same.file = file;
    same.fileHigh = fileHigh;
    same.born = born;
    return state.SameFileAs(same) && state.size == size && state.modified == modified;
}

bool Record::Announced(std::string_view step) const {
    for (const std::string& s : steps) {
        if (s == step) {
            return true;
        }
    }
    return false;
}

namespace {

// 2: the checksums are CRC-64 (they were xxHash64).
constexpr std::string_view kVersion = "zorvane-record-2";
constexpr std::size_t kLongestRecord = 64 * 1024;

std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        if (error != std::errc() || end != hex.data() + i + 2) {
            return std::nullopt;
        }
        out += static_cast<char>(value);
    }
    return out;
}

std::string Fields(const RecordedFile& f) {
    std::ostringstream out;
    out << f.volume << ' ' << f.file << ' ' << f.fileHigh << ' ' << f.born << ' ' << f.size << ' '
        << f.modified;
    return out.str();
}

// A line as written: its text, then its checksum, so that a torn one is told.
std::string Line(const std::string& text) {
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(ChecksumOf(text)));
    return text + ' ' + sum + '\n';
}

std::optional<std::string> CheckedLine(std::string_view line) {
    if (line.size() < 17 || line[line.size() - 17] != ' ') {
        return std::nullopt;
    }
    const std::string_view text = line.substr(0, line.size() - 17);
    std::uint64_t sum = 0;
    const std::string_view hex = line.substr(line.size() - 16);
    const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), sum, 16);
    if (error != std::errc() || end != hex.data() + hex.size() || sum != ChecksumOf(text)) {
        return std::nullopt;
    }
    return std::string(text);
}

bool ReadFields(std::istringstream& in, RecordedFile& f) {
    return static_cast<bool>(in >> f.volume >> f.file >> f.fileHigh >> f.born >> f.size >>
                             f.modified);
}

bool ReadHeader(const std::string& text, Record& record) {
    std::istringstream in(text);
    std::string version, name, tag;
    if (!(in >> version >> name >> tag) || version != kVersion || tag != "source" ||
        !ReadFields(in, record.source)) {
        return false;
    }
    const auto bytes = FromHex(name);
    if (!bytes) {
        return false;
    }
    record.name = *bytes;
    if (in >> tag) {
        RecordedFile older;
        if (tag != "backup" || !ReadFields(in, older)) {
            return false;
        }
        record.olderBackup = older;
        if (in >> tag) {
            Contents held;
            if (tag != "holds" || !(in >> held.size >> held.sum)) {
                return false;
            }
            record.olderHeld = held;
        }
    }
    return !(in >> tag);
}

bool ReadWritten(const std::string& text, Record& record) {
    std::istringstream in(text);
    std::string tag;
    Contents read, written;
    if (!(in >> tag) || tag != "written" || !ReadFields(in, record.newText) ||
        !(in >> read.size >> read.sum >> written.size >> written.sum) || (in >> tag)) {
        return false;
    }
    record.read = read;
    record.written = written;
    return true;
}

}  // namespace

void RecordWriter::Begin(FileSystem& files, const std::filesystem::path& path,
                         const FileHandle& model, const Record& record) {
    std::string first =
        std::string(kVersion) + ' ' + Hex(record.name) + " source " + Fields(record.source);
    if (record.olderBackup) {
        first += " backup " + Fields(*record.olderBackup);
        if (record.olderHeld) {
            first += " holds " + std::to_string(record.olderHeld->size) + ' ' +
                     std::to_string(record.olderHeld->sum);
        }
    }
    file_ = files.CreateForOutput(path, model, Removal::WhileOpen);
    files_ = &files;
    path_ = path;
    files.Lock(file_);
    Put(Line(first));
    files.SyncFolder(path.parent_path());
}

void RecordWriter::NoteWritten(const Record& record, const std::vector<std::string_view>& steps) {
    std::ostringstream line;
    line << "written " << Fields(record.newText) << ' ' << record.read->size << ' '
         << record.read->sum << ' ' << record.written->size << ' ' << record.written->sum;
    Put(Line(line.str()) + Steps(steps));
}

std::string RecordWriter::Steps(const std::vector<std::string_view>& steps) {
    std::string lines;
    for (const std::string_view step : steps) {
        lines += Line("step " + std::string(step));
    }
    return lines;
}

void RecordWriter::Put(const std::string& lines) {
    files_->Write(file_, lines.data(), lines.size());
    files_->Sync(file_);
}

void RecordWriter::End() noexcept {
    if (!files_) {
        return;
    }
    // Removed while still locked, so that no other conversion reads it in between; where an open
    // file cannot be removed, closed first.
    bool removed = false;
    try {
        files_->Remove(path_);
        removed = true;
    } catch (const IoError&) {
    }
    try {
        files_->Close(file_);
    } catch (const IoError&) {
    }
    if (!removed) {
        try {
            files_->Remove(path_);
        } catch (const IoError&) {
        }
    }
    files_ = nullptr;
}

std::optional<Record> ReadRecord(FileSystem& files, const std::filesystem::path& path,
                                 const std::filesystem::path& source) {
    std::string bytes;
    try {
        FileHandle file = files.OpenForInput(path);
        char buffer[4096];
        for (std::size_t got; (got = files.Read(file, buffer, sizeof buffer)) > 0;) {
            bytes.append(buffer, got);
            if (bytes.size() > kLongestRecord) {
                return std::nullopt;
            }
        }
    } catch (const IoError&) {
        return std::nullopt;
    }
    Record record;
    std::size_t at = 0;
    for (int n = 0; at < bytes.size(); ++n) {
        const std::size_t end = bytes.find('\n', at);
        const auto text = CheckedLine(std::string_view(bytes).substr(
            at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? bytes.size() : end + 1;
        if (!text) {
            // Torn in its writing: only the last line may be, and its change was never made.
            if (n > 0 && at == bytes.size()) {
                break;
            }
            return std::nullopt;
        }
        const bool ok = n == 0                                      ? ReadHeader(*text, record)
                        : n == 1 && text->rfind("written ", 0) == 0 ? ReadWritten(*text, record)
                        : text->rfind("step ", 0) == 0
                            ? (record.steps.push_back(text->substr(5)), true)
                            : false;
        if (!ok) {
            return std::nullopt;
        }
    }
    if (bytes.empty() || record.name != RecordName(source)) {
        return std::nullopt;
    }
    return record;
}

Contents ContentsOf(FileSystem& files, const std::filesystem::path& path) {
    FileHandle file = files.OpenForInput(path);
    const PageAlignedBuffer buffer = MakePageAlignedBuffer(kBufferSize);
    Checksum sum;
    for (std::size_t got; (got = files.Read(file, buffer.get(), kBufferSize)) > 0;) {
        sum.Add(buffer.get(), got);
    }
    return {static_cast<std::int64_t>(sum.Length()), sum.Value()};
}

bool IsOlderBackup(FileSystem& files, const Record& record, const std::filesystem::path& path,
                   const FileState& state) {
    if (!record.olderBackup) {
        return false;
    }
    if (!record.olderHeld) {
        return record.olderBackup->Is(state);
    }
    RecordedFile same = *record.olderBackup;
    same.modified = state.modified;
    if (!same.Is(state) || state.size != record.olderHeld->size) {
        return false;
    }
    // A failure to read it is reported as itself: the older backup then stays, and is named.
    return ContentsOf(files, path) == *record.olderHeld;
}

}  // namespace zorvane
