#include "core/Conversion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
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

bool NameTaken(const IoError& e) {
    return e.code() == kFileExists || e.code() == kAlreadyExists;
}

std::string Shown(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

// A failure's message, with where the source now is.
std::string SavedAs(const std::string& message, const std::filesystem::path& where) {
    return message + ". Исходный файл сохранён как " + Shown(where);
}

// How a file's bytes stand to another file's text as the conversion through a table writes it.
enum class Relation {
    Differs,
    Same,
    Shorter,  // a leading part of it, as a conversion cut short leaves
    Longer,   // all of it and more after it
};

Relation Compare(FileSystem& files, const std::filesystem::path& original,
                 const std::filesystem::path& other, const CodeTable& table) {
    TextInput in(original, files);
    FileHandle theirs = files.OpenForInput(other);
    std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    // Nothing, while their bytes match this part of the converted text.
    const auto match = [&](std::string_view expected) -> std::optional<Relation> {
        while (!expected.empty()) {
            const std::size_t got =
                files.Read(theirs, buffer.get(), std::min(kBufferSize, expected.size()));
            if (got == 0) {
                return Relation::Shorter;
            }
            if (std::memcmp(buffer.get(), expected.data(), got) != 0) {
                return Relation::Differs;
            }
            expected.remove_prefix(got);
        }
        return std::nullopt;
    };
    if (in.AtEndOfText()) {
        const char mark = static_cast<char>(kEndOfText);
        if (const auto relation = match({&mark, 1})) {
            return *relation;
        }
    }
    std::string block;
    for (std::string_view text = in.Text(); !text.empty(); text = in.Text()) {
        block.assign(text);
        in.Consume(text.size());
        RecodeString(table, block);
        if (const auto relation = match(block)) {
            return *relation;
        }
    }
    char more = 0;
    return files.Read(theirs, &more, 1) == 0 ? Relation::Same : Relation::Longer;
}

// `other` holds the text of `original` converted by one of the two tables, and so tells nothing
// that converting `original` again would not.
bool ConvertedOf(FileSystem& files, const std::filesystem::path& original,
                 const std::filesystem::path& other, Relation relation = Relation::Same) {
    for (const CodeTable* table : {&DosToWin, &WinToDos}) {
        if (Compare(files, original, other, *table) == relation) {
            return true;
        }
    }
    return false;
}

}  // namespace

