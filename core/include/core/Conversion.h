#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/CodeTable.h"
#include "core/FileSystem.h"
#include "core/Interrupts.h"
#include "core/TextFile.h"

namespace zorvane {

// One in-place conversion, from OpenConversion to CloseConversion. The converted text is written
// beside the source under NewPath(), a hidden name made from the source's own; only once it is
// complete and durable does it take the source's name, in one swap that never leaves the name
// free, while the source moves to AsidePath() and from there, once the swap is checked, to
// BackupPath(). At every instant the name holds either the source or the whole converted text.
// If the conversion fails or is abandoned on any path, the new file is removed and the source
// stays under its own name. The source and the new text are locked for the whole run, so a
// second conversion of the same file, by this or another copy of the program, is refused.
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
    // Writing: the new text is open. Written: it is complete and closed. Aside: the source has
    // moved to AsidePath() and the name is free (volumes without a swap only). Swapped: the new
    // text is under the name, the source aside, writers still kept out. Placed: for good.
    // Backed: the source is the backup.
    enum class Stage { Idle, Writing, Written, Aside, Swapped, Placed, Backed, Done };

    void ClearLeftovers();
    void SwapIn();
    void CheckUndisturbed() const;
    void CheckSwappedOut() const;
    void CheckUnwritten() const;
    bool Unchanged(const FileState& now) const noexcept;
    bool Unwritten();
    void TakeTheSourceBack();
    // Puts the source back under its name from the stage reached; false where it could not.
    bool PutSourceBack() noexcept;
    void Release() noexcept;

    FileSystem* files_;
    std::filesystem::path path_;    // the file converted, and the name of the output
    std::filesystem::path backup_;  // path with the extension ".bak"
    std::filesystem::path new_;     // the output until it is complete
    std::filesystem::path aside_;   // the source between the swap and the backup name
    std::optional<TextInput> input_;
    std::optional<TextOutput> output_;
    FileState sourceState_;
    FileState newState_;
    bool placed_ = false;
    // The names were exchanged in one step. The two plain renames of the other volumes may move
    // the file's write time themselves (FUSE FAT rounds a fresh one to its two seconds).
    bool exchanged_ = false;
    InterruptWatch watch_;
    Stage stage_ = Stage::Idle;
};

template <typename Step>
void ConversionFiles::Recode(const CodeTable& table, Step&& step) {
    try {
        TextInput& in = *input_;
        TextOutput& out = *output_;
        if (in.AtEndOfText()) {
            // An empty text still gives one byte: the end mark that NextChar delivers.
            out.Write(RecodeByte(table, in.NextChar()));
            step();
            return;
        }
        for (std::string_view text = in.Text(); !text.empty(); text = in.Text()) {
            CheckUndisturbed();
            // Reserve first: it sets n to the room there is, which the recoding must not pass.
            std::size_t n = text.size();
            char* room = out.Reserve(n);
            RecodeBytes(table, text.data(), room, n);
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
