#pragma once

#include <filesystem>

#include "core/FileSystem.h"

namespace zorvane {

// The names of one conversion's files beside the file converted.
struct ConversionNames {
    explicit ConversionNames(const std::filesystem::path& file);

    std::filesystem::path file;    // the file converted, and the name of the output
    std::filesystem::path backup;  // file with the extension ".bak"
    std::filesystem::path fresh;   // the new text until it is complete
    std::filesystem::path aside;   // the source between the swap and the backup name
    std::filesystem::path prior;   // the older backup, until the conversion has succeeded
    std::filesystem::path record;  // what the conversion is doing, for the next one to read
    std::filesystem::path kept;    // the first name for bytes another program wrote
};

// Puts right what a killed conversion of the file left beside it, before a new one starts.
// With a record that can be read, that conversion is finished (past its swap: raises
// kEarlierFinished, naming the backup) or undone (then returns), each file told by the checksums
// the record keeps. A file is deleted only when what it holds is known to remain elsewhere; a
// leftover no record explains that holds anything else stops the conversion before anything is
// changed: IoError 80 naming each file and what it seems to hold. A record or a leftover of
// another user is never acted on. A live conversion's record is refused with code 32.
void RecoverLeftovers(FileSystem& files, const ConversionNames& names);

}  // namespace zorvane
