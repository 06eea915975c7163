#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/FileSystem.h"
#include "core/Win32Calls.h"

// The access lists of the Windows file layer: the source's list given to its new text, and the
// look at what the swap must keep of the file under the name, its encryption with its list.
namespace zorvane {

class AccessLists {
public:
    // What the swap must carry over: whether the file is encrypted, and its access list where
    // it can be read.
    struct Carried {
        bool encrypted = false;
        std::optional<std::string> list;
    };

    explicit AccessLists(Win32Calls& calls) : calls_(calls) {}

    // The new text at `name` takes the list of `model`, its source; where it cannot, the name is
    // noted (see Unlisted).
    void Give(const std::wstring& name, const FileHandle& model);
    // The new text could not be given the source's list when it was made.
    bool Unlisted(const std::wstring& path);
    // The file noted at the name is gone.
    void Forget(const std::wstring& path);
    Carried CarriedBy(const std::wstring& path, DWORD attributes);
    // What stands at `path` grants what the file did and is encrypted if it was.
    bool Keeps(const Carried& before, const std::wstring& path);

private:
    std::optional<std::string> ListOf(const std::wstring& path);

    Win32Calls& calls_;
    std::mutex mutex_;
    // New texts that have the folder's access list, not their source's.
    std::set<std::wstring> unlisted_;
};

}  // namespace zorvane
