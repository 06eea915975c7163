#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/IoError.h"

// The conversion's words: what each refusal and each kept file is called, in one place.
namespace zorvane {

// A failure's message, with where the source now is.
std::string SavedAs(const std::string& message, const std::filesystem::path& where);

// What an undo kept of a new text that another program wrote into.
std::string KeptNewText(const std::filesystem::path& kept);

// A file beside the source that a conversion found and did not touch, and what it seems to hold.
struct Found {
    std::filesystem::path where;
    std::string holds;
};

// What a found file seems to hold, as the refusal says it.
namespace holds {
inline constexpr const char* kSource = "исходный текст";
inline constexpr const char* kNewText = "преобразованный текст";
inline constexpr const char* kLonger =
    "преобразованный текст файла и то, что другая программа дописала к нему";
inline constexpr const char* kOtherEncoding =
    "текст файла в другой кодировке: который из двух исходный, узнать нельзя";
inline constexpr const char* kMaybeSource =
    "текст, который не совпадает с текстом файла ни в одной из двух кодировок: это может быть "
    "исходный текст или файл другой программы";
inline constexpr const char* kUnknown = "файл, которого преобразование не делало";
inline constexpr const char* kNotAFile = "не файл (папка, ссылка или устройство)";
inline constexpr const char* kForeign = "файл другого пользователя";
inline constexpr const char* kUnreadableRecord =
    "запись прерванного преобразования, которую нельзя прочесть";
inline constexpr const char* kOtherProgram = "файл, сохранённый другой программой";
inline constexpr const char* kOlderBackup = "прежняя резервная копия";
inline constexpr const char* kWrittenSinceKept =
    "резервная копия, которую преобразование оставило, потому что её могла держать открытой "
    "другая программа, и в которую с тех пор писали: её нельзя заменить";
inline constexpr const char* kNamed = "то, что стоит под именем файла сейчас";
}  // namespace holds

// The refusal of a conversion that changed nothing because of the files found: code 80, naming
// each file and what it seems to hold.
IoError Unexplained(const std::vector<Found>& found);

// The same files named after another failure's message.
std::string WithFound(const std::string& message, const std::vector<Found>& found);

}  // namespace zorvane
