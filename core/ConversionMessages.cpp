#include "core/ConversionMessages.h"

namespace zorvane {

std::string SavedAs(const std::string& message, const std::filesystem::path& where) {
    return message + ". Исходный файл сохранён как " + Shown(where);
}

std::string KeptNewText(const std::filesystem::path& kept) {
    return ". Преобразованный текст с тем, что другая программа записала в него, сохранён как " +
           Shown(kept);
}

std::string WithFound(const std::string& message, const std::vector<Found>& found) {
    std::string told = message;
    for (const Found& f : found) {
        told += ". Файл " + Shown(f.where) + " — " + f.holds;
    }
    return told;
}

IoError Unexplained(const std::vector<Found>& found) {
    return IoError(kFileExists,
                   WithFound(IoErrorMessage(kFileExists) +
                                 ". Рядом с файлом остались файлы прерванного преобразования "
                                 "или чужие файлы под его именами; ни один не тронут",
                             found) +
                       ". Перенесите их, затем повторите преобразование");
}

}  // namespace zorvane
