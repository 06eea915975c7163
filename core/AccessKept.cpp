#include "core/AccessKept.h"

#include "core/IoError.h"

namespace zorvane {

namespace {

[[noreturn]] void Refuse(int code, const char* why) {
    throw IoError(code, why);
}

}  // namespace

void CheckAccessKept(FileSystem& files, const std::filesystem::path& path) {
    const auto o = files.OwnershipOf(path);
    if (!o) {
        return;  // nothing known, or nothing there: opening the file says what is wrong
    }
    // The swap renames the file and removes a name beside it: where that cannot be done, it
    // would leave names behind that nobody may remove.
    if (o->folderFixed) {
        Refuse(kAccessDenied,
               "Папка файла защищена от изменений (chattr +i), преобразование отменено");
    }
    if (o->folderAppendOnly) {
        Refuse(kAccessDenied,
               "В папку файла можно только добавлять (chattr +a): из неё ничего нельзя удалить "
               "или переименовать, преобразование отменено");
    }
    if (o->fileFixed) {
        Refuse(kAccessDenied,
               "Файл защищён от изменений (chattr +i или +a), преобразование отменено");
    }
    if (o->folderSticky && !o->privileged && o->owner != o->user && o->folderOwner != o->user) {
        Refuse(kAccessDenied,
               "Файл принадлежит другому пользователю, а в его папке (с битом sticky) чужие "
               "файлы нельзя ни переименовать, ни удалить, преобразование отменено");
    }
    if (o->volumeOwns) {
        return;
    }
    // A new file is its maker's: the owner would lose their own file, and its access list with
    // it, to the converting user.
    if (o->owner != o->user && !o->privileged) {
        Refuse(kAttributesNotCarried,
               "Файл принадлежит другому пользователю: новый файл стал бы вашим, и владелец "
               "потерял бы свои права на него, преобразование отменено");
    }
    const bool groupKept =
        o->privileged || o->inGroup || (o->folderGivesGroup && o->folderGroup == o->group);
    if (!groupKept) {
        Refuse(kAttributesNotCarried,
               "Вы не состоите в группе файла: новый файл не мог бы остаться в ней, и её "
               "участники потеряли бы свои права на него, преобразование отменено");
    }
}

}  // namespace zorvane
