#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "core/FileSystem.h"

namespace zorvane {

inline constexpr std::uint8_t kEndOfText = 0x1A;  // Ctrl+Z: the DOS end-of-text mark
inline constexpr std::size_t kBufferSize = 256 * 1024;

// A buffer that starts on a page: the system copies to and from it at full speed (into one 16
// bytes past a page, reads of a file in the page cache took twice as long).
struct PageAlignedDelete {
    void operator()(char* p) const noexcept;
};
using PageAlignedBuffer = std::unique_ptr<char[], PageAlignedDelete>;
PageAlignedBuffer MakePageAlignedBuffer(std::size_t size);

// Sequential reading in the DOS text convention: the text ends at the physical end or in front of
// the first 0x1A byte, which is never delivered as data.
class TextInput {
public:
    // Reads of `buffer` bytes at a time: a scan that only looks through the text is quicker with
    // larger ones, as the system copies them at a lower cost a byte.
    TextInput(const std::filesystem::path& path, FileSystem& files,
              std::size_t buffer = kBufferSize);

    bool AtEndOfText() { return (pos_ == len_ && !Fill()) || buffer_[pos_] == kEndOfText; }
    std::uint8_t NextChar() {
        if (AtEndOfText()) {
            return kEndOfText;
        }
        return static_cast<std::uint8_t>(buffer_[pos_++]);
    }
    // Bytes up to the next LF (left unread), carriage returns dropped, no length limit.
    std::string NextLine();
    // Consumes up to and including the next LF, or up to the end of text.
    void SkipLineEnd();

    // The unread bytes already buffered (refilled when empty); empty only at the physical end.
    // For scanners that look at the text a block at a time.
    std::string_view Buffered();
    // The same, cut in front of the first 0x1A: empty exactly when AtEndOfText().
    std::string_view Text() {
        const std::string_view block = Buffered();
        const void* mark = std::memchr(block.data(), kEndOfText, block.size());
        return mark ? block.substr(0, static_cast<const char*>(mark) - block.data()) : block;
    }
    void Consume(std::size_t n) { pos_ += n; }

    // Reads what is left of the file, handing it to take(block) a buffered block at a time, and
    // tells how many bytes follow the first 0x1A mark among them where any of those is not 0x1A
    // (a padding of 0x1A alone, as some DOS programs write, is no text); 0 otherwise. Called at
    // the end of text, it reads on from the mark: the bytes a copy of the text leaves unread.
    template <class Take>
    std::uint64_t ReadRest(Take&& take) {
        constexpr char kMark = static_cast<char>(kEndOfText);
        std::uint64_t mark = 0;
        bool marked = false;
        bool text = false;
        for (std::string_view rest = Buffered(); !rest.empty(); rest = Buffered()) {
            if (!marked) {
                const std::size_t at = rest.find(kMark);
                marked = at != std::string_view::npos;
                mark = offset_ + pos_ + at;
                text = marked && rest.find_first_not_of(kMark, at + 1) != std::string_view::npos;
            } else if (!text) {
                text = rest.find_first_not_of(kMark) != std::string_view::npos;
            }
            take(rest);
            pos_ = len_;
        }
        return text ? offset_ + len_ - mark - 1 : 0;
    }

    void Close();
    FileHandle& handle() noexcept { return file_; }
    const FileHandle& handle() const noexcept { return file_; }
    FileSystem& files() const noexcept { return *files_; }

private:
    bool Fill();

    FileSystem* files_;
    FileHandle file_;
    std::size_t size_;
    PageAlignedBuffer buffer_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    // Where the buffer's first byte stands in the file.
    std::uint64_t offset_ = 0;
    // Nothing more is read: the physical end was met, or what is left lies past the end of text.
    bool physicalEnd_ = false;
};

// Sequential writing through a buffer; the bytes are durable on disk once Close() returns.
class TextOutput {
public:
    // Creates a new file (one already there is an error, never truncated), with the permissions
    // of the file `model` is open on, through the same file layer.
    TextOutput(const std::filesystem::path& path, const TextInput& model);

    void Write(std::uint8_t c) {
        if (len_ == kBufferSize) {
            Flush();
        }
        buffer_[len_++] = static_cast<char>(c);
    }
    // Room for up to n bytes straight in the buffer (written out first when full): n becomes the
    // room given, at least 1; Append(k) then appends the first k bytes put there.
    char* Reserve(std::size_t& n) {
        if (len_ == kBufferSize) {
            Flush();
        }
        n = std::min(n, kBufferSize - len_);
        return buffer_.get() + len_;
    }
    void Append(std::size_t k) { len_ += k; }
    void Close();             // writes out the buffer, syncs to disk, releases
    void Abandon() noexcept;  // releases without writing out the buffer
    FileHandle& handle() noexcept { return file_; }

private:
    void Flush();

    FileSystem* files_;
    FileHandle file_;
    PageAlignedBuffer buffer_;
    std::size_t len_ = 0;
};

// Names are separated by '\\' (and the drive colon) on Windows, by '/' elsewhere.
enum class PathStyle { Windows, Posix };
#ifdef _WIN32
inline constexpr PathStyle kNativeStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativeStyle = PathStyle::Posix;
#endif

// Replaces the last name's part from its last dot onward, or appends when it has no extension: a
// name whose only dot is its first (".notes", hidden on POSIX) has none.
std::string ReplaceExtension(std::string_view path, std::string_view extension,
                             PathStyle style = kNativeStyle);
// The part after the last separator.
std::string LastName(std::string_view path, PathStyle style = kNativeStyle);

std::filesystem::path ReplaceExtension(const std::filesystem::path& path,
                                       std::string_view extension);

// The name of a file's backup: the extension ".bak" in place of its own. Files that differ only
// in their extension share it.
std::filesystem::path BackupOf(const std::filesystem::path& path);

}  // namespace zorvane
