#pragma once

#include <QtGlobal>

#include "ui/Form.h"

class QLabel;
class QPushButton;
class QTextEdit;

// How much of a file the viewer shows: its leading part, so that even a huge file shows at once.
// Qt lays a paragraph out whole, at about a microsecond a character: a file of one long line
// would otherwise hold the window for seconds.
inline constexpr qint64 kViewLimit = 256 << 10;

// The file view window: the chosen file under a one-line summary of its size and code page.
class TForm3 : public TForm {
    Q_OBJECT
public:
    explicit TForm3(QWidget* mainForm);

    QLabel* Label1;
    QPushButton* BitBtn1;
    QTextEdit* RichEdit1;

    void First();
    void ExitForm();
};

extern TForm3* Form3;
