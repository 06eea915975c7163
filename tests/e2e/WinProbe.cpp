// What Windows itself reports of the program, for win_job.py, one line on standard output:
//   win_probe manifest FILE    the manifest a process started from FILE runs with
//   win_probe window TITLE     style, extended style, window and client rectangle of the
//                              visible top-level window of that title (left,top,width,height),
//                              and the title of its owner ("" for none)
//   win_probe texts TITLE      the texts of that window's child windows, one a line
//   win_probe run COMMAND      runs a command line as a deployment tool would, waits for it and
//                              ends with its exit code
//   win_probe syscolor         the desktop's colour (COLOR_BACKGROUND) as red,green,blue
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "%s (error %lu)\n", what, GetLastError());
    return 1;
}

int Manifest(const wchar_t* file) {
    HMODULE module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        return Fail("cannot load the file");
    }
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (found == nullptr) {
        return Fail("no manifest");
    }
    const auto* text = static_cast<const char*>(LockResource(LoadResource(module, found)));
    std::fwrite(text, 1, SizeofResource(module, found), stdout);
    return 0;
}

struct Search {
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK Visit(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    wchar_t title[256];
    if (IsWindowVisible(window) && GetWindowTextW(window, title, 256) > 0 &&
        search->title == title) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

int Window(const wchar_t* title) {
    Search search{title};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) {
        return Fail("no such window");
    }
    RECT outer;
    RECT client;
    POINT origin{0, 0};
    GetWindowRect(search.found, &outer);
    GetClientRect(search.found, &client);
    ClientToScreen(search.found, &origin);
    wchar_t owner[256] = L"";
    if (HWND owning = GetWindow(search.found, GW_OWNER)) {
        GetWindowTextW(owning, owner, 256);
    }
    std::printf("style=0x%08lx exstyle=0x%08lx window=%ld,%ld,%ld,%ld client=%ld,%ld,%ld,%ld",
                static_cast<unsigned long>(GetWindowLongW(search.found, GWL_STYLE)),
                static_cast<unsigned long>(GetWindowLongW(search.found, GWL_EXSTYLE)), outer.left,
                outer.top, outer.right - outer.left, outer.bottom - outer.top, origin.x, origin.y,
                client.right, client.bottom);
    // The owner's title in UTF-8, as the other texts.
    char utf8[1024];
    WideCharToMultiByte(CP_UTF8, 0, owner, -1, utf8, sizeof utf8, nullptr, nullptr);
    std::printf(" owner=%s\n", utf8);
    return 0;
}

BOOL CALLBACK PrintText(HWND child, LPARAM) {
    wchar_t text[1024];
    if (GetWindowTextW(child, text, 1024) > 0) {
        char utf8[4096];
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
        std::printf("%s\n", utf8);
    }
    return TRUE;
}

int Texts(const wchar_t* title) {
    Search search{title};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) {
        return Fail("no such window");
    }
    EnumChildWindows(search.found, PrintText, 0);
    return 0;
}

int Run(const wchar_t* command) {
    std::wstring line = command;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return Fail("cannot start the command");
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::printf("%lu\n", static_cast<unsigned long>(code));
    return static_cast<int>(code);
}

int SysColor() {
    const COLORREF colour = GetSysColor(COLOR_BACKGROUND);
    std::printf("%d,%d,%d\n", GetRValue(colour), GetGValue(colour), GetBValue(colour));
    return 0;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    const std::wstring command = count > 1 ? args[1] : L"";
    if (command == L"manifest" && count == 3) {
        return Manifest(args[2]);
    }
    if (command == L"window" && count == 3) {
        return Window(args[2]);
    }
    if (command == L"syscolor" && count == 2) {
        return SysColor();
    }
    if (command == L"texts" && count == 3) {
        return Texts(args[2]);
    }
    if (command == L"run" && count == 3) {
        return Run(args[2]);
    }
    std::fputs(
        "usage: win_probe manifest FILE | window TITLE | texts TITLE | syscolor"
        " | run COMMAND\n",
        stderr);
    return 2;
}
