#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

namespace zorvane {

// The system's codes the core itself raises or looks for (Windows' numbers, which the POSIX layer
// maps errno onto).
inline constexpr int kFileNotFound = 2;
inline constexpr int kInvalidName = 3;
inline constexpr int kAccessDenied = 5;
inline constexpr int kSharingViolation = 32;
inline constexpr int kFileExists = 80;
// Windows' own for a name that is taken, as its renames report it.
inline constexpr int kAlreadyExists = 183;

// Codes of our own, above every number the file layers hand out (see IoError.cpp).
inline constexpr int kBackupIsSource = 20001;
// Another program changed the source, or opened it for writing, while it was being converted.
inline constexpr int kSourceChanged = 20002;
// The program was asked to end while converting.
inline constexpr int kInterrupted = 20003;
// What the file carries (access list, attributes, group) cannot go to the new file without
// letting others read or write more than before.
inline constexpr int kAttributesNotCarried = 20004;
// The file has other names (hard links), which would keep the old text.
inline constexpr int kOtherNames = 20005;
// Converted, but the backup stays: a program may hold the file open for writing unseen and write
// into it, or it is not the backup the conversion made.
inline constexpr int kBackupKept = 20006;
// A conversion killed past its swap was finished instead of this one: the name holds its text.
inline constexpr int kEarlierFinished = 20007;
// Converted up to the DOS end mark, with more than its padding after it in the file: the backup,
// where those bytes still are, stays.
inline constexpr int kBytesAfterEndMark = 20008;

// The failure of a file operation. The code is the operating system's where one corresponds;
// the message is chosen from the code in one place.
class IoError : public std::exception {
public:
    explicit IoError(int code);
    // The same failure, told with more than its code says.
    IoError(int code, std::string message);

    int code() const noexcept { return code_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    int code_;
    std::string message_;
};

std::string IoErrorMessage(int code);
// The message of kBytesAfterEndMark, with how many bytes followed the mark.
std::string BytesAfterEndMarkMessage(std::uint64_t bytes);

// What a message adds about the bytes another program wrote under `name` in the instant a rename
// replaced them: kept whole under `kept`, only the first `copied` of `size` there (a full disk),
// or none anywhere (`kept` empty).
std::string WrittenMeanwhileMessage(const std::filesystem::path& name,
                                    const std::filesystem::path& kept, std::uint64_t copied,
                                    std::uint64_t size);

// A path as a message shows it: its bytes as the system spells them, UTF-8 on Windows.
std::string Shown(const std::filesystem::path& path);

}  // namespace zorvane
