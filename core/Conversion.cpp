#include "core/Conversion.h"

#include <algorithm>
#include <utility>

#include "core/IoError.h"

namespace zorvane {

namespace {

// ASCII letters only: the one name this guards against differs from its backup name in ".bak".
template <class Char>
bool EqualsIgnoringCase(const std::basic_string<Char>& a, const std::basic_string<Char>& b) {
    const auto lower = [](Char c) { return c >= 'A' && c <= 'Z' ? Char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](Char x, Char y) { return lower(x) == lower(y); });
}

}  // namespace

ConversionFiles::ConversionFiles(std::filesystem::path target)
    : path(std::move(target)), BackupPath(ReplaceExtension(path, ".bak")) {}

ConversionFiles::ConversionFiles(ConversionFiles&& other) noexcept
    : path(std::move(other.path)),
      BackupPath(std::move(other.BackupPath)),
      input(std::move(other.input)),
      output(std::move(other.output)),
      stage_(std::exchange(other.stage_, Stage::Done)) {}

ConversionFiles::~ConversionFiles() {
    RollBack();
}

void ConversionFiles::RollBack() noexcept {
    if (stage_ == Stage::Converted) {
        return;  // the new text is in place: nothing to undo
    }
    input.reset();
    if (output) {
        output->Abandon();
        output.reset();
    }
    if (stage_ == Stage::Writing) {
        try {
            RemoveFile(path);
        } catch (const IoError&) {
            // The partial output stays; the rename back then fails and the source stays safe
            // under BackupPath, where the error the caller reports leaves it.
        }
    }
    if (stage_ == Stage::Renamed || stage_ == Stage::Writing) {
        RenameFile(BackupPath, path);
    }
    stage_ = Stage::Done;
}

ConversionFiles OpenConversion(const std::filesystem::path& path) {
    // Through a link, the text it leads to is converted, so the link keeps leading to it.
    ConversionFiles files(ResolveLinks(path));
    // A ".bak" file in any letter case, or a volume that folds case, would make the backup the
    // source itself: refuse before touching anything.
    if (EqualsIgnoringCase(files.path.native(), files.BackupPath.native()) ||
        SameFile(files.path, files.BackupPath)) {
        throw IoError(kBackupIsSource);
    }
    if (FileExists(files.BackupPath)) {
        RemoveFile(files.BackupPath);
    }
    if (!RenameFile(files.path, files.BackupPath)) {
        // Nothing moved, so nothing may be opened for writing. Opening the backup name gives
        // the error the user would have met there: missing file, or a folder in the way.
        TextInput blocked(files.BackupPath);
        throw IoError(5);
    }
    files.stage_ = ConversionFiles::Stage::Renamed;
    files.input.emplace(files.BackupPath);
    files.output.emplace(files.path, *files.input);
    files.stage_ = ConversionFiles::Stage::Writing;
    return files;
}

void CloseConversion(ConversionFiles& files, bool keepBackup) {
    try {
        files.input->Close();
        files.output->Close();
    } catch (...) {
        files.RollBack();
        throw;
    }
    files.input.reset();
    files.output.reset();
    files.stage_ = ConversionFiles::Stage::Converted;
    if (!keepBackup) {
        RemoveFile(files.BackupPath);
    }
}

}  // namespace zorvane
