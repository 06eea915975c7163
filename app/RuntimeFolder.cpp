#include "app/RuntimeFolder.h"

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#endif

#ifdef Q_OS_WIN

// Windows has no such folder.
RuntimeFolder::RuntimeFolder() = default;
RuntimeFolder::~RuntimeFolder() = default;

#else

namespace {

// The folder's path where a signal handler can read it.
char folder[4096];

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Qt puts nothing in the folder, so it goes with rmdir, which a handler may call; then the
// signal ends the program as it would have.
extern "C" void RemoveAndEnd(int signal) {
    ::rmdir(folder);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

RuntimeFolder::RuntimeFolder() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        return;
    }
    std::error_code error;
    const std::string pattern =
        (std::filesystem::temp_directory_path(error) / "zorvane-XXXXXX").string();
    if (error || pattern.size() >= sizeof folder) {
        return;  // Qt's own default then, with its notice
    }
    std::memcpy(folder, pattern.c_str(), pattern.size() + 1);
    if (::mkdtemp(folder) == nullptr) {  // readable by its owner alone, as Qt demands
        folder[0] = '\0';
        return;
    }
    made_ = true;
    ::setenv("XDG_RUNTIME_DIR", folder, 1);
    for (const int signal : kEndSignals) {
        struct sigaction before {};
        ::sigaction(signal, nullptr, &before);
        // A signal the program ignores (SIGHUP under nohup) goes on being ignored.
        if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = RemoveAndEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

RuntimeFolder::~RuntimeFolder() {
    if (made_) {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
}

#endif
