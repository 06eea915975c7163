#include "core/Conversion.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "core/AccessKept.h"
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

// The names of a conversion's own files beside the source: hidden where the system hides
// dot-names, tagged so that no user file is taken for one, and made from the source's name, so
// that the next conversion of the same file finds what a killed one left. A name too long to take
// the tag is hashed instead.
std::filesystem::path OwnName(const std::filesystem::path& source, std::string_view ending) {
    using Char = std::filesystem::path::value_type;
    constexpr std::size_t kLongestName = 200;
    std::basic_string<Char> name(source.filename().native());
    if (name.size() > kLongestName) {
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx",
                      static_cast<unsigned long long>(std::hash<std::basic_string<Char>>{}(name)));
        name.assign(hash, hash + 16);
    }
    std::basic_string<Char> own(1, Char('.'));
    const std::string_view tag = "zorvane-";
    own.append(tag.begin(), tag.end());
    own += name;
    own.append(ending.begin(), ending.end());
    return source.parent_path() / own;
}

// A failure's message, with where the source now is.
std::string SavedAs(const std::string& message, const std::filesystem::path& where) {
    const std::u8string name = where.u8string();
    return message + ". Исходный файл сохранён как " + std::string(name.begin(), name.end());
}

}  // namespace

ConversionFiles::ConversionFiles(const std::filesystem::path& path, FileSystem& files)
    : files_(&files), path_(files.ResolveLinks(path)) {
    CheckAccessKept(files, path_);
    // Through a link, the text it leads to is converted, so the link keeps leading to it.
    backup_ = ReplaceExtension(path_, ".bak");
    new_ = OwnName(path_, ".new");
    aside_ = OwnName(path_, ".old");
    // A ".bak" file in any letter case, or a volume that folds case, would make the backup the
    // source itself: refuse before touching anything.
    if (EqualsIgnoringCase(path_.native(), backup_.native()) || SameFile(files, path_, backup_)) {
        throw IoError(kBackupIsSource);
    }
    // A folder, a pipe, a device or a link at the backup name is never replaced; nor is an older
    // backup the system would refuse to replace, which must stop the conversion before the swap.
    const auto atBackup = files.StateAt(backup_, Links::DoNotFollow);
    if (atBackup && (!atBackup->regular || atBackup->readOnly)) {
        throw IoError(kAccessDenied);
    }
    try {
        input_.emplace(path_, files);
        files.GuardAgainstWriters(input_->handle());
        files.Lock(input_->handle());
        sourceState_ = files.StateOf(input_->handle());
        ClearLeftovers();
        // Clearing a spare name of the source changed its change time.
        sourceState_ = files.StateOf(input_->handle());
        // Its other names would keep the old text, silently: refuse while nothing is touched.
        if (sourceState_.links > 1) {
            throw IoError(kOtherNames);
        }
        output_.emplace(new_, *input_);
        stage_ = Stage::Writing;
        files.Lock(output_->handle());
        newState_ = files.StateOf(output_->handle());
    } catch (...) {
        RollBack();
        throw;
    }
}

ConversionFiles::ConversionFiles(ConversionFiles&& other) noexcept
    : files_(other.files_),
      path_(std::move(other.path_)),
      backup_(std::move(other.backup_)),
      new_(std::move(other.new_)),
      aside_(std::move(other.aside_)),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      sourceState_(other.sourceState_),
      newState_(other.newState_),
      placed_(other.placed_),
      exchanged_(other.exchanged_),
      watch_(std::move(other.watch_)),
      stage_(std::exchange(other.stage_, Stage::Done)) {}

ConversionFiles::~ConversionFiles() {
    RollBack();
}

