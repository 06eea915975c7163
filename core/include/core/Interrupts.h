#pragma once

namespace zorvane {

// While a conversion runs, a request to end the program (SIGTERM, SIGINT, SIGHUP, SIGQUIT) and the
// break of the input's lease are only noted; the conversion looks at them between blocks and undoes
// its work, and on release the program then ends as it was asked to. A signal handler can do no
// more than set a flag safely, and ending at once could leave the folder mid-way.
class InterruptWatch {
public:
    InterruptWatch();
    InterruptWatch(InterruptWatch&& other) noexcept;
    InterruptWatch& operator=(InterruptWatch&&) = delete;
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    ~InterruptWatch();

    // Puts the handlers of before back; a noted request to end is carried out now. Safe to repeat.
    void Release() noexcept;

    static bool EndRequested() noexcept;
    static bool LeaseBroken() noexcept;

private:
    bool active_ = false;
};

}  // namespace zorvane
