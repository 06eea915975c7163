#pragma once

#include <QTest>

#include "app/Application.h"

// The main() of a window test: the program's own application object on the offscreen platform
// (on the screen the run gives it, if any),
// at 96 dots per inch as the windows were laid out, running the test class's slots.
#define ZORVANE_WINDOW_TEST_MAIN(TestClass)                  \
    int main(int argc, char** argv) {                        \
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) { \
            qputenv("QT_QPA_PLATFORM", "offscreen");         \
        }                                                    \
        TApplication application(argc, argv);                \
        application.setAttribute(Qt::AA_Use96Dpi, true);     \
        TestClass test;                                      \
        return QTest::qExec(&test, argc, argv);              \
    }
