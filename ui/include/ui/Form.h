#pragma once

#include <QColor>
#include <QPoint>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>

#include "rtf/ToolkitError.h"
#include "ui/FileNames.h"

// The few colours the windows name; fixed ones are plain RGB, the system ones come from the
// palette (see Form.cpp).
namespace vcl {
inline const QColor clRed{0xFF, 0x00, 0x00};
inline const QColor clBlue{0x00, 0x00, 0xFF};
inline const QColor clBlack{0x00, 0x00, 0x00};
QColor clWindowText();
QColor clBtnFace();
QColor clBackground();  // the desktop's colour

// The font colour of a control's caption: the text of labels and buttons alike.
QColor FontColor(const QWidget* control);
void SetFontColor(QWidget* control, const QColor& color);

// "MS Sans Serif" of height -11: 11 pixels from the top of its accents to the bottom of its
// descenders, whatever the fallback that stands in for it.
QFont DialogFont();

// Draws the control now and puts the picture on the screen before returning, so that it stays
// visible while the thread is held (a pause, a conversion) and no event is handled.
void Repaint(QWidget* control);

// The font a caption is set in within `room` pixels: `font` itself when the caption fits, else
// the largest smaller size of it that fits (down to a legible minimum).
QFont FittingFont(const QFont& font, const QString& caption, int room);

// Where an error that leaves a handler goes: the application object's one handler.
using ErrorHandler = void (*)(const std::exception& error);
void SetErrorHandler(ErrorHandler handler);

// Tells that the running handler holds the thread (a pause, a conversion, a file read): input
// that arrives until it returns is dropped, not handled after it, since a click meant for what
// the window showed before would act on what it shows after.
void HoldInput();

// Runs one handler. Input that arrived while it held the thread is dropped first, so that neither
// the window nor an error box takes it; an error it raises then goes to the error handler, so
// that none unwinds through Qt's frames.
void Run(const std::function<void()>& handler);

// A member function as a handler for connect(), run through Run.
template <typename Form>
auto Handler(Form* form, void (Form::*method)()) {
    return [form, method] { Run([form, method] { (form->*method)(); }); };
}
}  // namespace vcl

// The base of our three windows: a fixed-size client area with a single fixed border, system
// menu and minimise only, the dialog font, modal showing, and the activation hook.
class TForm : public QWidget {
    Q_OBJECT
public:
    enum class Placement {
        Designed,        // where the window was laid out (the main window)
        MainFormCenter,  // centred on the main window at the first showing, then where last left
    };

    TForm(const QString& caption, int clientWidth, int clientHeight, Placement placement,
          QWidget* mainForm = nullptr);

    // Shows the window, runs the hook, and handles events until the window closes. The hook runs
    // as a handler that holds the thread, so an error it raises reaches the application object's
    // handler and the window stays up, as any handler's error would leave it.
    void ShowModal();

    // Runs once each time the window is shown, after it appears and before it takes input.
    std::function<void()> OnActivate;

protected:
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Return and keypad Enter press the focused button, as Space does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void PlaceForShowing();

    Placement placement_;
    QWidget* mainForm_;
    std::optional<QPoint> lastPlace_;
    class QEventLoop* modalLoop_ = nullptr;
};

// The windows' push button. A caption too wide for it, as a display name of wide letters, is set
// in a smaller size of the button's font rather than cut at both edges.
class TBitBtn : public QPushButton {
    Q_OBJECT
public:
    TBitBtn(const QString& caption, QWidget* parent);

    // The font the caption is drawn in.
    QFont captionFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
