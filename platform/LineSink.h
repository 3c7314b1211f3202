#pragma once

#include <string>

namespace platform {

// Where a program hands lines of text it must never wait for: a log written
// beside work that runs on a clock (the console's odometry, every 100 ms).
class LineSink {
public:
    virtual ~LineSink();
    // Takes one line (its line end included); returns at once, whatever
    // becomes of it.
    virtual void Write(std::string Line) = 0;
};

} // namespace platform
