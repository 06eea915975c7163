#include "ui/ProgressBar.h"

#include <QStyleOptionProgressBar>

#include <algorithm>

#include "ui/Hold.h"

namespace {
constexpr auto kFrame = std::chrono::milliseconds(16);
}  // namespace

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    setRange(0, 100);
    QProgressBar::setValue(position_);
}

int TProgressBar::position() const {
    return std::clamp(position_, minimum(), maximum());
}

void TProgressBar::setPosition(int position) {
    position_ = std::clamp(position, minimum(), maximum());
    draw();
}

void TProgressBar::stepBy(std::int64_t n) {
    if (n <= 0 || step_ == 0) {
        return;
    }
    const std::int64_t minimum = this->minimum();
    const std::int64_t maximum = this->maximum();
    const std::int64_t step = step_;
    std::int64_t position = this->position();
    if (step < 0) {
        // Backwards the bar stops at its minimum.
        const std::int64_t untilMinimum = (position - minimum) / -step;
        position = std::max(minimum, position + std::min(n, untilMinimum + 1) * step);
    } else {
        // A step that would pass the maximum starts the bar again from its minimum; from there
        // the positions repeat every `cycle` steps.
        const std::int64_t untilWrap = (maximum - position) / step + 1;
        if (n < untilWrap) {
            position += n * step;
        } else {
            const std::int64_t cycle = (maximum - minimum) / step + 1;
            position = minimum + (n - untilWrap) % cycle * step;
        }
    }
    position_ = static_cast<int>(position);
    if (std::chrono::steady_clock::now() - drawnAt_ >= kFrame) {
        draw();
    }
}

void TProgressBar::draw() {
    QProgressBar::setValue(position());
    vcl::Repaint(this);
    drawnAt_ = std::chrono::steady_clock::now();
}

void TProgressBar::initStyleOption(QStyleOptionProgressBar* option) const {
    QProgressBar::initStyleOption(option);
    option->progress = position();
}
