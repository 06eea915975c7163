#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "core/CodeTable.h"
#include "core/Conversion.h"
#include "ui/BitBtn.h"
#include "ui/Form.h"
#include "ui/OpenDialog.h"
#include "ui/ProgressBar.h"

class QCheckBox;

// The main window.
class TForm1 : public TForm {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    TBitBtn* Button1;
    TBitBtn* Button2;
    TBitBtn* BtnClose;
    TBitBtn* BtnView;
    TBitBtn* BtnAscii;
    TBitBtn* BtnAbout;
    TOpenDialog OpenDialog1;
    QCheckBox* CheckBox1;
    TProgressBar* ProgressBar1;

    void About();
    void OpenFile();
    void ViewFile();
    void Prepare();
    bool Check();
    void Analize();
    void Finish();
    void DosWin();
    void WinDos();
    void ExitForm();

    // Holds the thread for ms milliseconds, handling no events; input meanwhile is dropped.
    void Pause(std::uint16_t ms);

    // A choice that fails past the file check (its size cannot be measured) leaves FilePath as
    // it was, so the window acts on the file its button still names.
    QString FilePath;   // full path of the chosen file
    QString ShortName;  // display form of the path, at most 15 characters
    QString SizeText;   // the file's size in bytes, decimal digits
    QString Encoding;   // last detection outcome: "Dos", "Win" or "Fail"

private:
    void Convert(const zorvane::CodeTable& table, TBitBtn* pressed);
    // The size as the file button's tooltip, the viewer's summary and the progress range tell it.
    void ShowSize(std::int64_t size);
    // Shows the size of the file under the name now, where it changed.
    void MeasureAgain();
    void RestoreButtons();
    void RestoreFocus();

    std::optional<zorvane::ConversionFiles> conversion_;
};

extern TForm1* Form1;
