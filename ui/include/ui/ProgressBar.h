#pragma once

#include <QProgressBar>

#include <chrono>
#include <cstddef>
#include <cstdint>

// A progress bar moved by steps that starts again from its minimum past its maximum. Its range
// is the QProgressBar's own, however it was set. Steps are counted in an integer and the bar is
// drawn at most once a frame while they come, so a step per byte of a large file costs next to
// nothing.
class TProgressBar : public QProgressBar {
public:
    explicit TProgressBar(QWidget* parent);

    int step() const { return step_; }
    void setStep(int step) { step_ = step; }
    // Where the steps have brought the bar, drawn or not yet, within its range as it is now.
    int position() const;
    // Moves the bar and draws it at once.
    void setPosition(int position);

    // n steps, as n single steps would move the bar; drawn when a frame has passed.
    void stepBy(std::int64_t n);
    // Draws the current position now.
    void draw();

    // The step of a conversion: counts of bytes in, the bar drawn where it stands when the
    // conversion ends, on every path.
    class Stepper {
    public:
        explicit Stepper(TProgressBar* bar) : bar_(bar) {}
        Stepper(const Stepper&) = delete;
        Stepper& operator=(const Stepper&) = delete;
        ~Stepper() { bar_->draw(); }

        void operator()(std::size_t n = 1) { bar_->stepBy(static_cast<std::int64_t>(n)); }

    private:
        TProgressBar* bar_;
    };

protected:
    // The picture is the position: a range set below the drawn value leaves the bar full, not
    // reset as a QProgressBar would show it.
    void initStyleOption(QStyleOptionProgressBar* option) const override;

private:
    int step_ = 10;
    int position_ = 0;
    std::chrono::steady_clock::time_point drawnAt_;
};
