/*
 * Lets screen readers and other accessibility clients read the program's windows and its
 * plain-text box. A factory handed to Qt matches an object's class name and builds the interface
 * for it: one that answers text queries for the box, or a plain widget interface with a fixed role
 * for the listed windows. The text interface holds no text, selection or caret of its own; each
 * query goes to the box and sees its current state. Queries by character, word, sentence or line
 * share one helper that finds the unit around an offset.
 */
#include "ui/Accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <tuple>
#include <utility>

#include "ui/PlainTextView.h"

namespace {

// The kind of each window, by its class: Qt takes a bare widget for a filler.
struct WindowRole {
    // Compared as a string with the class name Qt passes to the factory, so renaming a window
    // class means changing it here too.
    const char* className;
    QAccessible::Role role;
};
constexpr WindowRole kWindowRoles[] = {
    {"TForm1", QAccessible::Window},
    {"TForm2", QAccessible::Dialog},
    {"TForm3", QAccessible::Window},
};

// The plain-text box as a read-only text. Offsets are the box's own: characters of the file as
// it has them, line ends included. A line is a line as the box shows it (a piece of a long one).
class PlainTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PlainTextAccessible(PlainTextView* box)
        : QAccessibleWidget(box, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The result travels as a void pointer, so the cast must come first: with two base
        // classes, the text interface need not lie at the address of the object itself.
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // The role is that of an editable text; this state is what tells clients that the content
        // cannot be changed.
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // The box may hold its selection backwards, with the end before the start; clients get it
        // in ascending order. Any other index, or an empty selection, yields 0, 0.
        if (index == 0 && selectionCount() == 1) {
            *start = int(std::min(Box()->selectionStart(), Box()->selectionEnd()));
            *end = int(std::max(Box()->selectionStart(), Box()->selectionEnd()));
        }
    }
    int selectionCount() const override {
        return Box()->selectionStart() != Box()->selectionEnd() ? 1 : 0;
    }
    void addSelection(int start, int end) override { Box()->select(start, end); }
    void removeSelection(int index) override {
        if (index == 0) {
            // Collapses the selection onto its end, which is also the reported cursor position, so
            // the cursor stays put.
            Box()->select(Box()->selectionEnd(), Box()->selectionEnd());
        }
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) {
            Box()->select(start, end);
        }
    }

    int cursorPosition() const override { return int(Box()->selectionEnd()); }
    void setCursorPosition(int position) override { Box()->select(position, position); }

    QString text(int start, int end) const override { return Box()->text(start, end); }
    int characterCount() const override { return int(Box()->length()); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        std::tie(*start, *end) = Unit(offset, type);
        return text(*start, *end);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        const int at = Unit(offset, type).first;
        // A unit starting at 0 has nothing before it. Otherwise the character just ahead of it
        // picks the previous unit: in the single line "ab cd", offset 4 lies in [3, 5), so offset
        // 2 is looked up and the space, [2, 3), is returned.
        if (at == 0) {
            *start = *end = 0;
            return {};
        }
        return textAtOffset(at - 1, type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        const int after = Unit(offset, type).second;
        if (after >= characterCount()) {
            *start = *end = characterCount();
            return {};
        }
        return textAtOffset(after, type, start, end);
    }

    QRect characterRect(int offset) const override {
        const QRect box = Box()->characterRect(offset);
        return box.isEmpty() ? QRect() : QRect(Box()->mapToGlobal(box.topLeft()), box.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint at = Box()->mapFromGlobal(point);
        // The hit test is in the box's own coordinates; a point outside its contents gives -1, not
        // the nearest character.
        return Box()->contentsRect().contains(at) ? int(Box()->offsetAt(at)) : -1;
    }
    void scrollToSubstring(int start, int) override { Box()->showOffset(start); }
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        // The whole text is reported as one run without attributes.
        return {};
    }

private:
    PlainTextView* Box() const { return static_cast<PlainTextView*>(widget()); }

    // The unit of the kind asked for that holds `offset`, as [start, end).
    std::pair<int, int> Unit(int offset, QAccessible::TextBoundaryType type) const {
        const int length = characterCount();
        // The end of the text itself is a valid offset, where a cursor can stand; a character
        // asked for there is the empty range [length, length).
        offset = std::clamp(offset, 0, length);
        if (type == QAccessible::NoBoundary) {
            return {0, length};
        }
        if (type == QAccessible::CharBoundary) {
            return {offset, std::min(offset + 1, length)};
        }
        const auto [from, to] = Box()->lineAround(offset);
        if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
            return {int(from), int(to)};
        }
        // Boundaries are sought within one shown line, so a word or sentence running past its end
        // is cut there.
        const QString line = Box()->text(from, to);
        QTextBoundaryFinder finder(type == QAccessible::WordBoundary
                                       ? QTextBoundaryFinder::Word
                                       : QTextBoundaryFinder::Sentence,
                                   line);
        // The finder counts from the line's start. For "ab cd" starting at 10, offset 14 is
        // position 4: back to 3, on to 5, giving [13, 15).
        finder.setPosition(int(offset - from));
        qsizetype start = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
        finder.setPosition(int(offset - from));
        qsizetype end = finder.toNextBoundary();
        // The finder answers -1 when no boundary is left in that direction; the line's own ends
        // then serve.
        start = start < 0 ? 0 : start;
        end = end < 0 ? line.size() : end;
        return {int(from + start), int(from + end)};
    }
};

QAccessibleInterface* Interface(const QString& className, QObject* object) {
    // The factory is asked about objects of other kinds too, and the cast below holds only for
    // widgets.
    if (!object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("PlainTextView")) {
        return new PlainTextAccessible(static_cast<PlainTextView*>(widget));
    }
    for (const WindowRole& window : kWindowRoles) {
        if (className == QLatin1String(window.className)) {
            return new QAccessibleWidget(widget, window.role);
        }
    }
    // A null answer leaves the object to Qt's other factories and its built-in interfaces.
    return nullptr;
}

}  // namespace

void vcl::InstallAccessibility() {
    QAccessible::installFactory(Interface);
}
