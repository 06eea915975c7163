#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QTest>

#include <cstdint>
#include <vector>

#include "ui/Colors.h"
#include "ui/Unit1.h"

namespace testing {

// What the main window shows while the thread is held, read at every reading of the clock.
struct Sample {
    std::uint64_t time;
    QString view;
    QColor viewColor;
    QString button1;
    QString button2;
    int bar;
    int redOnScreen;  // red pixels of BtnView's area on the screen
};

// The clock behind Pause for the main window's tests: 100 ms a reading, so a pause of 900 ms is
// ten readings, none of them waited for. At every reading it notes what Form1 shows, on its
// controls and on the screen, so a test sees what the user saw while the thread was held.
class SamplingClock {
public:
    std::uint64_t Read() {
        now_ += 100;
        const QRect area = Form1->BtnView->geometry();
        const QImage screen =
            Form1->screen()
                ->grabWindow(Form1->winId(), area.x(), area.y(), area.width(), area.height())
                .toImage();
        samples_.push_back({now_, Form1->BtnView->text(), vcl::FontColor(Form1->BtnView),
                            Form1->Button1->text(), Form1->Button2->text(),
                            Form1->ProgressBar1->value(), CountRed(screen)});
        return now_;
    }

    void Clear() { samples_.clear(); }

    // The samples taken while the given caption stood on the button.
    std::vector<Sample> While(QString Sample::*field, const QString& caption) const {
        std::vector<Sample> during;
        for (const Sample& s : samples_) {
            if (s.*field == caption) {
                during.push_back(s);
            }
        }
        return during;
    }

private:
    static int CountRed(const QImage& image) {
        int red = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                red += c.red() > 160 && c.green() < 90 && c.blue() < 90;
            }
        }
        return red;
    }

    std::vector<Sample> samples_;
    std::uint64_t now_ = 0;
};

// The samples span exactly ms of the clock: the thread was held that long, no more.
inline void CheckHeldFor(const std::vector<Sample>& during, std::uint64_t ms) {
    QVERIFY(!during.empty());
    QCOMPARE(during.back().time - during.front().time, ms);
}

}  // namespace testing
