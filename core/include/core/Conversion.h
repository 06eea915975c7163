#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <type_traits>

#include "core/CodeTable.h"
#include "core/TextFile.h"

namespace zorvane {

// One in-place conversion, from OpenConversion to CloseConversion. Until it is closed the source
// lies under BackupPath; if the conversion fails or is abandoned on any path, the partial output
// is removed and the source goes back under its own name.
class ConversionFiles {
public:
    ConversionFiles(ConversionFiles&& other) noexcept;
    ConversionFiles& operator=(ConversionFiles&&) = delete;
    ConversionFiles(const ConversionFiles&) = delete;
    ConversionFiles& operator=(const ConversionFiles&) = delete;
    ~ConversionFiles();

    std::filesystem::path path;        // the file converted, and the name of the output
    std::filesystem::path BackupPath;  // path with the extension ".bak"
    std::optional<TextInput> input;    // open on BackupPath
    std::optional<TextOutput> output;  // open on path

    // Removes the partial output and moves the source back; never fails, safe to repeat.
    void RollBack() noexcept;
    // The converted text is complete and durable under path (CloseConversion got that far).
    bool Converted() const noexcept { return stage_ == Stage::Converted; }

private:
    friend ConversionFiles OpenConversion(const std::filesystem::path& path);
    friend void CloseConversion(ConversionFiles& files, bool keepBackup);
    explicit ConversionFiles(std::filesystem::path target);

    enum class Stage { Idle, Renamed, Writing, Converted, Done };
    Stage stage_ = Stage::Idle;
};

ConversionFiles OpenConversion(const std::filesystem::path& path);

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
            std::size_t n = text.size();
            RecodeBytes(table, text.data(), out.Reserve(n), n);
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

// Closes both files (the output durable on disk), then deletes the backup unless it is kept.
void CloseConversion(ConversionFiles& files, bool keepBackup);

}  // namespace zorvane
