#pragma once

#include "ui/Form.h"

class QFrame;
class QLabel;
class QPushButton;
class QTimer;

// The About window: five lines scrolling up inside a framed panel, under them the web address.
class TForm2 : public TForm {
    Q_OBJECT
public:
    explicit TForm2(QWidget* mainForm);

    QFrame* Panel1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QTimer* Timer1;
    QFrame* Panel2;
    QFrame* Panel3;
    QPushButton* BtnClose;

    void ChangeColor1();
    void ChangeColor2();
    void MoveText();
    void ExitForm();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Made once the main window is on the screen (TApplication::Run), or when first used before.
extern vcl::FormReference<TForm2> Form2;
