#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace boardsim {

// The board's end of the serial line: either a pseudo-terminal of its own,
// whose other end a console opens, or an existing device (a USB adapter
// wired to a console on another machine). Raw, 8N1, at the given rate.
class BoardLine {
public:
    // Throws std::runtime_error when the line cannot be had.
    static std::unique_ptr<BoardLine> CreatePseudoTerminal(int rate);
    static std::unique_ptr<BoardLine> OpenDevice(const std::string& path, int rate);
    ~BoardLine();

    BoardLine(const BoardLine&) = delete;
    BoardLine& operator=(const BoardLine&) = delete;

    // What to poll for input; -1 while a device is away.
    int Fd() const { return fd_; }
    // What to poll for the other end closing the terminal; -1 when not watched.
    int WatchFd() const { return watchFd_; }
    // The terminal a console opens, or the device given.
    const std::string& DevicePath() const { return path_; }

    // Appends all bytes waiting. False when the line has gone (device
    // unplugged, end of a terminal or a pipe). A regular file (a recording
    // to replay) is read once: at its end it is closed for good and Fd()
    // turns -1, which is no loss.
    // At most limit bytes.
    bool ReadAvailable(std::vector<std::uint8_t>& out, std::size_t limit = SIZE_MAX);
    // After a loss: lets go of a device until Reopen() brings it back.
    void Drop();
    // Opens a dropped device again; true when the line is usable.
    bool Reopen(int rate);
    // Something closed the terminal (see WatchFd()).
    void HandleWatch();
    bool SetRate(int rate);

private:
    BoardLine(int fd, int slaveFd, int watchFd, std::string path);

    int fd_ = -1;
    int slaveFd_ = -1;
    int watchFd_ = -1;
    std::string path_;
    bool isPseudoTerminal_ = false;
    bool isFile_ = false;
};

} // namespace boardsim
