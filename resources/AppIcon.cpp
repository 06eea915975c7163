#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>

namespace {

// Every window without an icon of its own shows the application's; each size is drawn for its
// size rather than scaled from the largest.
void UseApplicationIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/zorvane-%1.png").arg(size), QSize(size, size));
    }
    QGuiApplication::setWindowIcon(icon);
}

}  // namespace

// Runs as soon as the application object exists, before any window is made.
Q_COREAPP_STARTUP_FUNCTION(UseApplicationIcon)
