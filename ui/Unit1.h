#pragma once

#include <QString>

#include "ui/Form.h"

// The main window. (Components, handlers and helpers are added by the main-window work.)
class TForm1 : public TForm {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    QString FilePath;   // full path of the chosen file
    QString ShortName;  // display form of the path, at most 15 characters
    QString SizeText;   // the file's size in bytes, decimal digits
    QString Encoding;   // last detection outcome: "Dos", "Win" or "Fail"
};

extern TForm1* Form1;
