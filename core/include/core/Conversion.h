#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Checksum.h"
#include "core/CodeTable.h"
#include "core/ConversionRecord.h"
#include "core/FileSystem.h"
#include "core/HeldWrite.h"
#include "core/Interrupts.h"
#include "core/TextFile.h"

namespace zorvane {

// One in-place conversion, from OpenConversion to CloseConversion. The converted text is written
// beside the source under NewPath(), a hidden name made from the source's own; only once it is
// complete and durable does it take the source's name, in one swap that never leaves the name
// free, while the source moves to AsidePath() and from there, once the swap is checked, to
// BackupPath(). At every instant the name holds either the source or the whole converted text.
//
// Before its first change in the folder the conversion writes a record beside the file (see
// ConversionRecord.h), and each change is noted there before it is taken, with the checksums of
// the source as read and of the new text as written, so that the next conversion can finish or
// undo a killed one exactly (Leftovers.h). In the process, each step is also kept in a journal;
// a failure undoes the steps from the last to the first. A step or an undo deletes or replaces a
// file only when it has just checked that the file holds nothing but the conversion's own new
// text or the source as it was read; anything else is kept, under a name the message gives. The
// older backup stands aside until the conversion has succeeded. The source, the new text and the
// record are locked for the whole run, so a second conversion of the same file, by this or
// another copy of the program, is refused.
class ConversionFiles {
public:
    // Opens the source and creates the new text; raises IoError.
    ConversionFiles(const std::filesystem::path& path, FileSystem& files);
    ConversionFiles(ConversionFiles&& other) noexcept;
    ConversionFiles& operator=(ConversionFiles&&) = delete;
    ConversionFiles(const ConversionFiles&) = delete;
    ConversionFiles& operator=(const ConversionFiles&) = delete;
    ~ConversionFiles();

    const std::filesystem::path& path() const noexcept { return path_; }
    const std::filesystem::path& BackupPath() const noexcept { return backup_; }
    const std::filesystem::path& NewPath() const noexcept { return new_; }
    const std::filesystem::path& AsidePath() const noexcept { return aside_; }
    // The converted text is under the source's name for good (Close got that far).
    bool Converted() const noexcept { return placed_; }

    // Copies the input's text through the table into the output, calling step() once after each
    // byte written; at least one byte is always written. Rolls back and rethrows on any failure,
    // the step's own included. Works a buffered block at a time: the text of a block runs up to
    // its first 0x1A; it is recoded into the output's buffer, and then stepped byte by byte — or,
    // for a step that takes a count, told the block's n steps in one call, which is the same n
    // steps to it.
    template <typename Step>
    void Recode(const CodeTable& table, Step&& step);
    // Makes the converted text durable, checks that the source was left alone meanwhile, swaps
    // it in, and deletes the backup unless it is kept.
    void Close(bool keepBackup);
    // Undoes whatever is not yet for good and releases the files; never fails, safe to repeat.
    void RollBack() noexcept;

private:
    // The changes to the folder, each named by what it did; the journal holds those made.
    enum class Change {
        Created,     // the new text made under NewPath(); undone by discarding it
        Swapped,     // the new text under the name, the source aside; undone by swapping back
        MovedAside,  // the source renamed aside, the name free (no swap); undone by renaming back
        MovedIn,     // the new text renamed to the name (no swap); undone by renaming it back
        PriorAside,  // the older backup renamed aside; undone by renaming it back
        Backed,      // the source renamed to the backup name; undone by renaming it aside again
    };

