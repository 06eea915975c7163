#pragma once

// Qt asks for the user's run-time folder as it starts (to tell whether it runs in a sandbox).
// Where the session gives none (after su -, over ssh) it makes /tmp/runtime-USER, leaves it
// behind, and says so on the terminal. The program then runs with a private one of its own in
// the temporary folder, made before the application object and removed when the program ends:
// at exit, or by a signal that ends it (a logout, Ctrl+C).
class RuntimeFolder {
public:
    RuntimeFolder();
    ~RuntimeFolder();
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

private:
    bool made_ = false;
};
