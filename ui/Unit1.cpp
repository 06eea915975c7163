#include "ui/Unit1.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent)
    : TForm(QStringLiteral("Zorvane"), 243, 133, Placement::Designed, parent) {}
