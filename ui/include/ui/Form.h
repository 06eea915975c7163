#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The base of our three windows: a fixed-size client area with a single fixed border, system
// menu and minimise only, the dialog font, modal showing, and the activation hook. A window given
// the main window is owned by it (a child window of it, destroyed with it).
class QScreen;

namespace vcl {

// The part of the screen's available area that a window's frame may cover, in Qt's pixels.
QRect RoomOn(const QScreen* screen);

// Where a frame `outer` goes to lie wholly in `room`, moved no further than it must; one larger
// than the room keeps its top left inside.
QPoint KeptInside(const QRect& outer, const QRect& room);

// Whether the window system has told Qt the window's frame (none before a window manager frames
// it).
bool Framed(QWidget* window);

// Runs `keep` after each time the window system has shown the window, its frame by then known
// where a window manager frames windows: a place chosen before may have been chosen without it.
void WhenShown(QWidget* window, std::function<void()> keep);

}  // namespace vcl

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

    // Puts the window's frame, its outer edge, at that place on the screen.
    void MoveFrameTo(const QPoint& place);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Return and keypad Enter press the focused button, as Space does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void PlaceForShowing();
    // Moves the window just enough to lie wholly on its screen, where its place would not.
    void KeepOnScreen();

    Placement placement_;
    QWidget* mainForm_;
    std::optional<QPoint> lastPlace_;  // the client area's, when last hidden
    std::optional<QPoint> returning_;  // where the client area goes back to as it is shown
    class QEventLoop* modalLoop_ = nullptr;
};

namespace vcl {

// A unit's reference to a secondary window that is made the first time it is asked for, rather
// than before the main window is first drawn. The application object tells it how to make the
// window, makes it itself once the main window is on the screen, and destroys it with the others.
template <class Form>
class FormReference {
public:
    using Maker = std::function<std::unique_ptr<Form>()>;

    // Drops the window made before, if any; the next use makes one with `make`.
    void Prepare(Maker make) {
        Destroy();
        make_ = std::move(make);
    }
    // Destroys the window, if made, and the making.
    void Destroy() {
        form_.reset();
        make_ = nullptr;
    }
    bool Made() const { return form_ != nullptr; }

    // The window, made now if it is not yet; null when nothing is prepared.
    Form* get() {
        if (form_ == nullptr && make_) {
            form_ = make_();
        }
        return form_.get();
    }
    Form* operator->() { return get(); }
    operator Form*() { return get(); }

private:
    Maker make_;
    std::unique_ptr<Form> form_;
};

}  // namespace vcl
