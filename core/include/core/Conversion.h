#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <type_traits>

#include "core/CodeTable.h"
#include "core/FileSystem.h"
#include "core/Interrupts.h"
#include "core/TextFile.h"

namespace zorvane {

// One in-place conversion, from OpenConversion to CloseConversion. The converted text is written
// beside the source, under NewPath, a name no user file has; only once it is complete and durable
// does the source move to BackupPath and the new text take the source's name. At every instant
// the name holds either the source or the whole converted text. If the conversion fails or is
// abandoned on any path, the new file is removed and the source stays under its own name.
class ConversionFiles {
public:
    ConversionFiles(ConversionFiles&& other) noexcept;
    ConversionFiles& operator=(ConversionFiles&&) = delete;
    ConversionFiles(const ConversionFiles&) = delete;
    ConversionFiles& operator=(const ConversionFiles&) = delete;
    ~ConversionFiles();

    std::filesystem::path path;        // the file converted, and the name of the output
    std::filesystem::path BackupPath;  // path with the extension ".bak"
    std::filesystem::path NewPath;     // the output until it is complete
    std::optional<TextInput> input;    // open on path
    std::optional<TextOutput> output;  // open on NewPath

    // Removes the new file and leaves the source under its own name; never fails, safe to repeat.
    void RollBack() noexcept;
    // The converted text is complete and durable under path (CloseConversion got that far).
    bool Converted() const noexcept { return stage_ == Stage::Converted; }
    // Raises IoError when the conversion must stop: the program was asked to end, or another
    // program opened the source for writing.
    void CheckUndisturbed() const;

private:
    friend ConversionFiles OpenConversion(const std::filesystem::path& path, FileSystem& files);
    friend void CloseConversion(ConversionFiles& files, bool keepBackup);
    ConversionFiles(std::filesystem::path target, FileSystem& files);
    void Commit();
    void Finish() noexcept;

    // Writing: the new file is open. Swapping: the source has moved to BackupPath, the new text
    // not yet to path.
    enum class Stage { Idle, Writing, Swapping, Converted, Done };
    FileSystem* files_;
    FileState sourceState_;
    InterruptWatch watch_;
    Stage stage_ = Stage::Idle;
};

ConversionFiles OpenConversion(const std::filesystem::path& path,
                               FileSystem& files = CurrentFileSystem());

// Copies the input's text through the table into the output, calling step() once after each byte
// written; at least one byte is always written. Rolls back and rethrows on any failure, the
// step's own included. Works a buffered block at a time: the text of a block runs up to its first
// 0x1A; it is recoded into the output's buffer, and then stepped byte by byte — or, for a step
// that takes a count, told the block's n steps in one call, which is the same n steps to it.
template <typename Step>
void RecodeFile(ConversionFiles& files, const CodeTable& table, Step&& step) {
    try {
        TextInput& in = *files.input;
        TextOutput& out = *files.output;
        if (in.AtEndOfText()) {
            // An empty text still gives one byte: the end mark that NextChar delivers.
            out.Write(RecodeByte(table, in.NextChar()));
            step();
            return;
        }
        for (std::string_view text = in.Text(); !text.empty(); text = in.Text()) {
            files.CheckUndisturbed();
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
            out.Commit(n);
            in.Consume(n);
        }
    } catch (...) {
        files.RollBack();
        throw;
    }
}

// Makes the converted text durable, checks that the source was left alone meanwhile, puts the
// new text under the source's name and the source under BackupPath, then deletes the backup unless
// it is kept.
void CloseConversion(ConversionFiles& files, bool keepBackup);

}  // namespace zorvane
