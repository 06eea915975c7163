#pragma once

#include <stdexcept>

// A failure of the window layer (a file the viewer cannot open or load, ...). Like IoError it
// travels to the application object, which shows what(), UTF-8.
class ToolkitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
