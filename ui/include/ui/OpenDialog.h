#pragma once

#include <QString>

class QWidget;

// The open-file dialog of the main window: a filter of description|pattern pairs, the folder it
// starts in, and the name chosen last, which it proposes again.
class TOpenDialog {
public:
    QString Filter;
    QString InitialDir;
    QString FileName;

    // True when the user chose a name (FileName then holds it); an unknown name is accepted.
    bool Execute(QWidget* parent);
};

// The dialog's choices for the filter, as Qt's file dialog takes them: "description (patterns)",
// where "*.*" is "*", since it means every file, with an extension or without.
QString NameFilters(const QString& filter);
