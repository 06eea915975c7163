#pragma once

#include <exception>
#include <functional>

// How the windows' handlers are entered: through one wrapper that keeps an error from unwinding
// through Qt's frames and hands it to the application object's one handler.
namespace vcl {

// The application object's side: it shows an error that left a handler. The wrapper finds it as
// the running application, so the program's application object is one.
class ExceptionHandler {
public:
    virtual void HandleException(const std::exception& error) = 0;

protected:
    ~ExceptionHandler() = default;
};

// Runs one handler. Input that arrived while it held the thread is dropped first, so that neither
// the window nor an error box takes it; an error it raises then goes to the application object.
void Run(const std::function<void()>& handler);

// A member function as a handler for connect(), run through Run.
template <typename Form>
auto Handler(Form* form, void (Form::*method)()) {
    return [form, method] { Run([form, method] { (form->*method)(); }); };
}

}  // namespace vcl
