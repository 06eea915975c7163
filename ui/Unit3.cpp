#include "ui/Unit3.h"

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* mainForm)
    : TForm(QStringLiteral("Просмотр файла"), 295, 258, Placement::MainFormCenter, mainForm) {}
