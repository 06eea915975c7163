#pragma once

#include <filesystem>
#include <optional>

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

private:
    friend ConversionFiles OpenConversion(const std::filesystem::path& path);
    friend void CloseConversion(ConversionFiles& files, bool keepBackup);
    explicit ConversionFiles(std::filesystem::path target);

    enum class Stage { Idle, Renamed, Writing, Done };
    Stage stage_ = Stage::Idle;
};

ConversionFiles OpenConversion(const std::filesystem::path& path);

// Copies the input's text through the table into the output, calling step() once after each byte
// written; at least one byte is always written. Rolls back and rethrows on any failure, the
// step's own included.
template <typename Step>
void RecodeFile(ConversionFiles& files, const CodeTable& table, Step&& step) {
    try {
        TextInput& in = *files.input;
        TextOutput& out = *files.output;
        do {
            out.Write(RecodeByte(table, in.NextChar()));
            step();
        } while (!in.AtEndOfText());
    } catch (...) {
        files.RollBack();
        throw;
    }
}

// Closes both files (the output durable on disk), then deletes the backup unless it is kept.
void CloseConversion(ConversionFiles& files, bool keepBackup);

}  // namespace zorvane
