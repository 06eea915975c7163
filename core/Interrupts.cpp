#include "core/Interrupts.h"

#include <csignal>
#include <utility>

#ifndef _WIN32
#include <signal.h>
#endif

namespace zorvane {

#ifdef _WIN32

// Windows keeps other writers away by the share mode, and ends a program without signals.
InterruptWatch::InterruptWatch() : active_(true) {}
InterruptWatch::InterruptWatch(InterruptWatch&& other) noexcept
    : active_(std::exchange(other.active_, false)) {}
InterruptWatch::~InterruptWatch() {
    Release();
}
void InterruptWatch::Release() noexcept {
    active_ = false;
}
bool InterruptWatch::EndRequested() noexcept {
    return false;
}
bool InterruptWatch::LeaseBroken() noexcept {
    return false;
}

#else

namespace {

// SIGQUIT is Ctrl+\\ in a terminal: an end like the others, only with a core dump.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int kEndSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];
// SIGIO is what the kernel sends when another program opens a leased file for writing.
constexpr int kLeaseSignal = SIGIO;

volatile std::sig_atomic_t endSignal = 0;
volatile std::sig_atomic_t leaseBroken = 0;
struct sigaction before[kEndSignalCount];
struct sigaction beforeLease;

extern "C" void NoteEnd(int signal) {
    endSignal = signal;
}

extern "C" void NoteLeaseBreak(int) {
    leaseBroken = 1;
}

void Install(int signal, void (*handler)(int), struct sigaction& saved) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, &saved);
    // A signal the program ignores (SIGHUP under nohup) stops no conversion either.
    if (!(saved.sa_flags & SA_SIGINFO) && saved.sa_handler == SIG_IGN) {
        ::sigaction(signal, &saved, nullptr);
    }
}

// Two conversions may be alive at once (a second one being refused): only the first installs the
// handlers and only the last puts the program's own back.
int watching = 0;

}  // namespace

InterruptWatch::InterruptWatch() : active_(true) {
    if (watching++ > 0) {
        return;
    }
    endSignal = 0;
    leaseBroken = 0;
    for (int i = 0; i < kEndSignalCount; ++i) {
        Install(kEndSignals[i], NoteEnd, before[i]);
    }
    Install(kLeaseSignal, NoteLeaseBreak, beforeLease);
}

InterruptWatch::InterruptWatch(InterruptWatch&& other) noexcept
    : active_(std::exchange(other.active_, false)) {}

InterruptWatch::~InterruptWatch() {
    Release();
}

void InterruptWatch::Release() noexcept {
    if (!active_) {
        return;
    }
    active_ = false;
    if (--watching > 0) {
        return;
    }
    // The lease is gone with the input by now, so a late SIGIO has nothing to say.
    ::sigaction(kLeaseSignal, &beforeLease, nullptr);
    for (int i = 0; i < kEndSignalCount; ++i) {
        ::sigaction(kEndSignals[i], &before[i], nullptr);
    }
    if (const int signal = endSignal) {
        endSignal = 0;
        ::raise(signal);
    }
}

bool InterruptWatch::EndRequested() noexcept {
    return endSignal != 0;
}

bool InterruptWatch::LeaseBroken() noexcept {
    return leaseBroken != 0;
}

#endif

}  // namespace zorvane
