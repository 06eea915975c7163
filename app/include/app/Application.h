#pragma once

#include <QApplication>
#include <QString>
#include <QTranslator>

#include <exception>
#include <memory>

#include "ui/Handler.h"

class TForm1;

// The application object: its title, its three windows, and the one place where an error that
// leaves a handler is shown. Exceptions must not cross Qt's frames: each handler is run through
// vcl::Run, which hands its error to HandleException; notify() only catches what would escape
// anyway, and hands it to the same.
class TApplication : public QApplication, public vcl::ExceptionHandler {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Creates Form1, which thereby is the main window, and sets its unit's reference; Form2 and
    // Form3 are made when their units' references are first used. Windows from an earlier call
    // are destroyed first.
    void CreateForms();
    // Creates the main window, shows it, makes the other two once it is on the screen, and
    // handles events until it closes.
    int Run();

    bool notify(QObject* receiver, QEvent* event) override;

    // The message box of an error: the application's title, the text, the stop icon, OK.
    void HandleException(const std::exception& error) override;

private:
    void DestroyForms();

    QTranslator qtTranslator_;

    std::unique_ptr<TForm1> form1_;
};

// The text of the error box: the message, with a full stop when its last character sorts after
// ".", as a message that ends in a letter or digit.
QString ErrorText(const QString& message);
