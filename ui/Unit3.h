#pragma once

#include "ui/Form.h"

// The file view window. (Its contents are added by the secondary-window work.)
class TForm3 : public TForm {
    Q_OBJECT
public:
    explicit TForm3(QWidget* mainForm);
};

extern TForm3* Form3;
