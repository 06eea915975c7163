// A bare Qt window of the main window's size, ending as soon as it is shown.
#include <QApplication>
#include <QWidget>

#include "QuitWhenShown.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QuitWhenShown probe;
    application.installEventFilter(&probe);
    QWidget window;
    window.setFixedSize(243, 133);
    window.show();
    return application.exec();
}