// What a killed conversion of this file left: the new text is only ever ours, so it goes. The
// name aside may hold the only copy of a source, which nothing removes or replaces: it is kept,
// and the conversion refused with its name until the user has moved it (unless it is merely a
// second name of the very file converted). Either is left alone while a live conversion holds it.
void ConversionFiles::ClearLeftovers() {
    if (files_->StateAt(new_, Links::DoNotFollow)) {
        FileHandle leftover = files_->OpenLocked(new_);
        files_->Remove(new_);
    }
    if (const auto aside = files_->StateAt(aside_, Links::DoNotFollow)) {
        // A spare name of the file converted, which this conversion holds locked already. Only a
        // file with more than one name has one: where the volume and the birth are all that
        // tell files apart, a new text swapped in is born when its source was.
        if (sourceState_.links > 1 && aside->SameFileAs(sourceState_)) {
            files_->Remove(aside_);
            return;
        }
        FileHandle leftover = files_->OpenLocked(aside_);
        throw IoError(kFileExists, SavedAs(IoErrorMessage(kFileExists), aside_));
    }
}

void ConversionFiles::CheckUndisturbed() const {
    if (InterruptWatch::EndRequested()) {
        throw IoError(kInterrupted);
    }
    if (InterruptWatch::LeaseBroken()) {
        throw IoError(kSourceChanged);
    }
}

// What left the name must be the file read, neither grown nor rewritten: another program's file
// saved over the name in the meantime goes back under it.
void ConversionFiles::CheckSwappedOut() const {
    const auto left = files_->StateAt(aside_, Links::DoNotFollow);
    const FileState read = files_->StateOf(input_->handle());
    // The swap itself changes the file's change time (a name more, a name less).
    if (!left || !left->SameFileAs(sourceState_) || !Unchanged(read)) {
        throw IoError(kSourceChanged);
    }
}

// Nobody wrote into the source since it was read (the swap itself moves only its change time).
void ConversionFiles::CheckUnwritten() const {
    if (!Unchanged(files_->StateOf(input_->handle()))) {
        throw IoError(kSourceChanged);
    }
}

// Neither grown nor rewritten since it was read: the size, and the write time where no plain
// rename may have moved it.
bool ConversionFiles::Unchanged(const FileState& now) const noexcept {
    const bool renamedPlainly = stage_ >= Stage::Aside && !exchanged_;
    return now.size == sourceState_.size &&
           (renamedPlainly || now.modified == sourceState_.modified);
}

// The same, once the lease is gone: nobody holds the source open for writing either, which
// taking the lease again tells.
bool ConversionFiles::Unwritten() {
    try {
        files_->GuardAgainstWriters(input_->handle());
        files_->LetWritersIn(input_->handle());
        CheckUnwritten();
        return true;
    } catch (const IoError& e) {
        if (e.code() != kSourceChanged && e.code() != kSharingViolation) {
            throw;
        }
        return false;
    }
}

// From the backup name back under its own; the converted text goes. Should that fail, the
// source stays the backup, which the message names.
void ConversionFiles::TakeTheSourceBack() {
    placed_ = false;
    try {
        if (!files_->SwapIn(path_, backup_, new_)) {
            files_->Rename(path_, new_);
            files_->Rename(backup_, path_);
        }
        files_->Remove(new_);
    } catch (const IoError&) {
        throw IoError(kSourceChanged, SavedAs(IoErrorMessage(kSourceChanged), backup_));
    }
}

void ConversionFiles::SwapIn() {
    if (files_->SwapIn(path_, new_, aside_)) {
        exchanged_ = true;
        stage_ = Stage::Swapped;
        return;
    }
    // Only where the volume has no swap: the name is free between the two renames.
    files_->Rename(path_, aside_);
    stage_ = Stage::Aside;
    CheckSwappedOut();
    CheckUndisturbed();
    files_->Rename(new_, path_);
    stage_ = Stage::Swapped;
}

void ConversionFiles::Release() noexcept {
    if (output_) {
        output_->Abandon();
        output_.reset();
    }
    input_.reset();
    watch_.Release();
}

