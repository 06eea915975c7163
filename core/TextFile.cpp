#include "core/TextFile.h"

#include <algorithm>
#include <iterator>

namespace zorvane {

namespace {

constexpr std::align_val_t kPage{4096};

}  // namespace

void PageAlignedDelete::operator()(char* p) const noexcept {
    ::operator delete[](p, kPage);
}

PageAlignedBuffer MakePageAlignedBuffer(std::size_t size) {
    return PageAlignedBuffer(new (kPage) char[size]);
}

TextInput::TextInput(const std::filesystem::path& path, FileSystem& files, std::size_t buffer)
    : files_(&files),
      file_(files.OpenForInput(path)),
      size_(std::max<std::size_t>(buffer, 1)),
      buffer_(MakePageAlignedBuffer(size_)) {}

bool TextInput::Fill() {
    if (physicalEnd_) {
        return false;
    }
    // Read first: a failed read leaves the position as it was.
    const std::size_t got = files_->Read(file_, buffer_.get(), size_);
    offset_ += len_;
    pos_ = 0;
    len_ = got;
    physicalEnd_ = len_ == 0;
    return len_ != 0;
}

std::string_view TextInput::Buffered() {
    if (pos_ == len_) {
        Fill();
    }
    return {buffer_.get() + pos_, len_ - pos_};
}

std::string TextInput::NextLine() {
    std::string line;
    for (std::string_view block = Buffered(); !block.empty(); block = Buffered()) {
        const std::size_t stop = std::min(block.find('\n'), block.find(char(kEndOfText)));
        const std::string_view part = block.substr(0, stop);
        std::remove_copy(part.begin(), part.end(), std::back_inserter(line), '\r');
        if (stop != std::string_view::npos) {
            pos_ += stop;
            break;
        }
        pos_ += part.size();
    }
    return line;
}

void TextInput::SkipLineEnd() {
    while (!AtEndOfText()) {
        if (buffer_[pos_++] == '\n') {
            return;
        }
    }
}

void TextInput::Close() {
    files_->Close(file_);
}

TextOutput::TextOutput(const std::filesystem::path& path, const TextInput& model)
    : files_(&model.files()),
      file_(files_->CreateForOutput(path, model.handle())),
      buffer_(MakePageAlignedBuffer(kBufferSize)) {}

void TextOutput::Flush() {
    files_->Write(file_, buffer_.get(), len_);
    len_ = 0;
}

void TextOutput::Close() {
    Flush();
    files_->Sync(file_);
    files_->Close(file_);
}

void TextOutput::Abandon() noexcept {
    file_ = FileHandle();
    len_ = 0;
}

namespace {

template <class Char>
bool IsSeparator(Char c, PathStyle style) {
    if (style == PathStyle::Posix) {
        return c == Char('/');
    }
    return c == Char('\\') || c == Char('/');
}

// Where the last name begins; on Windows a drive colon ends the folder part too.
template <class Char>
std::size_t NameStart(std::basic_string_view<Char> path, PathStyle style, bool colon) {
    for (std::size_t i = path.size(); i > 0; --i) {
        const Char c = path[i - 1];
        if (IsSeparator(c, style) || (colon && style == PathStyle::Windows && c == Char(':'))) {
            return i;
        }
    }
    return 0;
}

// The last dot of the last name, as std::filesystem reads names: a dot that begins the name makes
// it hidden and is no extension (".notes" has none), nor has "..".
template <class Char>
std::size_t ExtensionStart(std::basic_string_view<Char> path, PathStyle style) {
    const std::size_t name = NameStart(path, style, true);
    const std::size_t dot = path.rfind(Char('.'));
    const bool dots = path.size() - name == 2 && path[name] == Char('.');
    return dot != std::basic_string_view<Char>::npos && dot > name && !dots ? dot : path.size();
}

template <class Char>
std::basic_string<Char> WithExtension(std::basic_string_view<Char> path, std::string_view extension,
                                      PathStyle style) {
    std::basic_string<Char> result(path.substr(0, ExtensionStart(path, style)));
    result.append(extension.begin(), extension.end());
    return result;
}

}  // namespace

std::string ReplaceExtension(std::string_view path, std::string_view extension, PathStyle style) {
    return WithExtension(path, extension, style);
}

std::string LastName(std::string_view path, PathStyle style) {
    return std::string(path.substr(NameStart(path, style, false)));
}

std::filesystem::path ReplaceExtension(const std::filesystem::path& path,
                                       std::string_view extension) {
    using Char = std::filesystem::path::value_type;
    return WithExtension(std::basic_string_view<Char>(path.native()), extension, kNativeStyle);
}

std::filesystem::path BackupOf(const std::filesystem::path& path) {
    return ReplaceExtension(path, ".bak");
}

}  // namespace zorvane
