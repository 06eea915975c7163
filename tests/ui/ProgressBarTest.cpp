#include <QImage>
#include <QProgressBar>
#include <QTest>

#include <algorithm>
#include <cstddef>
#include <functional>

#include "ui/ProgressBar.h"

namespace {

// Blocks of uneven sizes, as a conversion hands them over, and a single step first.
void StepInBlocks(TProgressBar* bar, int steps) {
    TProgressBar::Stepper stepper(bar);
    stepper();
    std::size_t left = static_cast<std::size_t>(steps) - 1;
    for (std::size_t block = 1; left > 0; block = block * 3 + 1) {
        const std::size_t n = std::min(block, left);
        stepper(n);
        left -= n;
    }
}

// Two bars set up alike reach `position` after `steps`: one stepped at once, one in blocks.
void CompareStepping(const std::function<void(TProgressBar*)>& setUp, int steps, int position) {
    TProgressBar atOnce(nullptr);
    TProgressBar batched(nullptr);
    for (TProgressBar* bar : {&atOnce, &batched}) {
        bar->setGeometry(0, 0, 225, 16);
        setUp(bar);
    }
    atOnce.stepBy(steps);
    atOnce.draw();
    QCOMPARE(atOnce.position(), position);
    QCOMPARE(atOnce.value(), position);
    StepInBlocks(&batched, steps);
    QCOMPARE(batched.position(), position);
    QCOMPARE(batched.value(), position);
}

}  // namespace

class ProgressBarTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void barSteps_data() {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("position");
        QTest::newRow("to the maximum") << 100 << 10 << 10 << 100;
        QTest::newRow("past it, from the minimum") << 100 << 10 << 11 << 0;
        QTest::newRow("a step that would overshoot") << 100 << 30 << 4 << 0;
        QTest::newRow("long file") << 30000 << 1 << 50000 << 19999;
        QTest::newRow("small range") << 3 << 1 << 1001 << 1;
        QTest::newRow("narrower than the bar") << 7 << 2 << 123 << 6;
        QTest::newRow("one pixel, many steps") << 30000 << 7 << 99991 << 9891;
    }
    void barSteps() {
        QFETCH(int, maximum);
        QFETCH(int, step);
        QFETCH(int, steps);
        QFETCH(int, position);
        CompareStepping(
            [&](TProgressBar* bar) {
                bar->setMaximum(maximum);
                bar->setMinimum(0);
                bar->setStep(step);
            },
            steps, position);
    }

    // The range is the bar's own however it was set: steps wrap at the maximum the bar has.
    void rangeSetAnyWay_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("position");
        // 1, 2, 3, 4, 5, then past 5 from 0, then 1.
        QTest::newRow("setRange") << "setRange" << 0 << 7 << 1;
        QTest::newRow("setMaximum of QProgressBar") << "setMaximum" << 0 << 7 << 1;
        QTest::newRow("the property") << "property" << 0 << 7 << 1;
        // The position is taken up to a raised minimum: 3, 4, 5, then 2, 3, 4, 5.
        QTest::newRow("raised minimum") << "setRange" << 2 << 7 << 5;
    }
    void rangeSetAnyWay() {
        QFETCH(QString, how);
        QFETCH(int, minimum);
        QFETCH(int, steps);
        QFETCH(int, position);
        TProgressBar bar(nullptr);
        bar.setGeometry(0, 0, 225, 16);
        bar.setStep(1);
        QProgressBar* base = &bar;
        if (how == "setRange") {
            base->setRange(minimum, 5);
        } else if (how == "setMaximum") {
            base->setMaximum(5);
        } else {
            QVERIFY(base->setProperty("maximum", 5));
        }
        QCOMPARE(bar.position(), minimum);
        bar.stepBy(steps);
        bar.draw();
        QCOMPARE(bar.maximum(), 5);
        QCOMPARE(bar.position(), position);
        QCOMPARE(bar.value(), position);
    }

    // A maximum set below the position takes the position down with it: the bar shows full, as
    // one freshly filled to that maximum, and the next step starts it again from the minimum.
    void maximumBelowThePosition() {
        TProgressBar bar(nullptr);
        TProgressBar full(nullptr);
        for (TProgressBar* b : {&bar, &full}) {
            b->setGeometry(0, 0, 225, 16);
            b->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&bar) && QTest::qWaitForWindowExposed(&full));
        bar.setPosition(80);
        bar.setMaximum(50);
        QCOMPARE(bar.position(), 50);
        full.setMaximum(50);
        full.setPosition(50);
        QCOMPARE(bar.grab().toImage(), full.grab().toImage());
        bar.stepBy(1);
        bar.draw();
        QCOMPARE(bar.position(), 0);
        QCOMPARE(bar.value(), 0);
    }

    // Backwards the bar stops at its minimum, however many steps come.
    void negativeSteps_data() {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("position");
        QTest::newRow("short of the minimum") << 0 << 50 << -10 << 3 << 20;
        QTest::newRow("onto the minimum") << 0 << 50 << -10 << 5 << 0;
        QTest::newRow("past it, held there") << 0 << 55 << -10 << 6 << 0;
        QTest::newRow("many past it") << 0 << 100 << -7 << 99991 << 0;
        QTest::newRow("above a minimum of 20") << 20 << 45 << -10 << 2 << 25;
        QTest::newRow("onto a minimum of 20") << 20 << 45 << -10 << 3 << 20;
        QTest::newRow("a step of 0") << 0 << 40 << 0 << 12 << 40;
    }
    void negativeSteps() {
        QFETCH(int, minimum);
        QFETCH(int, start);
        QFETCH(int, step);
        QFETCH(int, steps);
        QFETCH(int, position);
        CompareStepping(
            [&](TProgressBar* bar) {
                bar->setMinimum(minimum);
                bar->setPosition(start);
                bar->setStep(step);
            },
            steps, position);
    }
};

QTEST_MAIN(ProgressBarTest)
#include "ProgressBarTest.moc"
