#include "app/Application.h"
#include "app/RuntimeFolder.h"

int main(int argc, char** argv) {
    const RuntimeFolder runtime;  // before Qt asks for one
    TApplication application(argc, argv);
    return application.Run();
}
