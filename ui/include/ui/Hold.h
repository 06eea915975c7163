#pragma once

class QWidget;

// A handler that holds the thread (a pause, a conversion, a file read) handles no event until it
// returns: what it shows meanwhile must be drawn at once, and input that arrives meanwhile is
// dropped, not handled after it, since a click meant for what the window showed before would act
// on what it shows after.
namespace vcl {

// Draws the control now and puts the picture on the screen before returning, so that it stays
// visible while the thread is held.
void Repaint(QWidget* control);

// Tells that the running handler holds the thread.
void HoldInput();

// The hold of one handler, for the handler wrapper: the handler starts without one, and End()
// drops the input that arrived while it held. A handler may run inside another's modal loop:
// each drops only what arrived while it held, and the outer one's hold stands again after End().
class InputHold {
public:
    InputHold();
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    void End();

private:
    bool outer_;
};

}  // namespace vcl
