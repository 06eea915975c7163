// A bare Qt window of the main window's size, ending as soon as it is shown; with --caption, one
// button with a caption in it, whose size hint starts the font system.
#include <QApplication>
#include <QByteArray>
#include <QPushButton>
#include <QWidget>

#include "QuitWhenShown.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QuitWhenShown probe;
    application.installEventFilter(&probe);
    QWidget window;
    window.setFixedSize(243, 133);
    if (argc > 1 && QByteArray(argv[1]) == "--caption") {
        auto* button = new QPushButton(QStringLiteral("Выход"), &window);
        button->resize(button->sizeHint());
    }
    window.show();
    return application.exec();
}
