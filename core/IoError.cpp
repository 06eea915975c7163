#include "core/IoError.h"

#include <string>
#include <utility>

namespace zorvane {

// Numbers: below 10000 are the Windows system codes (the POSIX layer maps errno onto them where one
// clearly corresponds); 10000 + errno is an errno with no Windows counterpart; 20000 and up are
// refusals of our own.
std::string IoErrorMessage(int code) {
    switch (code) {
        case 2:
            return "File not found";
        case 3:
            return "Invalid filename";
        case 4:
            return "Too many open files";
        case 5:
            return "File access denied";
        case 100:
            return "Read beyond end of file";
        case 101:
            return "Disk full";
        case 106:
            return "Invalid numeric input";
        case kSourceChanged:
            return "Файл изменён другой программой во время преобразования, преобразование "
                   "отменено";
        case kInterrupted:
            return "Преобразование прервано, файл оставлен как был";
        case kBackupIsSource:
            return "Файл уже носит имя своей резервной копии (.bak), преобразование отменено";
        case kAttributesNotCarried:
            return "Права доступа или атрибуты файла нельзя перенести на новый файл, "
                   "преобразование отменено";
        case kOtherNames:
            return "У файла есть другие имена (жёсткие ссылки), под ними остался бы старый текст, "
                   "преобразование отменено";
        case kBackupKept:
            return "Файл преобразован, но резервная копия не удалена: её могла держать открытой "
                   "для записи другая программа. Перенесите копию, прежде чем преобразовывать "
                   "файл снова";
        case kEarlierFinished:
            return "Прерванное раньше преобразование этого файла завершено: файл уже "
                   "преобразован, заново он не преобразовывался";
        case kBytesAfterEndMark:
            return "Файл преобразован до отметки конца текста (байт 0x1A); то, что стояло после "
                   "неё, в новый текст не вошло, поэтому резервная копия не удалена";
        default:
            return "I/O error " + std::to_string(code);
    }
}

namespace {

// The count with the word in the form Russian gives it after that number.
std::string Bytes(std::uint64_t n) {
    const std::uint64_t last = n % 10;
    const std::uint64_t lastTwo = n % 100;
    const bool few = last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14);
    return std::to_string(n) + (few ? " байта" : " байт");
}

}  // namespace

std::string BytesAfterEndMarkMessage(std::uint64_t bytes) {
    return "Файл преобразован до отметки конца текста (байт 0x1A); то, что стояло после неё (" +
           Bytes(bytes) + "), в новый текст не вошло, поэтому резервная копия не удалена";
}

std::string WrittenMeanwhileMessage(const std::filesystem::path& name,
                                    const std::filesystem::path& kept, std::uint64_t copied,
                                    std::uint64_t size) {
    const std::string what =
        ". То, что другая программа записала под именем " + Shown(name) + " в это время";
    if (!kept.empty() && copied >= size) {
        return what + ", сохранено как " + Shown(kept);
    }
    if (!kept.empty()) {
        return what + " (" + Bytes(size) + "), на диске не поместилось: в " + Shown(kept) +
               " сохранены первые " + Bytes(copied) + ", остальное потеряно";
    }
    return what + " (" + Bytes(size) + "), сохранить не удалось: на диске нет места";
}

std::string Shown(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

IoError::IoError(int code) : code_(code), message_(IoErrorMessage(code)) {}

IoError::IoError(int code, std::string message) : code_(code), message_(std::move(message)) {}

}  // namespace zorvane