    void CheckBackupName();
    void BeginRecord();
    void FinishReading();
    void NoteWritten(bool keepBackup);
    void PlaceBackup();
    void DropBackup(bool keepBackup);
    void DropPrior();
    void Take(Change change);
    void Undo(Change change);
    void UndoAll() noexcept;
    void DiscardNew();
    void SwapBack();
    void SwapIn();
    void CheckSwappedOut();
    void CheckUndisturbed() const;
    bool Unchanged(const FileState& now, const std::filesystem::path& where);
    bool Holds(const std::filesystem::path& path, const Checksum& sum);
    bool Unwritten();
    bool IsSource(const std::optional<FileState>& state) const noexcept;
    bool IsNewText(const std::optional<FileState>& state) const noexcept;
    void Keep(const std::filesystem::path& path);
    bool Hold(const IoError& e);
    void KeepHeldWrites() noexcept;
    std::filesystem::path Spill() const;
    std::string Told(const std::string& message) const;
    void Release() noexcept;

    FileSystem* files_;
    std::filesystem::path path_;    // the file converted, and the name of the output
    std::filesystem::path backup_;  // path with the extension ".bak"
    std::filesystem::path new_;     // the output until it is complete
    std::filesystem::path aside_;   // the source between the swap and the backup name
    std::filesystem::path prior_;   // the older backup until the conversion has succeeded
    std::filesystem::path recordPath_;
    std::optional<TextInput> input_;
    std::optional<TextOutput> output_;
    // Keeps a second conversion off the new text once its writing handle is closed.
    FileHandle newLock_;
    FileState sourceState_;
    FileState newState_;
    // The new text as it was complete on disk, and the backup as the conversion put it there.
    std::optional<FileState> written_;
    std::optional<FileState> backed_;
    std::vector<Change> journal_;
    RecordWriter record_;
    Record noted_;
    // The bytes read of the source (all of them, the tail after an end mark included) and the
    // bytes written of the new text, summed as they pass.
    Checksum readSum_;
    Checksum writtenSum_;
    // How many bytes followed the end mark, where they were more than a padding.
    std::uint64_t afterEndMark_ = 0;
    // Where an undo kept a new text that another program wrote into, for the message.
    std::vector<std::filesystem::path> kept_;
    // What the file layer said it kept of another program's bytes while an undo renamed.
    std::string spilled_;
    // Such bytes it could not copy out (a full disk): copied again once the undo made room.
    std::vector<HeldWrite> held_;
    bool placed_ = false;
    // Writers are kept away by the system (a lease, a share mode); otherwise only the change
    // checks see them, and a writer that holds the file open may still write into the backup.
    bool guarded_ = false;
    // The names were exchanged in one step. The two plain renames of the other volumes may move
    // the file's write time themselves (FUSE FAT rounds a fresh one to its two seconds).
    bool exchanged_ = false;
    bool renamedPlainly_ = false;
    bool done_ = false;
    InterruptWatch watch_;
};

template <typename Step>
void ConversionFiles::Recode(const CodeTable& table, Step&& step) {
    try {
        TextInput& in = *input_;
        TextOutput& out = *output_;
        if (in.AtEndOfText()) {
            // An empty text still gives one byte: the end mark that NextChar delivers.
            const char mark = static_cast<char>(RecodeByte(table, in.NextChar()));
            out.Write(static_cast<std::uint8_t>(mark));
            writtenSum_.Add(&mark, 1);
            step();
            return;
        }
        for (std::string_view text = in.Text(); !text.empty(); text = in.Text()) {
            CheckUndisturbed();
            // Reserve first: it sets n to the room there is, which the recoding must not pass.
            std::size_t n = text.size();
            char* room = out.Reserve(n);
            RecodeSummed(table, text.data(), room, n, readSum_, writtenSum_);
            if constexpr (std::is_invocable_v<Step&, std::size_t>) {
                step(n);
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    step();
                }
            }
            out.Append(n);
            in.Consume(n);
        }
    } catch (...) {
        RollBack();
        throw;
    }
}

inline ConversionFiles OpenConversion(const std::filesystem::path& path, FileSystem& files) {
    return ConversionFiles(path, files);
}

template <typename Step>
void RecodeFile(ConversionFiles& files, const CodeTable& table, Step&& step) {
    files.Recode(table, std::forward<Step>(step));
}

inline void CloseConversion(ConversionFiles& files, bool keepBackup) {
    files.Close(keepBackup);
}

}  // namespace zorvane
