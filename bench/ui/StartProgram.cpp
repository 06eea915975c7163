// The program's own start-up, ending as soon as its main window is shown.
#include "QuitWhenShown.h"
#include "app/Application.h"
#include "app/RuntimeFolder.h"
#include "app/SessionBus.h"

int main(int argc, char** argv) {
    // As the program starts (app/main.cpp).
    UseNoBusButTheSessions();
    const RuntimeFolder runtime;
    TApplication application(argc, argv);
    QuitWhenShown probe;
    application.installEventFilter(&probe);
    return application.Run();
}
