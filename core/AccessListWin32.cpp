#include "core/AccessListWin32.h"

#include <aclapi.h>

#include "core/WindowsPolicy.h"

namespace zorvane {

BOOL Win32Calls::AccessList(HANDLE file, std::string& descriptor) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD error = ::GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                          nullptr, nullptr, nullptr, &sd);
    if (error != ERROR_SUCCESS) {
        ::SetLastError(error);
        return FALSE;
    }
    descriptor.assign(static_cast<const char*>(sd), ::GetSecurityDescriptorLength(sd));
    ::LocalFree(sd);
    return TRUE;
}

BOOL Win32Calls::SetAccessList(const wchar_t* path, const std::string& descriptor) {
    std::string copy = descriptor;
    const auto sd = static_cast<PSECURITY_DESCRIPTOR>(copy.data());
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) ||
        !::GetSecurityDescriptorControl(sd, &control, &revision)) {
        return FALSE;
    }
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        (control & SE_DACL_PROTECTED ? PROTECTED_DACL_SECURITY_INFORMATION
                                     : UNPROTECTED_DACL_SECURITY_INFORMATION);
    const DWORD error =
        ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path), SE_FILE_OBJECT, what, nullptr, nullptr,
                                present ? dacl : nullptr, nullptr);
    if (error != ERROR_SUCCESS) {
        ::SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// Only a list the new text does not have already is given: most files have their folder's, which
// it has.
void AccessLists::Give(const std::wstring& name, const FileHandle& model) {
    std::string list;
    const auto madeWith = ListOf(name);
    if (model.open() && calls_.AccessList(model.native(), list) &&
        !(madeWith && SameAccessList(list, *madeWith)) &&
        !calls_.SetAccessList(name.c_str(), list)) {
        const std::lock_guard lock(mutex_);
        unlisted_.insert(name);
    }
}

bool AccessLists::Unlisted(const std::wstring& path) {
    const std::lock_guard lock(mutex_);
    return unlisted_.count(path) != 0;
}

void AccessLists::Forget(const std::wstring& path) {
    const std::lock_guard lock(mutex_);
    unlisted_.erase(path);
}

// A list that cannot be read before is not compared: there is nothing to compare it with.
AccessLists::Carried AccessLists::CarriedBy(const std::wstring& path, DWORD attributes) {
    return {attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_ENCRYPTED),
            ListOf(path)};
}

bool AccessLists::Keeps(const Carried& before, const std::wstring& path) {
    const Carried now = CarriedBy(path, calls_.Attributes(path.c_str()));
    return (!before.encrypted || now.encrypted) &&
           (!before.list || (now.list && SameAccessList(*before.list, *now.list)));
}

std::optional<std::string> AccessLists::ListOf(const std::wstring& path) {
    const HANDLE h = calls_.Open(path.c_str(), READ_CONTROL,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const FileHandle opened(h);
    std::string list;
    if (!calls_.AccessList(h, list)) {
        return std::nullopt;
    }
    return list;
}

}  // namespace zorvane
