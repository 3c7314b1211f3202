#pragma once

#include <optional>

namespace boardsim {

// Terminal settings of the board's end of the line. Rates without a
// predefined speed constant (14400, 56000, 128000, ...) are set as arbitrary
// speeds. Each returns false (errno set) when fd is no terminal or refuses.

// 8 data bits, no parity, one stop bit, no flow control, no processing of
// any byte: the frames are binary and 0x0A must not turn into CR LF.
bool MakeRawLine(int fd, int rate);

bool SetLineRate(int fd, int rate);

// The output rate the terminal is set to.
std::optional<int> LineRate(int fd);

} // namespace boardsim
