#include "app/SessionBus.h"

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#endif

void UseNoBusButTheSessions() {
#ifndef Q_OS_WIN
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return;
    }
    // libdbus connects to the user's bus there by itself, launching nothing: a socket of the
    // user's own, itself no link, as libdbus takes it.
    const char* runtime = ::getenv("XDG_RUNTIME_DIR");
    struct stat bus {};
    if (runtime != nullptr && ::lstat((std::string(runtime) + "/bus").c_str(), &bus) == 0 &&
        bus.st_uid == ::getuid() && S_ISSOCK(bus.st_mode)) {
        return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
#endif
}
