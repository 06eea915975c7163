#include "app/Application.h"
#include "app/RuntimeFolder.h"
#include "app/SessionBus.h"

int main(int argc, char** argv) {
    UseNoBusButTheSessions();     // before the run-time folder, which would hide the user's bus
    const RuntimeFolder runtime;  // before Qt asks for one
    TApplication application(argc, argv);
    return application.Run();
}
