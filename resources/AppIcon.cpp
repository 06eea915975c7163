#include "resources/AppIcon.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIconEngine>
#include <QList>
#include <QSize>

namespace {

constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

// Answers for the icon Qt makes of the images, made when first needed; its sizes it tells
// without.
class DeferredIconEngine : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        Read().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Read().actualSize(size, mode, state);
    }
    // The image Qt's own icon engine picks for the size: at a scale of 1, the size is the
    // device's already.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Read().pixmap(size, 1.0, mode, state);
    }
    // The images are all of the normal mode and the off state.
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        QList<QSize> sizes;
        if (mode == QIcon::Normal && state == QIcon::Off) {
            for (const int size : kSizes) {
                sizes.append(QSize(size, size));
            }
        }
        return sizes;
    }
    bool isNull() override { return false; }
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

private:
    QIcon& Read() {
        if (icon_.isNull()) {
            for (const int size : kSizes) {
                icon_.addFile(QStringLiteral(":/icons/zorvane-%1.png").arg(size),
                              QSize(size, size));
            }
        }
        return icon_;
    }

    QIcon icon_;
};

// Runs as soon as the application object exists, before any window is made.
void UseApplicationIcon() {
    QGuiApplication::setWindowIcon(ApplicationIcon());
}

}  // namespace

QIcon ApplicationIcon() {
    return QIcon(new DeferredIconEngine);
}

Q_COREAPP_STARTUP_FUNCTION(UseApplicationIcon)
