#include "ui/Handler.h"

#include <QCoreApplication>
#include <QtGlobal>

#include "ui/Hold.h"

namespace vcl {

namespace {

ExceptionHandler& ApplicationObject() {
    auto* handler = dynamic_cast<ExceptionHandler*>(QCoreApplication::instance());
    if (handler == nullptr) {
        // Only a program that runs windows without our application object gets here; the error
        // must not unwind through Qt's frames all the same.
        qFatal("an error left a handler, and no application object shows errors");
    }
    return *handler;
}

}  // namespace

void Run(const std::function<void()>& handler) {
    InputHold hold;
    std::exception_ptr error;
    try {
        handler();
    } catch (const std::exception&) {
        error = std::current_exception();
    }
    hold.End();
    if (!error) {
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        ApplicationObject().HandleException(e);
    }
}

}  // namespace vcl
