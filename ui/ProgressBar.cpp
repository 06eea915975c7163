#include "ui/ProgressBar.h"

#include <algorithm>

#include "ui/Hold.h"

namespace {
constexpr auto kFrame = std::chrono::milliseconds(16);
}  // namespace

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    QProgressBar::setRange(minimum_, maximum_);
    QProgressBar::setValue(position_);
}

void TProgressBar::setMinimum(int minimum) {
    minimum_ = minimum;
    maximum_ = std::max(maximum_, minimum_);
    QProgressBar::setRange(minimum_, maximum_);
    setPosition(std::clamp(position_, minimum_, maximum_));
}

void TProgressBar::setMaximum(int maximum) {
    maximum_ = maximum;
    minimum_ = std::min(minimum_, maximum_);
    QProgressBar::setRange(minimum_, maximum_);
    setPosition(std::clamp(position_, minimum_, maximum_));
}

void TProgressBar::setPosition(int position) {
    position_ = std::clamp(position, minimum_, maximum_);
    draw();
}

void TProgressBar::stepBy(std::int64_t n) {
    if (n <= 0 || step_ == 0) {
        return;
    }
    const std::int64_t step = step_;
    std::int64_t position = position_;
    if (step < 0) {
        // Backwards the bar stops at its minimum.
        const std::int64_t untilMinimum = (position - minimum_) / -step;
        position =
            std::max<std::int64_t>(minimum_, position + std::min(n, untilMinimum + 1) * step);
    } else {
        // A step that would pass the maximum starts the bar again from its minimum; from there
        // the positions repeat every `cycle` steps.
        const std::int64_t untilWrap = (maximum_ - position) / step + 1;
        if (n < untilWrap) {
            position += n * step;
        } else {
            const std::int64_t cycle = (std::int64_t{maximum_} - minimum_) / step + 1;
            position = minimum_ + (n - untilWrap) % cycle * step;
        }
    }
    position_ = static_cast<int>(position);
    if (std::chrono::steady_clock::now() - drawnAt_ >= kFrame) {
        draw();
    }
}

void TProgressBar::draw() {
    QProgressBar::setValue(position_);
    vcl::Repaint(this);
    drawnAt_ = std::chrono::steady_clock::now();
}
