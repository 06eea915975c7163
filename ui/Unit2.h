#pragma once

#include "ui/Form.h"

// The About window. (Its contents are added by the secondary-window work.)
class TForm2 : public TForm {
    Q_OBJECT
public:
    explicit TForm2(QWidget* mainForm);
};

extern TForm2* Form2;
