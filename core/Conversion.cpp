#include "core/Conversion.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/AccessKept.h"
#include "core/ConversionMessages.h"
#include "core/IoError.h"
#include "core/Leftovers.h"
#include "core/WindowsPolicy.h"

namespace zorvane {

namespace {

// The longest name of one file the folders it works in take: 255 bytes on Linux file systems, 255
// UTF-16 units on Windows' (the native string's units on each).
constexpr std::size_t kLongestName = 255;

bool NameTaken(const IoError& e) {
    return e.code() == kFileExists || e.code() == kAlreadyExists;
}

}  // namespace

ConversionFiles::ConversionFiles(const std::filesystem::path& path, FileSystem& files)
    : files_(&files), path_(files.ResolveLinks(path)) {
    CheckAccessKept(files, path_);
    // Through a link, the text it leads to is converted, so the link keeps leading to it.
    const ConversionNames names(path_);
    backup_ = names.backup;
    new_ = names.fresh;
    aside_ = names.aside;
    prior_ = names.prior;
    recordPath_ = names.record;
    CheckBackupName();
    RecoverLeftovers(files, names);
    try {
        input_.emplace(path_, files);
        guarded_ = files.GuardAgainstWriters(input_->handle());
        files.Lock(input_->handle());
        sourceState_ = files.StateOf(input_->handle());
        // Its other names would keep the old text, silently: refuse while nothing is touched.
        if (sourceState_.links > 1) {
            throw IoError(kOtherNames);
        }
        BeginRecord();
        Take(Change::Created);
        output_.emplace(new_, *input_);
        newState_ = files.StateOf(output_->handle());
        newLock_ = files.HoldLock(new_);
    } catch (...) {
        RollBack();
        throw;
    }
}

// A ".bak" file in any letter case, or a volume that folds case, would make the backup the
// source itself; a folder, a pipe, a device or a link at the backup name is never replaced; nor is
// an older backup the system would refuse to replace. Each is refused before anything is touched.
void ConversionFiles::CheckBackupName() {
    using View = std::basic_string_view<std::filesystem::path::value_type>;
    if (EqualsIgnoringCase(View(path_.native()), View(backup_.native())) ||
        SameFile(*files_, path_, backup_)) {
        throw IoError(kBackupIsSource);
    }
    // A name without an extension gains one: near the longest name a folder takes, the backup's
    // would be refused only after the swap.
    if (backup_.filename().native().size() > kLongestName) {
        throw IoError(kInvalidName, IoErrorMessage(kInvalidName) + ". Имя резервной копии " +
                                        Shown(backup_) +
                                        " длиннее, чем допускает файловая система, "
                                        "преобразование отменено");
    }
    const auto atBackup = files_->StateAt(backup_, Links::DoNotFollow);
    if (atBackup && !atBackup->regular) {
        throw IoError(kAccessDenied, WithFound(IoErrorMessage(kAccessDenied) +
                                                   ". Резервную копию нельзя положить на место "
                                                   "того, что стоит под её именем",
                                               {{backup_, holds::kNotAFile}}));
    }
    // A backup a conversion kept without a lease is replaced only while it holds what was put
    // there: a program that held the file open may have written into it since.
    const auto mark = atBackup ? files_->MarkOf(backup_) : std::nullopt;
    if (mark && ContentsOf(*files_, backup_).sum != *mark) {
        throw Unexplained({{backup_, holds::kWrittenSinceKept}});
    }
    if (atBackup && atBackup->readOnly) {
        throw IoError(kAccessDenied, IoErrorMessage(kAccessDenied) + ". Прежняя резервная копия " +
                                         Shown(backup_) +
                                         " помечена «только чтение», и её нельзя заменить: "
                                         "снимите эту отметку или перенесите копию, затем "
                                         "повторите преобразование");
    }
}

// The record's first line, durable before the first change: which file the source is, and the
// older backup as it stands now — and what it holds, where setting it aside moves its write time.
void ConversionFiles::BeginRecord() {
    noted_.name = RecordName(path_);
    noted_.source = RecordedFile::Of(sourceState_);
    const auto older = files_->StateAt(backup_, Links::DoNotFollow);
    if (older) {
        noted_.olderBackup = RecordedFile::Of(*older);
        if (files_->RenamesMoveWriteTime(path_.parent_path())) {
            // A write while it is summed leaves a sum it will not match: it is then kept.
            noted_.olderHeld = ContentsOf(*files_, backup_);
        }
    }
    record_.Begin(*files_, recordPath_, input_->handle(), noted_);
}

ConversionFiles::ConversionFiles(ConversionFiles&& other) noexcept
    : files_(other.files_),
      path_(std::move(other.path_)),
      backup_(std::move(other.backup_)),
      new_(std::move(other.new_)),
      aside_(std::move(other.aside_)),
      prior_(std::move(other.prior_)),
      recordPath_(std::move(other.recordPath_)),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      newLock_(std::move(other.newLock_)),
      sourceState_(other.sourceState_),
      newState_(other.newState_),
      written_(other.written_),
      backed_(other.backed_),
      journal_(std::move(other.journal_)),
      record_(std::move(other.record_)),
      noted_(std::move(other.noted_)),
      readSum_(other.readSum_),
      writtenSum_(other.writtenSum_),
      afterEndMark_(other.afterEndMark_),
      kept_(std::move(other.kept_)),
      spilled_(std::move(other.spilled_)),
      held_(std::move(other.held_)),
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

bool ConversionFiles::IsSource(const std::optional<FileState>& state) const noexcept {
    return state && state->SameFileAs(sourceState_);
}

bool ConversionFiles::IsNewText(const std::optional<FileState>& state) const noexcept {
    return state && state->SameFileAs(newState_);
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
// saved over the name in the meantime goes back under it. Its bytes are not read here: under the
// lease nobody wrote, and without one the check before the conversion is for good reads them.
void ConversionFiles::CheckSwappedOut() {
    if (!IsSource(files_->StateAt(aside_, Links::DoNotFollow)) ||
        !Unchanged(files_->StateOf(input_->handle()), {})) {
        throw IoError(kSourceChanged);
    }
}

// Neither grown nor rewritten since it was read: the size, and the write time where no plain
// rename may have moved it (the swap itself moves only its change time). Some volumes move the
// write time on a rename or an exchange themselves, for no write: there the bytes under `where`
// tell. So do they where the two renames were made: those volumes keep no change time, and a
// write that set the write time back is seen by nothing else. Without `where`, what the state
// cannot tell is left to a later check that reads the bytes.
bool ConversionFiles::Unchanged(const FileState& now, const std::filesystem::path& where) {
    if (now.size != sourceState_.size) {
        return false;
    }
    if (!renamedPlainly_ && now.modified == sourceState_.modified) {
        return true;
    }
    if (where.empty()) {
        return true;
    }
    // Read through: a failure to read is reported as itself, not taken for a change.
    return ContentsOf(*files_, where) ==
           Contents{static_cast<std::int64_t>(readSum_.Length()), readSum_.Value()};
}

// The file at path holds exactly the bytes summed.
bool ConversionFiles::Holds(const std::filesystem::path& path, const Checksum& sum) {
    try {
        return ContentsOf(*files_, path) ==
               Contents{static_cast<std::int64_t>(sum.Length()), sum.Value()};
    } catch (const IoError&) {
        return false;
    }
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
    return Unchanged(files_->StateOf(input_->handle()), backup_);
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
        case Change::PriorAside:
            if (!files_->StateAt(backup_, Links::DoNotFollow) &&
                files_->StateAt(prior_, Links::DoNotFollow)) {
                files_->Rename(prior_, backup_);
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
// kept under a name of its own, which the message gives. Its bytes tell, not its size or write
// time: a write of the same size, or a volume that moves the write time itself, is told right.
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
    if (IsNewText(files_->StateAt(path_, Links::DoNotFollow)) || Holds(new_, writtenSum_)) {
        files_->Remove(new_);
        // Its room comes free only once nothing holds it open (FUSE keeps it hidden till then),
        // and bytes a rename could not copy out for lack of room are copied after this.
        newLock_ = FileHandle();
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
        const auto kept = NumberedName(Spill(), n);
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
            if (!Hold(e) && e.code() == kSourceChanged && told.size() > plain.size() &&
                told.compare(0, plain.size(), plain) == 0) {
                spilled_ += told.substr(plain.size());
            }
        }
        journal_.pop_back();
    }
    KeepHeldWrites();
}

// Bytes another program wrote into a name a rename claimed, which the layer could not copy out:
// held until the undo is done, which frees the new text's room where it deletes it.
bool ConversionFiles::Hold(const IoError& e) {
    const auto* unkept = dynamic_cast<const UnkeptWrite*>(&e);
    if (unkept) {
        held_.push_back(unkept->held());
    }
    return unkept != nullptr;
}

// Copied now, on the last try: what still does not fit is said, with where the rest is.
void ConversionFiles::KeepHeldWrites() noexcept {
    for (const HeldWrite& held : held_) {
        try {
            spilled_ += WrittenMeanwhile(held, KeepHeld(*files_, held, true));
        } catch (...) {
            spilled_ += WrittenMeanwhile(held, {});
        }
    }
    held_.clear();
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
        told += KeptNewText(kept);
    }
    told += spilled_;
    // Whatever else an undo raced by another program left under a name of ours.
    std::vector<Found> found;
    for (const auto* own : {&aside_, &new_, &prior_}) {
        const auto state = files_->StateAt(*own, Links::DoNotFollow);
        if (!state || told.find(Shown(*own)) != std::string::npos) {
            continue;
        }
        found.push_back({*own, own == &prior_     ? holds::kOlderBackup
                               : IsSource(state)  ? holds::kSource
                               : IsNewText(state) ? holds::kNewText
                                                  : holds::kOtherProgram});
    }
    return WithFound(told, found);
}

void ConversionFiles::Release() noexcept {
    if (output_) {
        output_->Abandon();
        output_.reset();
    }
    input_.reset();
    newLock_ = FileHandle();
    // Before the watch goes: an end signal held back meanwhile ends the process there.
    record_.End();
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

// The rest of the source after its end mark, which the copy does not read: summed with the rest,
// so that the checksum is of every byte the source holds. What follows the mark, unless it is a
// padding, is in no file but the backup.
void ConversionFiles::FinishReading() {
    afterEndMark_ = input_->ReadRest([&](std::string_view rest) { readSum_.Add(rest); });
    if (static_cast<std::int64_t>(readSum_.Length()) != sourceState_.size) {
        throw IoError(kSourceChanged);
    }
}

// The new text complete and every change still to come, durable in the record in one sync
// before the swap is made: which of them were made, the next conversion tells by what is where.
void ConversionFiles::NoteWritten(bool keepBackup) {
    noted_.read = Contents{static_cast<std::int64_t>(readSum_.Length()), readSum_.Value()};
    noted_.written = Contents{static_cast<std::int64_t>(writtenSum_.Length()), writtenSum_.Value()};
    noted_.newText = RecordedFile::Of(*written_);
    std::vector<std::string_view> steps{"swap", "prior", "backup"};
    // Without a lease the backup is marked: a kill before that leaves the next conversion to.
    if (!guarded_) {
        steps.push_back("mark");
    }
    if (!keepBackup) {
        steps.push_back("drop");
    }
    record_.NoteWritten(noted_, steps);
}

// The source takes the backup name; an older backup there steps aside first, to come back with
// any undo, and goes only once the conversion has succeeded.
void ConversionFiles::PlaceBackup() {
    const bool older = files_->StateAt(backup_, Links::DoNotFollow).has_value();
    if (older) {
        Take(Change::PriorAside);
        files_->Rename(backup_, prior_);
    }
    Take(Change::Backed);
    try {
        files_->Rename(aside_, backup_);
    } catch (const IoError&) {
        // The older backup comes back at once: the source stays aside, as the message says.
        journal_.pop_back();
        try {
            Undo(Change::PriorAside);
        } catch (const IoError&) {
        }
        throw;
    }
    backed_ = files_->StateAt(backup_, Links::DoNotFollow);
    files_->SyncFolder(path_.parent_path());
}

void ConversionFiles::DropBackup(bool keepBackup) {
    // A writer that holds the file open unseen (no lease here) may still write into the backup,
    // which must then stay: it is marked with what was put there, so that a later conversion
    // replaces it only while it holds just that.
    if (!guarded_) {
        files_->Mark(backup_, readSum_.Value());
    }
    if (keepBackup) {
        return;
    }
    if (!guarded_) {
        throw IoError(kBackupKept, SavedAs(IoErrorMessage(kBackupKept), backup_));
    }
    if (afterEndMark_ != 0) {
        throw IoError(kBytesAfterEndMark,
                      SavedAs(BytesAfterEndMarkMessage(afterEndMark_), backup_));
    }
    // A file another program put under the name since is not the converted text: the backup is
    // then all that is left of the source, and stays. A backup that is not the one put there
    // (written into, or another conversion's) stays too, and is named.
    const auto atBackup = files_->StateAt(backup_, Links::DoNotFollow);
    if (IsNewText(files_->StateAt(path_, Links::DoNotFollow))) {
        if (!atBackup || !backed_ || *atBackup != *backed_) {
            throw IoError(kBackupKept, SavedAs(IoErrorMessage(kBackupKept), backup_));
        }
        files_->Remove(backup_);
    }
}

// The older backup goes last, as it stood when the conversion began; one written into since
// stays where it is, and is named.
void ConversionFiles::DropPrior() {
    const auto prior = files_->StateAt(prior_, Links::DoNotFollow);
    if (!prior) {
        return;
    }
    if (!IsOlderBackup(*files_, noted_, prior_, *prior)) {
        throw IoError(kBackupKept,
                      WithFound(IoErrorMessage(kBackupKept), {{prior_, holds::kOlderBackup}}));
    }
    files_->Remove(prior_);
}

void ConversionFiles::Close(bool keepBackup) {
    try {
        CheckUndisturbed();
        output_->Close();
        output_.reset();
        written_ = files_->StateAt(new_, Links::DoNotFollow);
        FinishReading();
        CheckUndisturbed();
        // The text read must be the text under the name: the same file, neither grown nor
        // rewritten (the change time catches a write that set the write time back).
        const auto named = files_->StateAt(path_, Links::Follow);
        if (!IsNewText(written_) || files_->StateOf(input_->handle()) != sourceState_ || !named ||
            *named != sourceState_) {
            throw IoError(kSourceChanged);
        }
        NoteWritten(keepBackup);
        SwapIn();
        CheckSwappedOut();
        // The swap is made durable while the lease still holds: a writer that found the source
        // under the name an instant before the swap has that long to reach the lease.
        files_->SyncFolder(path_.parent_path());
        // The lease holds to here: a writer that opened the source meanwhile is still waiting,
        // and the swap is undone so that it writes the file under the name. Under it nobody else
        // wrote; without one, the bytes tell, before the conversion is for good.
        CheckUndisturbed();
        files_->LetWritersIn(input_->handle());
        if (InterruptWatch::LeaseBroken() ||
            !Unchanged(files_->StateOf(input_->handle()),
                       guarded_ ? std::filesystem::path() : aside_)) {
            throw IoError(kSourceChanged);
        }
        placed_ = true;
    } catch (const IoError& e) {
        // Bytes the rename onto the name could not copy out are said once the undo kept them.
        const bool held = Hold(e);
        UndoAll();
        const std::string message = Told(held ? IoErrorMessage(kSourceChanged) : e.what());
        RollBack();
        throw IoError(e.code(), message);
    } catch (...) {
        RollBack();
        throw;
    }
    try {
        PlaceBackup();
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
        try {
            DropBackup(keepBackup);
        } catch (const IoError&) {
            DropPrior();
            throw;
        }
        DropPrior();
    } catch (const IoError& e) {
        if (!placed_) {
            RollBack();
            throw;
        }
        journal_.clear();
        std::string message = e.what();
        // Converted for good: the older backup goes as it would have.
        try {
            DropPrior();
        } catch (const IoError&) {
        }
        if (IsSource(files_->StateAt(aside_, Links::DoNotFollow))) {
            message = SavedAs(message, aside_);
        }
        if (files_->StateAt(prior_, Links::DoNotFollow) &&
            message.find(Shown(prior_)) == std::string::npos) {
            message = WithFound(message, {{prior_, holds::kOlderBackup}});
        }
        RollBack();
        throw IoError(e.code(), message);
    }
    done_ = true;
    Release();
}

}  // namespace zorvane
