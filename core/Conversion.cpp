#include "core/Conversion.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>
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

// The new text's name until it is complete: hidden where the system hides dot-names, and tagged
// so that a leftover of a killed run is never taken for a user's file. Random, so that such a
// leftover is never in a later run's way either.
std::filesystem::path NewTextName(const std::filesystem::path& folder) {
    static std::mt19937_64 random{std::random_device{}()};
    char name[40];
    std::snprintf(name, sizeof name, ".zorvane-%016llx.new",
                  static_cast<unsigned long long>(random()));
    return folder / name;
}

// Something stands at the backup name that a conversion must never delete: a folder, a pipe, a
// device, a link leading nowhere.
bool SomethingElseAt(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    return !error && status.type() != std::filesystem::file_type::not_found && !FileExists(path);
}

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

}  // namespace

ConversionFiles::ConversionFiles(std::filesystem::path target, FileSystem& files)
    : path(std::move(target)), BackupPath(ReplaceExtension(path, ".bak")), files_(&files) {}

ConversionFiles::ConversionFiles(ConversionFiles&& other) noexcept
    : path(std::move(other.path)),
      BackupPath(std::move(other.BackupPath)),
      NewPath(std::move(other.NewPath)),
      input(std::move(other.input)),
      output(std::move(other.output)),
      files_(other.files_),
      sourceState_(other.sourceState_),
      watch_(std::move(other.watch_)),
      stage_(std::exchange(other.stage_, Stage::Done)) {}

ConversionFiles::~ConversionFiles() {
    RollBack();
}

void ConversionFiles::CheckUndisturbed() const {
    if (InterruptWatch::EndRequested()) {
        throw IoError(kInterrupted);
    }
    if (InterruptWatch::LeaseBroken()) {
        throw IoError(kSourceChanged);
    }
}

void ConversionFiles::Finish() noexcept {
    input.reset();
    if (output) {
        output->Abandon();
        output.reset();
    }
    watch_.Release();
}

void ConversionFiles::RollBack() noexcept {
    if (stage_ == Stage::Writing || stage_ == Stage::Swapping) {
        if (output) {
            output->Abandon();
            output.reset();
        }
        if (stage_ == Stage::Swapping) {
            try {
                files_->Rename(BackupPath, path);
            } catch (const IoError&) {
                // CloseConversion names the place where the source now is.
            }
        }
        try {
            files_->Remove(NewPath);
        } catch (const IoError&) {
            // A leftover under a name of our own, never the user's.
        }
        stage_ = Stage::Done;
    } else if (stage_ == Stage::Idle) {
        stage_ = Stage::Done;
    }
    Finish();
}

ConversionFiles OpenConversion(const std::filesystem::path& path, FileSystem& files) {
    // Through a link, the text it leads to is converted, so the link keeps leading to it.
    ConversionFiles conversion(ResolveLinks(path), files);
    // A ".bak" file in any letter case, or a volume that folds case, would make the backup the
    // source itself: refuse before touching anything.
    if (EqualsIgnoringCase(conversion.path.native(), conversion.BackupPath.native()) ||
        SameFile(conversion.path, conversion.BackupPath)) {
        throw IoError(kBackupIsSource);
    }
    if (SomethingElseAt(conversion.BackupPath)) {
        throw IoError(5);
    }
    conversion.input.emplace(conversion.path, files);
    files.GuardAgainstWriters(conversion.input->handle());
    conversion.sourceState_ = files.StateOf(conversion.input->handle());
    // Its other names would keep the old text, silently: refuse while nothing is touched.
    if (conversion.sourceState_.links > 1) {
        throw IoError(kOtherNames);
    }
    for (int attempt = 0;; ++attempt) {
        conversion.NewPath = NewTextName(conversion.path.parent_path());
        try {
            conversion.output.emplace(conversion.NewPath, *conversion.input);
            break;
        } catch (const IoError& e) {
            if (e.code() != 80 || attempt == 3) {
                throw;
            }
        }
    }
    conversion.stage_ = ConversionFiles::Stage::Writing;
    return conversion;
}

void ConversionFiles::Commit() {
    CheckUndisturbed();
    output->Close();
    output.reset();
    CheckUndisturbed();
    // The text read must be the text under the name: the same file, neither grown nor rewritten.
    FileState named;
    if (files_->StateOf(input->handle()) != sourceState_ || !StateAt(path, named) ||
        named != sourceState_) {
        throw IoError(kSourceChanged);
    }
    // Only now that the new text is complete and durable may the older backup go.
    if (FileExists(BackupPath)) {
        files_->Remove(BackupPath);
    }
    files_->Rename(path, BackupPath);
    stage_ = Stage::Swapping;
    files_->Rename(NewPath, path);
    stage_ = Stage::Converted;
}

void CloseConversion(ConversionFiles& files, bool keepBackup) {
    try {
        files.Commit();
    } catch (const IoError& e) {
        const bool swapping = files.stage_ == ConversionFiles::Stage::Swapping;
        files.RollBack();
        FileState named;
        const bool sourceBack = StateAt(files.path, named) &&
                                named.volume == files.sourceState_.volume &&
                                named.file == files.sourceState_.file;
        if (swapping && !sourceBack) {
            throw IoError(e.code(), std::string(e.what()) + ". Исходный файл сохранён как " +
                                        Utf8(files.BackupPath));
        }
        throw;
    } catch (...) {
        files.RollBack();
        throw;
    }
    try {
        // The lease holds to here: no writer had the source while it changed names.
        files.input->Close();
        files.input.reset();
        files.files_->SyncFolder(files.path.parent_path());
        if (!keepBackup) {
            files.files_->Remove(files.BackupPath);
        }
    } catch (...) {
        files.Finish();
        throw;
    }
    files.Finish();
}

}  // namespace zorvane
