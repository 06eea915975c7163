#include "core/Leftovers.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CodeTable.h"
#include "core/ConversionMessages.h"
#include "core/ConversionRecord.h"
#include "core/HeldWrite.h"
#include "core/IoError.h"
#include "core/TextFile.h"

namespace zorvane {

ConversionNames::ConversionNames(const std::filesystem::path& path)
    : file(path),
      backup(BackupOf(path)),
      fresh(OwnName(path, ".new")),
      aside(OwnName(path, ".old")),
      prior(OwnName(path, ".prior")),
      record(OwnName(path, ".rec")),
      kept(OwnName(path, ".kept")) {}

namespace {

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

// How `other` stands to the text of `original` converted by either of the two tables: the
// closest of the two.
Relation RelationTo(FileSystem& files, const std::filesystem::path& original,
                    const std::filesystem::path& other) {
    Relation best = Relation::Differs;
    for (const CodeTable* table : {&DosToWin, &WinToDos}) {
        const Relation r = Compare(files, original, other, *table);
        if (r == Relation::Same) {
            return r;
        }
        if (r != Relation::Differs) {
            best = r;
        }
    }
    return best;
}

// What stands at one of the names, as recovery tells it.
enum class Held {
    Nothing,
    NotAFile,
    Foreign,  // another user's
    Empty,
    Source,       // the source as read
    NewText,      // the new text as written
    OlderBackup,  // the older backup as the record found it
    Other,
};

// Whose a file beside the source is: the user's own, or for root the file's owner's. Where the
// system keeps no owners of this kind, its own access checks are what holds.
bool Trusted(FileSystem& files, const std::filesystem::path& path,
             const std::filesystem::path& file) {
    const auto o = files.OwnershipOf(path);
    if (!o) {
        return true;
    }
    if (!o->privileged) {
        return o->owner == o->user;
    }
    const auto of = files.OwnershipOf(file);
    return !of || o->owner == of->owner;
}

class Recovery {
public:
    Recovery(FileSystem& files, const ConversionNames& names) : files_(files), n_(names) {}

    void Run() {
        const auto at = files_.StateAt(n_.record, Links::DoNotFollow);
        if (at) {
            FromRecord(*at);
            return;
        }
        Unrecorded();
    }

private:
    Held Look(const std::filesystem::path& path) {
        const auto state = files_.StateAt(path, Links::DoNotFollow);
        if (!state) {
            return Held::Nothing;
        }
        if (!state->regular) {
            return Held::NotAFile;
        }
        if (path != n_.file && !Trusted(files_, path, n_.file)) {
            return Held::Foreign;
        }
        if (record_) {
            if (record_->read &&
                (state->size == record_->read->size || state->size == record_->written->size)) {
                const Contents contents = ContentsOf(files_, path);
                if (contents == *record_->read) {
                    return Held::Source;
                }
                if (contents == *record_->written) {
                    return Held::NewText;
                }
            }
            if (!record_->read && record_->source.Is(*state)) {
                return Held::Source;
            }
            if (IsOlderBackup(files_, *record_, path, *state)) {
                return Held::OlderBackup;
            }
        }
        return state->size == 0 ? Held::Empty : Held::Other;
    }

    static const char* Described(Held held) {
        switch (held) {
            case Held::NotAFile:
                return holds::kNotAFile;
            case Held::Foreign:
                return holds::kForeign;
            case Held::Source:
                return holds::kSource;
            case Held::NewText:
                return holds::kNewText;
            case Held::OlderBackup:
                return holds::kOlderBackup;
            default:
                return holds::kUnknown;
        }
    }

    void Refuse(const std::filesystem::path& where, const char* what) {
        found_.push_back({where, what});
    }

    // Stops before any change when something found cannot be explained.
    void RefuseIfFound() const {
        if (!found_.empty()) {
            throw Unexplained(found_);
        }
    }

    void FromRecord(const FileState& at) {
        if (!at.regular) {
            Refuse(n_.record, holds::kNotAFile);
        } else if (!Trusted(files_, n_.record, n_.file)) {
            Refuse(n_.record, holds::kForeign);
        }
        RefuseIfFound();
        // A live conversion holds its record locked: this one is then refused with code 32. One
        // that ended meanwhile took its record with it.
        FileHandle held;
        try {
            held = files_.OpenLocked(n_.record);
        } catch (const IoError& e) {
            if (e.code() != kFileNotFound) {
                throw;
            }
            Unrecorded();
            return;
        }
        record_ = ReadRecord(files_, n_.record, n_.file);
        if (!record_) {
            // Torn in its first writing, before any change: then nothing else is there.
            for (const auto* own : {&n_.fresh, &n_.aside, &n_.prior}) {
                if (files_.StateAt(*own, Links::DoNotFollow)) {
                    Refuse(*own, Described(Look(*own)));
                }
            }
            if (!found_.empty()) {
                Refuse(n_.record, holds::kUnreadableRecord);
            }
            RefuseIfFound();
            held = FileHandle();
            files_.Remove(n_.record);
            return;
        }
        const Held name = Look(n_.file);
        if (name == Held::NewText) {
            Finish(held);
        } else if (name == Held::Source) {
            Undo(held);
        } else if ((name == Held::Nothing || name == Held::Empty) &&
                   Look(n_.aside) == Held::Source) {
            // Killed between two plain renames, or with a placeholder holding the name.
            if (name == Held::Empty) {
                RemoveEmptyAtName();
            }
            files_.Rename(n_.aside, n_.file);
            Undo(held);
        } else {
            for (const auto* own : {&n_.file, &n_.fresh, &n_.aside, &n_.backup, &n_.prior}) {
                const Held h = Look(*own);
                if (h != Held::Nothing) {
                    Refuse(*own, h == Held::Other || h == Held::Empty ? holds::kOtherProgram
                                                                      : Described(h));
                }
            }
            RefuseIfFound();
        }
    }