bool ConversionFiles::PutSourceBack() noexcept {
    try {
        if (stage_ == Stage::Swapped) {
            // The new text goes back to its own name and the source comes back under its own:
            // in one swap where it can be had (Windows' needs the source closed, which it is not).
            bool swapped = false;
            try {
                swapped = files_->SwapIn(path_, aside_, new_);
            } catch (const IoError&) {
            }
            if (!swapped) {
                files_->Rename(path_, new_);
                stage_ = Stage::Aside;
                files_->Rename(aside_, path_);
            }
        } else if (stage_ == Stage::Aside) {
            files_->Rename(aside_, path_);
        }
        return true;
    } catch (const IoError&) {
        return false;
    }
}

void ConversionFiles::RollBack() noexcept {
    if (stage_ == Stage::Idle || stage_ == Stage::Done) {
        stage_ = Stage::Done;
        Release();
        return;
    }
    if (stage_ >= Stage::Placed) {
        // The converted text is under the name for good: nothing to undo.
        stage_ = Stage::Done;
        Release();
        return;
    }
    if (output_) {
        output_->Abandon();
        output_.reset();
    }
    PutSourceBack();
    try {
        if (files_->StateAt(new_, Links::DoNotFollow)) {
            files_->Remove(new_);
        }
    } catch (const IoError&) {
        // A leftover under a name of our own, never the user's: the next conversion clears it.
    }
    stage_ = Stage::Done;
    Release();
}

void ConversionFiles::Close(bool keepBackup) {
    try {
        CheckUndisturbed();
        output_->Close();
        output_.reset();
        stage_ = Stage::Written;
        CheckUndisturbed();
        // The text read must be the text under the name: the same file, neither grown nor
        // rewritten (the change time catches a write that set the write time back).
        const auto named = files_->StateAt(path_, Links::Follow);
        if (files_->StateOf(input_->handle()) != sourceState_ || !named || *named != sourceState_) {
            throw IoError(kSourceChanged);
        }
        SwapIn();
        CheckSwappedOut();
        // The swap is made durable while the lease still holds: a writer that found the source
        // under the name an instant before the swap has that long to reach the lease.
        files_->SyncFolder(path_.parent_path());
        // The lease holds to here: a writer that opened the source meanwhile is still waiting,
        // and the swap is undone so that it writes the file under the name.
        CheckUndisturbed();
        files_->LetWritersIn(input_->handle());
        if (InterruptWatch::LeaseBroken()) {
            throw IoError(kSourceChanged);
        }
        CheckUnwritten();
        stage_ = Stage::Placed;
        placed_ = true;
    } catch (const IoError& e) {
        const Stage reached = stage_;
        RollBack();
        const auto named = files_->StateAt(path_, Links::Follow);
        if (reached >= Stage::Aside && !(named && named->SameFileAs(sourceState_))) {
            // The source could not go back: say where it is.
            throw IoError(e.code(), SavedAs(e.what(), aside_));
        }
        throw;
    } catch (...) {
        RollBack();
        throw;
    }
    try {
        // Only now that the new text is under the name may the older backup go, in one step.
        files_->Replace(aside_, backup_);
        stage_ = Stage::Backed;
        files_->SyncFolder(path_.parent_path());
        // A writer that found the source under the name just before the swap but reached it
        // only after the lease went writes into the backup: it is seen holding the source open,
        // or by what it wrote, and the source goes back under its name after all.
        if (!Unwritten()) {
            TakeTheSourceBack();
            throw IoError(kSourceChanged);
        }
        // The source's lock holds to here: no second conversion starts on it meanwhile.
        input_->Close();
        input_.reset();
        // A file another program put under the name since is not the converted text: the
        // backup is then all that is left of the source, and stays.
        const auto named = files_->StateAt(path_, Links::Follow);
        if (!keepBackup && named && named->SameFileAs(newState_)) {
            files_->Remove(backup_);
        }
    } catch (const IoError& e) {
        const bool aside = stage_ == Stage::Placed;
        RollBack();
        if (aside) {
            throw IoError(e.code(), SavedAs(e.what(), aside_));
        }
        throw;
    }
    stage_ = Stage::Done;
    Release();
}

}  // namespace zorvane
