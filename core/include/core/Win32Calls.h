#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>
#include <string>

#include "core/FileSystem.h"

// The Win32 calls of the Windows file layer whose answers depend on the volume and on other
// programs: what Windows says of a file and its volume, the calls of the swap, and the pause
// between their tries. Each reports as the call it stands for, through GetLastError. Tests
// hand the layer calls of their own that answer as a cloud folder, a USB stick or a scanner
// would; the system's layer makes the real ones.
namespace zorvane {

class Win32Calls {
public:
    virtual ~Win32Calls() = default;

    virtual HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                        DWORD flags);
    virtual BOOL Information(HANDLE file, BY_HANDLE_FILE_INFORMATION& info);
    // The volume's 64-bit serial number and the file's 128-bit number (FileIdInfo), where the
    // volume gives them.
    virtual BOOL FileId(HANDLE file, FILE_ID_INFO& id);
    // The reparse tag (GetFileInformationByHandleEx's FileAttributeTagInfo).
    virtual BOOL Tag(HANDLE file, DWORD& tag);
    // The name and flags of the file system the file is on.
    virtual BOOL Volume(HANDLE file, std::wstring& fileSystem, DWORD& flags);
    virtual BOOL SetCreationTime(HANDLE file, const FILETIME& created);
    // The last write time of what stands at path (GetFileAttributesExW), and setting it.
    virtual BOOL WriteTime(const wchar_t* path, FILETIME& written);
    virtual BOOL SetWriteTime(HANDLE file, const FILETIME& written);
    virtual DWORD Attributes(const wchar_t* path);
    virtual BOOL SetAttributes(const wchar_t* path, DWORD attributes);
    // Where the file really is, links and junctions followed (GetFinalPathNameByHandleW).
    virtual BOOL FinalPath(HANDLE file, std::wstring& path);
    // The file's access list, as a self-relative security descriptor (GetSecurityInfo).
    virtual BOOL AccessList(HANDLE file, std::string& descriptor);
    // Gives the file the access list of the descriptor, protected from inheritance or not as it
    // is (SetNamedSecurityInfoW, which leaves the inherited entries to the folder).
    virtual BOOL SetAccessList(const wchar_t* path, const std::string& descriptor);
    virtual BOOL Replace(const wchar_t* name, const wchar_t* replacement, const wchar_t* aside,
                         DWORD flags);
    virtual BOOL Move(const wchar_t* from, const wchar_t* to, DWORD flags);
    virtual BOOL Delete(const wchar_t* path);
    // Marks an open file for deletion once its last handle closes (SetFileInformationByHandle's
    // FileDispositionInfo); the handle must have been opened with DELETE access.
    virtual BOOL Dispose(HANDLE file);
    virtual void Pause(DWORD milliseconds);
};

// The Windows file layer over these calls (which must outlive it).
std::unique_ptr<FileSystem> MakeWindowsFileSystem(Win32Calls& calls);

}  // namespace zorvane
