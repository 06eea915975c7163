#pragma once

#include <QProgressBar>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/CodeTable.h"
#include "core/Conversion.h"
#include "ui/Form.h"

class QCheckBox;
class QPushButton;

// The open-file dialog of the main window: a filter of description|pattern pairs, the folder it
// starts in, and the name chosen last, which it proposes again.
class TOpenDialog {
public:
    QString Filter;
    QString InitialDir;
    QString FileName;

    // True when the user chose a name (FileName then holds it); an unknown name is accepted.
    bool Execute(QWidget* parent);
};

// A progress bar moved by steps that starts again from its minimum past its maximum. The
// position is counted in an integer and the bar is drawn only when its filled width changes, at
// most once a frame, so a step per byte of a large file costs a few instructions.
class TProgressBar : public QProgressBar {
public:
    explicit TProgressBar(QWidget* parent);

    // These keep the position within the range, as the bar's value.
    void setMinimum(int minimum);
    void setMaximum(int maximum);
    int step() const { return step_; }
    void setStep(int step) { step_ = step; }
    int position() const { return position_; }
    // Moves the bar and draws it at once.
    void setPosition(int position);

    void stepIt() {
        position_ = step_ > maximum_ - position_ ? minimum_ : position_ + step_;
        if (position_ < pictureFrom_ || position_ >= pictureTo_) {
            pictureMayChange();
        }
    }

    // Steps until the picture may change (a new filled width, or a start from the minimum).
    int stepsUntilChange() const;
    // n steps at once, n at most stepsUntilChange().
    void stepBy(int n);

    // Steps counted by the caller and handed to the bar only when its picture may change, so
    // a step costs an increment and a comparison. The rest are handed over, and the bar drawn
    // where it stands, when it goes out of scope, on every path.
    class Stepper {
    public:
        explicit Stepper(TProgressBar* bar) : bar_(bar) { Plan(); }
        Stepper(const Stepper&) = delete;
        Stepper& operator=(const Stepper&) = delete;
        ~Stepper() {
            bar_->stepBy(planned_ - left_);
            bar_->draw();
        }

        void operator()() {
            if (--left_ == 0) {
                bar_->stepBy(planned_);
                Plan();
            }
        }
        // n steps at once, as the same n single steps would move the bar.
        void operator()(std::size_t n) {
            while (n >= static_cast<std::size_t>(left_)) {
                n -= static_cast<std::size_t>(left_);
                bar_->stepBy(planned_);
                Plan();
            }
            left_ -= static_cast<int>(n);
        }

    private:
        void Plan() { planned_ = left_ = bar_->stepsUntilChange(); }

        TProgressBar* bar_;
        int planned_ = 0;
        int left_ = 0;
    };

    // Draws the current position now.
    void draw();

private:
    void pictureMayChange();
    void findPicture();

    int minimum_ = 0;
    int maximum_ = 100;
    int step_ = 10;
    int position_ = 0;
    // The positions [pictureFrom_, pictureTo_) fill the bar to the same width.
    std::int64_t pictureFrom_ = 0;
    std::int64_t pictureTo_ = 0;
    std::int64_t lookAhead_ = 1;  // steps to the next look at the clock, while it is too soon
    std::chrono::steady_clock::time_point drawnAt_;
};

// The main window.
class TForm1 : public TForm {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* BtnClose;
    QPushButton* BtnView;
    QPushButton* BtnAscii;
    QPushButton* BtnAbout;
    TOpenDialog OpenDialog1;
    QCheckBox* CheckBox1;
    TProgressBar* ProgressBar1;

    void About();
    void OpenFile();
    void ViewFile();
    void Prepare();
    bool Check();
    void Analize();
    void Finish();
    void DosWin();
    void WinDos();
    void ExitForm();

    // Holds the thread for ms milliseconds, handling no events.
    void Pause(std::uint16_t ms);

    QString FilePath;   // full path of the chosen file
    QString ShortName;  // display form of the path, at most 15 characters
    QString SizeText;   // the file's size in bytes, decimal digits
    QString Encoding;   // last detection outcome: "Dos", "Win" or "Fail"

private:
    void Convert(const zorvane::CodeTable& table, QPushButton* pressed);
    void RestoreButtons();
    void RestoreFocus();

    std::optional<zorvane::ConversionFiles> conversion_;
};

extern TForm1* Form1;