    void Forget(FileHandle& held) {
        held = FileHandle();
        files_.Remove(n_.record);
    }

    // Before its swap, or undone: the source is under the name, and the rest goes.
    void Undo(FileHandle& held) {
        std::vector<std::filesystem::path> removed;
        const Held fresh = Look(n_.fresh);
        if (fresh == Held::Empty || fresh == Held::Source || fresh == Held::NewText ||
            (fresh == Held::Other && !record_->read && Partial(n_.fresh))) {
            removed.push_back(n_.fresh);
        } else if (fresh != Held::Nothing) {
            Refuse(n_.fresh, Described(fresh));
        }
        const Held aside = Look(n_.aside);
        if (aside == Held::Empty || aside == Held::Source || aside == Held::NewText) {
            removed.push_back(n_.aside);
        } else if (aside != Held::Nothing) {
            Refuse(n_.aside, Described(aside));
        }
        const Held prior = Look(n_.prior);
        const bool priorBack = prior == Held::OlderBackup && Look(n_.backup) == Held::Nothing;
        if (prior != Held::Nothing && !priorBack) {
            Refuse(n_.prior, Described(prior));
        }
        RefuseIfFound();
        for (const auto& path : removed) {
            files_.Remove(path);
        }
        if (priorBack) {
            files_.Rename(n_.prior, n_.backup);
        }
        Forget(held);
    }

    // A part of the file's own text converted, as a conversion cut short leaves.
    bool Partial(const std::filesystem::path& path) {
        const Relation r = RelationTo(files_, n_.file, path);
        return r == Relation::Same || r == Relation::Shorter;
    }

    // Past its swap: the new text is under the name; the source becomes the backup.
    void Finish(FileHandle& held) {
        const Held aside = Look(n_.aside);
        const Held backup = Look(n_.backup);
        const Held prior = Look(n_.prior);
        const Held fresh = Look(n_.fresh);
        const bool sourceKept = aside == Held::Source || backup == Held::Source;
        if (fresh == Held::Empty || fresh == Held::NewText ||
            (fresh == Held::Source && sourceKept)) {
        } else if (fresh != Held::Nothing) {
            Refuse(n_.fresh, Described(fresh));
        }
        const bool moveOlder = aside == Held::Source && backup == Held::OlderBackup;
        if (aside == Held::Source && backup != Held::Source && backup != Held::Nothing &&
            !(moveOlder && prior == Held::Nothing)) {
            Refuse(n_.aside, holds::kSource);
            Refuse(n_.backup, Described(backup == Held::Empty ? Held::Other : backup));
        } else if (aside != Held::Source && aside != Held::Nothing && aside != Held::Empty) {
            Refuse(n_.aside, Described(aside));
        }
        if (!sourceKept && !record_->Announced("drop")) {
            // The source in no file the record names: nothing is touched.
            Refuse(n_.file, holds::kNewText);
        }
        // A run without a lease marks its backup; killed before that, the backup is marked here
        // while it holds the source as read. One written into since stays as it is, named.
        const bool mark = record_->Announced("mark");
        if (mark && aside != Held::Source && (backup == Held::Other || backup == Held::Empty)) {
            Refuse(n_.backup, holds::kWrittenSinceKept);
        }
        RefuseIfFound();
        if (fresh != Held::Nothing) {
            files_.Remove(n_.fresh);
        }
        if (moveOlder) {
            files_.Rename(n_.backup, n_.prior);
        }
        if (aside == Held::Source && backup == Held::Source) {
            files_.Remove(n_.aside);
        } else if (aside == Held::Source) {
            files_.Rename(n_.aside, n_.backup);
        } else if (aside == Held::Empty) {
            files_.Remove(n_.aside);
        }
        // A write since the look leaves a backup that does not match its mark: it is kept then.
        if (mark && sourceKept) {
            files_.Mark(n_.backup, record_->read->sum);
        }
        files_.SyncFolder(n_.file.parent_path());
        std::string message = IoErrorMessage(kEarlierFinished);
        if (sourceKept) {
            message = SavedAs(message, n_.backup);
        }
        // The older backup goes last, as it was when the record was made; written since, it stays.
        const Held older = moveOlder ? Held::OlderBackup : prior;
        if (older == Held::OlderBackup || older == Held::Empty) {
            files_.Remove(n_.prior);
        } else if (older != Held::Nothing) {
            message = WithFound(message, {{n_.prior, holds::kOlderBackup}});
        }
        Forget(held);
        throw IoError(kEarlierFinished, message);
    }

