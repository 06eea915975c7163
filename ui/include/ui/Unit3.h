#pragma once

#include <QtGlobal>

#include "ui/Form.h"

class QLabel;
class QPushButton;
class QTextEdit;
class PlainTextView;

// How much of a file the viewer reads. A larger file shows its leading part and, below it, a line
// that says so. The reader of plain text lays out only what it shows; RTF is read whole, pictures
// and all, so the cost is in reading the bytes.
inline constexpr qint64 kViewLimit = qint64{64} << 20;

// The file view window: the chosen file under a one-line summary of its size and code page.
// Formatted text is shown by the rich-text box, plain text by a box of its own in the same place,
// which lays out only what it paints: Qt's own documents take seconds to hold a large file.
class TForm3 : public TForm {
    Q_OBJECT
public:
    explicit TForm3(QWidget* mainForm);

    QLabel* Label1;
    QPushButton* BitBtn1;
    QTextEdit* RichEdit1;
    PlainTextView* Memo1;

    void First();
    void ExitForm();

    // The box that shows the file: RichEdit1 for RTF, Memo1 for plain text.
    QWidget* Box() const;
};

// Made once the main window is on the screen (TApplication::Run), or when first used before.
extern vcl::FormReference<TForm3> Form3;