ConversionFiles::ConversionFiles(const std::filesystem::path& path, FileSystem& files)
    : files_(&files), path_(files.ResolveLinks(path)) {
    CheckAccessKept(files, path_);
    // Through a link, the text it leads to is converted, so the link keeps leading to it.
    backup_ = BackupOf(path_);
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
    if (atBackup && !atBackup->regular) {
        throw IoError(kAccessDenied);
    }
    if (atBackup && atBackup->readOnly) {
        throw IoError(kAccessDenied, IoErrorMessage(kAccessDenied) + ". Прежняя резервная копия " +
                                         Shown(backup_) +
                                         " помечена «только чтение», и её нельзя заменить: "
                                         "снимите эту отметку или перенесите копию, затем "
                                         "повторите преобразование");
    }
    // Killed between its two plain renames (or their undoing), a conversion leaves the name free
    // and the source aside, where nothing else leaves it: it goes back first. A live conversion
    // between its renames holds it locked, and this one is refused.
    if (!files.StateAt(path_, Links::DoNotFollow) && files.StateAt(aside_, Links::DoNotFollow)) {
        try {
            const FileHandle held = files.OpenLocked(aside_);
            files.Rename(aside_, path_, Spill());
        } catch (const IoError& e) {
            // Gone meanwhile: the open of the name tells what there is. Back under the name, but
            // another program's bytes kept aside: the message says where.
            if (e.code() == kSharingViolation || e.code() == kSourceChanged) {
                throw;
            }
            if (e.code() != kFileNotFound) {
                throw IoError(e.code(), SavedAs(e.what(), aside_));
            }
        }
    }
    try {
        input_.emplace(path_, files);
        guarded_ = files.GuardAgainstWriters(input_->handle());
        // Unguarded, an earlier conversion's backup may still be written by a program that held
        // the file open: one written since it got its name (a rename moves only the change time,
        // a write both) is not replaced unseen.
        if (!guarded_ && atBackup && atBackup->changed != 0 &&
            atBackup->modified >= atBackup->changed) {
            throw IoError(kFileExists, IoErrorMessage(kFileExists) + ". В резервную копию " +
                                           Shown(backup_) +
                                           " писали уже после того, как она стала копией: её "
                                           "может держать открытой другая программа. Перенесите "
                                           "её, затем повторите преобразование");
        }
        files.Lock(input_->handle());
        sourceState_ = files.StateOf(input_->handle());
        ClearLeftovers();
        // Clearing a spare name of the source changed its change time.
        sourceState_ = files.StateOf(input_->handle());
        // Its other names would keep the old text, silently: refuse while nothing is touched.
        if (sourceState_.links > 1) {
            throw IoError(kOtherNames);
        }
        Take(Change::Created);
        output_.emplace(new_, *input_);
        newState_ = files.StateOf(output_->handle());
        newLock_ = files.HoldLock(new_);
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
      newLock_(std::move(other.newLock_)),
      sourceState_(other.sourceState_),
      newState_(other.newState_),
      written_(other.written_),
      backed_(other.backed_),
      journal_(std::move(other.journal_)),
      kept_(std::move(other.kept_)),
      spilled_(std::move(other.spilled_)),
      placed_(other.placed_),
      guarded_(other.guarded_),
      exchanged_(other.exchanged_),
      renamedPlainly_(other.renamedPlainly_),
      done_(std::exchange(other.done_, true)),
      watch_(std::move(other.watch_)) {
    other.input_.reset();
    other.output_.reset();
    other.journal_.clear();
}

ConversionFiles::~ConversionFiles() {
    RollBack();
}

void ConversionFiles::ClearLeftovers() {
    ClearNewLeftover();
    ClearAsideLeftover();
}

// What a killed conversion of this file left under the new text's name: a part or the whole of
// a new text, or a second name of the file itself, which goes. Only the converted text with more
// bytes after it (another program wrote them through the name while it stood there) is kept, and
// the conversion refused, naming it. Left alone while a live conversion holds it; one that
// another conversion clears in the meantime is gone, as wanted.
void ConversionFiles::ClearNewLeftover() {
    const auto there = files_->StateAt(new_, Links::DoNotFollow);
    if (!there) {
        return;
    }
    try {
        // Only a file with more than one name has a second one: where the volume and the birth
        // are all that tell files apart, a new text is born when its source was.
        if (sourceState_.links > 1 && IsSource(there)) {
            files_->Remove(new_);
            return;
        }
        FileHandle leftover = files_->OpenLocked(new_);
        if (ConvertedOf(*files_, path_, new_, Relation::Longer)) {
            throw IoError(kFileExists,
                          IoErrorMessage(kFileExists) + ". Рядом с файлом остался " + Shown(new_) +
                              " от прерванного преобразования: в нём преобразованный текст файла "
                              "и то, что другая программа дописала к нему. Перенесите оттуда "
                              "нужное и удалите его, затем повторите преобразование");
        }
        files_->Remove(new_);
    } catch (const IoError& e) {
        if (e.code() != kFileNotFound) {
            throw;
        }
    }
}

// The name aside holds what the name held while a conversion was killed in its swap, or in the
// undoing of it. A second name of the file converted goes. Otherwise the texts tell which is
// which: where the name holds the aside file's text converted, the source is aside and the
// conversion was past its swap, which is finished (the source becomes the backup, which is
// said); where the aside file holds the name's text converted, it is the new text of an undone
// conversion, which tells nothing the name does not, and goes. Anything else is kept, and the
// conversion refused with what each file is and what to do.
void ConversionFiles::ClearAsideLeftover() {
    const auto there = files_->StateAt(aside_, Links::DoNotFollow);
    if (!there) {
        return;
    }
    try {
        if (sourceState_.links > 1 && IsSource(there)) {
            files_->Remove(aside_);
            return;
        }
        FileHandle leftover = files_->OpenLocked(aside_);
        bool finish = ConvertedOf(*files_, aside_, path_);
        bool undo = ConvertedOf(*files_, path_, aside_);
        if (finish && undo) {
            // A text that converts back to itself: the file made later is the new text.
            const bool asideLater = there->born != 0 && sourceState_.born != 0
                                        ? there->born > sourceState_.born
                                        : there->modified > sourceState_.modified;
            finish = !asideLater;
            undo = asideLater;
        }
        if (undo) {
            files_->Remove(aside_);
            return;
        }
        if (finish) {
            leftover = FileHandle();
            try {
                files_->Rename(aside_, backup_);
            } catch (const IoError& e) {
                if (!NameTaken(e)) {
                    throw;
                }
                throw IoError(kFileExists,
                              IoErrorMessage(kFileExists) +
                                  ". Прерванное преобразование не "
                                  "завершено: " +
                                  Shown(path_) +
                                  " уже содержит преобразованный текст, исходный "
                                  "текст сохранён как " +
                                  Shown(aside_) + ", а " + Shown(backup_) +
                                  " — более старая копия. Перенесите исходный текст куда нужно, "
                                  "затем повторите преобразование");
            }
            throw IoError(kEarlierFinished, SavedAs(IoErrorMessage(kEarlierFinished), backup_));
        }
        throw IoError(kFileExists,
                      IoErrorMessage(kFileExists) + ". Рядом с файлом остался " + Shown(aside_) +
                          " от прерванного преобразования, и его текст не совпадает с текстом " +
                          Shown(path_) +
                          " ни в одной из двух кодировок: в нём может быть исходный текст. "
                          "Проверьте его и перенесите (например, в " +
                          Shown(backup_) + "), затем повторите преобразование");
    } catch (const IoError& e) {
        if (e.code() != kFileNotFound) {
            throw;
        }
    }
}

bool ConversionFiles::IsSource(const std::optional<FileState>& state) const noexcept {
    return state && state->SameFileAs(sourceState_);
}

bool ConversionFiles::IsNewText(const std::optional<FileState>& state) const noexcept {
    return state && state->SameFileAs(newState_);
}

// The new text as it was complete: its size, and its write time where no plain rename may have
// moved it.
bool ConversionFiles::IsUntouchedNewText(const std::optional<FileState>& state) const noexcept {
    return IsNewText(state) && written_ && state->size == written_->size &&
           (renamedPlainly_ || state->modified == written_->modified);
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
    if (!IsSource(files_->StateAt(aside_, Links::DoNotFollow)) ||
        !Unchanged(files_->StateOf(input_->handle()))) {
        throw IoError(kSourceChanged);
    }
}

// Neither grown nor rewritten since it was read: the size, and the write time where no plain
// rename may have moved it (the swap itself moves only its change time).
bool ConversionFiles::Unchanged(const FileState& now) const noexcept {
    return now.size == sourceState_.size &&
           (renamedPlainly_ || now.modified == sourceState_.modified);
}

// The same, once the lease is gone: nobody holds the source open for writing either, which
// taking the lease again tells.
bool ConversionFiles::Unwritten() {
    try {
        files_->GuardAgainstWriters(input_->handle());
        files_->LetWritersIn(input_->handle());
    } catch (const IoError& e) {
        if (e.code() != kSharingViolation) {
            throw;
        }
        return false;
    }
    return Unchanged(files_->StateOf(input_->handle()));
}

// Recorded before it is taken, so that a step that failed half-way is undone as well; each undo
// looks at what is where before it moves anything.
void ConversionFiles::Take(Change change) {
    journal_.push_back(change);
}

void ConversionFiles::SwapIn() {
    Take(Change::Swapped);
    if (files_->SwapIn(path_, new_, aside_)) {
        exchanged_ = true;
        // What left the name stands aside, and where the swap was an exchange under the new
        // text's name too: that second name goes once both are seen to be the source.
        const auto out = files_->StateAt(new_, Links::DoNotFollow);
        if (out) {
            if (!IsSource(out) || !IsSource(files_->StateAt(aside_, Links::DoNotFollow))) {
                throw IoError(kSourceChanged);
            }
            files_->Remove(new_);
        }
        return;
    }
    // Only where the volume has no swap: the name is free between the two renames.
    journal_.back() = Change::MovedAside;
    renamedPlainly_ = true;
    files_->Rename(path_, aside_);
    CheckSwappedOut();
    CheckUndisturbed();
    Take(Change::MovedIn);
    files_->Rename(new_, path_, Spill());
}

void ConversionFiles::Undo(Change change) {
    switch (change) {
        case Change::Created:
            DiscardNew();
            break;
        case Change::Swapped:
            SwapBack();
            break;
        case Change::MovedAside:
            // What the rename took from the name goes back, whichever file it was; a name
            // taken meanwhile is not replaced.
            if (!files_->StateAt(path_, Links::DoNotFollow) &&
                files_->StateAt(aside_, Links::DoNotFollow)) {
                files_->Rename(aside_, path_, Spill());
            }
            break;
        case Change::MovedIn:
            if (IsNewText(files_->StateAt(path_, Links::DoNotFollow)) &&
                !files_->StateAt(new_, Links::DoNotFollow)) {
                files_->Rename(path_, new_);
                // A save over the name since the look above went instead: it goes back.
                if (!IsNewText(files_->StateAt(new_, Links::DoNotFollow))) {
                    files_->Rename(new_, path_, Spill());
                }
            }
            break;
        case Change::Backed:
            if (IsSource(files_->StateAt(backup_, Links::DoNotFollow)) &&
                !files_->StateAt(aside_, Links::DoNotFollow)) {
                files_->Rename(backup_, aside_);
            }
            break;
    }
}

// Puts what left the name back under it and the new text back under its own name — where the
// name still holds the new text: a file another program saved over it since stays.
void ConversionFiles::SwapBack() {
    if (!IsNewText(files_->StateAt(path_, Links::DoNotFollow))) {
        return;
    }
    auto atNew = files_->StateAt(new_, Links::DoNotFollow);
    const auto atAside = files_->StateAt(aside_, Links::DoNotFollow);
    // The exchange leaves what left the name under both names: one is a second name only.
    if (atNew && atAside && atNew->SameFileAs(*atAside)) {
        files_->Remove(new_);
        atNew.reset();
    }
    if (!atNew && !atAside) {
        return;
    }
    // Another program's file went out under the new text's name, the source stays aside.
    const bool fromNew = atNew.has_value();
    const std::filesystem::path& from = fromNew ? new_ : aside_;
    const std::filesystem::path spare = fromNew ? OwnName(path_, ".swap") : new_;
    // A swap that fails leaves both names as they were (Windows' needs the source closed, which
    // it is not): the two renames are left.
    bool swapped = false;
    try {
        swapped = files_->SwapIn(path_, from, spare);
    } catch (const IoError&) {
    }
    if (swapped) {
        // The new text stands under `spare`, and where the swap was an exchange under `from`
        // too: that second name goes. A file another program saved over the name since the
        // look above came out instead: it goes back under the name, and what went in comes out.
        const auto a = files_->StateAt(from, Links::DoNotFollow);
        const auto b = files_->StateAt(spare, Links::DoNotFollow);
        if (b && !IsNewText(b)) {
            if (a && a->SameFileAs(*b)) {
                files_->Remove(spare);
            }
            if (files_->SwapIn(path_, from, spare)) {
                const auto back = files_->StateAt(spare, Links::DoNotFollow);
                const auto there = files_->StateAt(from, Links::DoNotFollow);
                if (back && there && back->SameFileAs(*there)) {
                    files_->Remove(spare);
                }
            }
            return;
        }
        if (a && b && a->SameFileAs(*b) && IsNewText(a)) {
            files_->Remove(fromNew ? spare : from);
            if (!fromNew) {
                return;
            }
        }
        if (fromNew && !files_->StateAt(new_, Links::DoNotFollow)) {
            files_->Rename(spare, new_);
        }
        return;
    }
    if (fromNew) {
        throw IoError(kSourceChanged);
    }
    files_->Rename(path_, new_);
    files_->Rename(aside_, path_, Spill());
}

// The new text goes, unless someone wrote into it while it stood under the name: then it is
// kept under a name of its own, which the message gives.
void ConversionFiles::DiscardNew() {
    if (!written_) {
        // Not yet complete: ours alone, under our own name.
        if (output_) {
            output_->Abandon();
            output_.reset();
            if (files_->StateAt(new_, Links::DoNotFollow)) {
                files_->Remove(new_);
            }
        }
        return;
    }
    const auto now = files_->StateAt(new_, Links::DoNotFollow);
    if (!now || !IsNewText(now)) {
        return;
    }
    if (IsUntouchedNewText(now) || IsNewText(files_->StateAt(path_, Links::DoNotFollow))) {
        files_->Remove(new_);
        return;
    }
    Keep(new_);
}

// Where a rename onto the name keeps what another program wrote there in the instant of the
// rename, on volumes whose renames cannot refuse to replace; numbered on as Keep numbers.
std::filesystem::path ConversionFiles::Spill() const {
    return OwnName(path_, ".kept");
}

void ConversionFiles::Keep(const std::filesystem::path& path) {
    for (int n = 1; n < 100; ++n) {
        const auto kept = OwnName(path_, n == 1 ? ".kept" : ".kept" + std::to_string(n));
        try {
            files_->Rename(path, kept);
            kept_.push_back(kept);
            return;
        } catch (const IoError& e) {
            if (!NameTaken(e)) {
                break;
            }
        }
    }
    kept_.push_back(path);
}

void ConversionFiles::UndoAll() noexcept {
    while (!journal_.empty()) {
        try {
            Undo(journal_.back());
        } catch (const IoError& e) {
            // Left where it is; the message says where the source is. A rename onto the name
            // that kept another program's bytes says where they are.
            const std::string told = e.what();
            const std::string plain = IoErrorMessage(kSourceChanged);
            if (e.code() == kSourceChanged && told.size() > plain.size() &&
                told.compare(0, plain.size(), plain) == 0) {
                spilled_ += told.substr(plain.size());
            }
        }
        journal_.pop_back();
    }
}

// A failure's message, with where the source is when not under its name, and what else was kept.
std::string ConversionFiles::Told(const std::string& message) const {
    std::string told = message;
    if (!IsSource(files_->StateAt(path_, Links::DoNotFollow))) {
        for (const auto* where : {&aside_, &new_, &backup_}) {
            if (IsSource(files_->StateAt(*where, Links::DoNotFollow))) {
                told = SavedAs(told, *where);
                break;
            }
        }
    }
    for (const auto& kept : kept_) {
        told +=
            ". Преобразованный текст с тем, что другая программа дописала к нему, сохранён как " +
            Shown(kept);
    }
    told += spilled_;
    // Whatever else an undo raced by another program left under a name of ours.
    for (const auto* own : {&aside_, &new_}) {
        const auto state = files_->StateAt(*own, Links::DoNotFollow);
        if (!state || told.find(Shown(*own)) != std::string::npos) {
            continue;
        }
        told += ". Файл " + Shown(*own) + " — " +
                (IsSource(state)    ? "исходный текст"
                 : IsNewText(state) ? "преобразованный текст"
                                    : "файл, сохранённый другой программой во время отмены");
    }
    return told;
}

void ConversionFiles::Release() noexcept {
    if (output_) {
        output_->Abandon();
        output_.reset();
    }
    input_.reset();
    newLock_ = FileHandle();
    watch_.Release();
}

void ConversionFiles::RollBack() noexcept {
    if (done_) {
        return;
    }
    done_ = true;
    if (!placed_) {
        UndoAll();
    }
    journal_.clear();
    Release();
}

void ConversionFiles::Close(bool keepBackup) {
    std::uint64_t afterEndMark = 0;
    try {
        CheckUndisturbed();
        // What followed the end mark is in no file but the backup, which must then stay.
        afterEndMark = keepBackup ? 0 : input_->BytesAfterEnd();
        output_->Close();
        output_.reset();
        written_ = files_->StateAt(new_, Links::DoNotFollow);
        CheckUndisturbed();
        // The text read must be the text under the name: the same file, neither grown nor
        // rewritten (the change time catches a write that set the write time back).
        const auto named = files_->StateAt(path_, Links::Follow);
        if (!IsNewText(written_) || files_->StateOf(input_->handle()) != sourceState_ || !named ||
            *named != sourceState_) {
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
        if (InterruptWatch::LeaseBroken() || !Unchanged(files_->StateOf(input_->handle()))) {
            throw IoError(kSourceChanged);
        }
        placed_ = true;
    } catch (const IoError& e) {
        UndoAll();
        const std::string message = Told(e.what());
        RollBack();
        throw IoError(e.code(), message);
    } catch (...) {
        RollBack();
        throw;
    }
    try {
        // Only now that the new text is under the name may the older backup go, in one step.
        Take(Change::Backed);
        files_->Replace(aside_, backup_);
        backed_ = files_->StateAt(backup_, Links::DoNotFollow);
        files_->SyncFolder(path_.parent_path());
        // A writer that found the source under the name just before the swap but reached it
        // only after the lease went writes into the backup: it is seen holding the source open,
        // or by what it wrote, and the source goes back under its name after all.
        if (!Unwritten()) {
            placed_ = false;
            UndoAll();
            throw IoError(kSourceChanged, Told(IoErrorMessage(kSourceChanged)));
        }
        journal_.clear();
        input_->Close();
        input_.reset();
        if (!keepBackup) {
            // A writer that holds the file open unseen (no lease here) may still write into the
            // backup, which must then stay.
            if (!guarded_) {
                throw IoError(kBackupKept, SavedAs(IoErrorMessage(kBackupKept), backup_));
            }
            if (afterEndMark != 0) {
                throw IoError(kBytesAfterEndMark,
                              SavedAs(BytesAfterEndMarkMessage(afterEndMark), backup_));
            }
            // A file another program put under the name since is not the converted text: the
            // backup is then all that is left of the source, and stays. A backup that is not the
            // one put there (written into, or another conversion's) stays too, and is named.
            const auto atBackup = files_->StateAt(backup_, Links::DoNotFollow);
            if (IsNewText(files_->StateAt(path_, Links::DoNotFollow))) {
                if (!atBackup || !backed_ || *atBackup != *backed_) {
                    throw IoError(kBackupKept, SavedAs(IoErrorMessage(kBackupKept), backup_));
                }
                files_->Remove(backup_);
            }
        }
    } catch (const IoError& e) {
        if (!placed_) {
            RollBack();
            throw;
        }
        journal_.clear();
        std::string message = e.what();
        if (IsSource(files_->StateAt(aside_, Links::DoNotFollow))) {
            message = SavedAs(message, aside_);
        }
        RollBack();
        throw IoError(e.code(), message);
    }
    done_ = true;
    Release();
}

}  // namespace zorvane
