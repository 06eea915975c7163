#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/FileSystem.h"
#include "core/IoError.h"

namespace zorvane {

// What another program wrote, in the instant of a rename, into the empty file that claimed the
// rename's target (volumes that cannot refuse to replace): the rename replaced that file, so the
// bytes are in it alone, and only for as long as it is held open.
struct HeldWrite {
    std::shared_ptr<FileHandle> file;  // the replaced file
    std::filesystem::path reopen;      // where a fresh open of it reads it
    std::filesystem::path name;        // the name it was written under
    std::filesystem::path spill;       // the first of the names its bytes are kept under
};

// Rename's failure where those bytes could not be copied out (a full disk): the caller may make
// room and copy them again with KeepHeld while it holds `held`. Code 20002.
class UnkeptWrite : public IoError {
public:
    UnkeptWrite(const IoError& cause, HeldWrite held);
    const HeldWrite& held() const noexcept { return held_; }

private:
    HeldWrite held_;
};

// Where KeepHeld put held bytes: `copied` of the `size` there were (all, unless the last try).
struct KeptCopy {
    std::filesystem::path where;
    std::int64_t copied = 0;
    std::int64_t size = 0;
};

// Copies held bytes, through `files`, into a new durable file under held.spill or the first free
// name numbered after it. A copy cut short is removed and the failure raised: the bytes are still
// in the held file. On the last try it stays with what it got (`where` empty where nothing could
// be put anywhere), and nothing is raised.
KeptCopy KeepHeld(FileSystem& files, const HeldWrite& held, bool lastTry);

// What a message adds about held bytes once KeepHeld has put them where it could.
std::string WrittenMeanwhile(const HeldWrite& held, const KeptCopy& kept);

}  // namespace zorvane
