#include "ui/Unit2.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* mainForm)
    : TForm(QStringLiteral("О программе"), 297, 259, Placement::MainFormCenter, mainForm) {}
