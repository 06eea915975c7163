#pragma once

class QAbstractScrollArea;
class QKeyEvent;

// The moves of a read-only text box's view, the same in every box of the program.
enum class ViewMove { None, LineDown, LineUp, PageDown, PageUp, Top, End };

// The move a key asks for. Ctrl, Alt and the number pad do not change it (Ctrl+Home goes to the
// top as Home does); Shift turns Space into a page back.
ViewMove ViewMoveOf(const QKeyEvent& event);

// Gives a rich-text box these moves on its vertical scroll bar, which takes them shown or not;
// the keys that are no move (Ctrl+A, Ctrl+C) stay the box's own.
void TakeViewKeys(QAbstractScrollArea* box);