    // No record: what an older version left, or a user's own file under one of the names.
    void Unrecorded() {
        const auto file = files_.StateAt(n_.file, Links::DoNotFollow);
        const auto aside = files_.StateAt(n_.aside, Links::DoNotFollow);
        if ((!file || (file->regular && file->size == 0)) && aside && aside->regular &&
            Trusted(files_, n_.aside, n_.file)) {
            PutAsideBack(file.has_value());
        }
        const auto named = files_.StateAt(n_.file, Links::DoNotFollow);
        std::vector<std::filesystem::path> removed;
        const auto clear = [&](const std::filesystem::path& path, bool fresh) {
            const auto state = files_.StateAt(path, Links::DoNotFollow);
            if (!state) {
                return;
            }
            const Held held = Look(path);
            if (held == Held::NotAFile || held == Held::Foreign) {
                Refuse(path, Described(held));
                return;
            }
            // A second name of the file, or nothing at all: nothing is lost with it.
            if ((named && named->links > 1 && state->SameFileAs(*named)) || held == Held::Empty) {
                removed.push_back(path);
                return;
            }
            if (!named || !named->regular) {
                Refuse(path, fresh ? holds::kUnknown : holds::kMaybeSource);
                return;
            }
            const Relation r = RelationTo(files_, n_.file, path);
            if (fresh && (r == Relation::Same || r == Relation::Shorter)) {
                removed.push_back(path);
            } else if (fresh) {
                Refuse(path, r == Relation::Longer ? holds::kLonger : holds::kUnknown);
            } else {
                // Which of the two is the source, no order of times can tell for sure.
                const bool either =
                    r == Relation::Same || RelationTo(files_, path, n_.file) == Relation::Same;
                Refuse(path, either ? holds::kOtherEncoding : holds::kMaybeSource);
                Refuse(n_.file, holds::kNamed);
            }
        };
        clear(n_.fresh, true);
        clear(n_.aside, false);
        if (files_.StateAt(n_.prior, Links::DoNotFollow)) {
            Refuse(n_.prior, holds::kOlderBackup);
        }
        RefuseIfFound();
        for (const auto& path : removed) {
            try {
                // Left alone while a live conversion holds it; gone meanwhile, as wanted.
                const FileHandle leftover = files_.OpenLocked(path);
                files_.Remove(path);
            } catch (const IoError& e) {
                if (e.code() != kFileNotFound) {
                    throw;
                }
            }
        }
    }

    // An empty file at the name goes only while nobody holds it open for writing: one that a
    // writer has just made on the free name (`>>`) is empty until its line is in, and the line
    // would go with it. Where leases hold, the look and the removal are made under one; elsewhere
    // the instant between them remains.
    void RemoveEmptyAtName() {
        FileHandle empty = files_.OpenForInput(n_.file);
        bool written = false;
        try {
            files_.GuardAgainstWriters(empty);
        } catch (const IoError& e) {
            if (e.code() != kSharingViolation) {
                throw;
            }
            written = true;
        }
        if (written || files_.StateOf(empty).size != 0) {
            throw IoError(kSharingViolation,
                          WithFound(IoErrorMessage(kSharingViolation),
                                    {{n_.file, holds::kNamed}, {n_.aside, holds::kSource}}));
        }
        files_.Remove(n_.file);
        files_.LetWritersIn(empty);
    }

    // Killed between its two plain renames (or their undoing), an older conversion left the name
    // free, or claimed by an empty placeholder, and the source aside: it goes back first. A live
    // conversion between its renames holds it locked, and this one is refused.
    void PutAsideBack(bool placeholder) {
        try {
            const FileHandle held = files_.OpenLocked(n_.aside);
            if (placeholder) {
                RemoveEmptyAtName();
            }
            files_.Rename(n_.aside, n_.file, n_.kept);
        } catch (const UnkeptWrite& e) {
            // Nothing here frees room: one more try, and what did not fit is said.
            const KeptCopy kept = KeepHeld(files_, e.held(), true);
            throw IoError(kSourceChanged,
                          IoErrorMessage(kSourceChanged) + WrittenMeanwhile(e.held(), kept));
        } catch (const IoError& e) {
            if (e.code() == kSharingViolation || e.code() == kSourceChanged) {
                throw;
            }
            if (e.code() != kFileNotFound) {
                throw IoError(e.code(), SavedAs(e.what(), n_.aside));
            }
        }
    }

    FileSystem& files_;
    const ConversionNames& n_;
    std::optional<Record> record_;
    std::vector<Found> found_;
};

}  // namespace

void RecoverLeftovers(FileSystem& files, const ConversionNames& names) {
    Recovery(files, names).Run();
}

}  // namespace zorvane
