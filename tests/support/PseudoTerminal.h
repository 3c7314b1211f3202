#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// A pseudo-terminal pair: the port opens the terminal end by its path, the
// test plays the other end on the controlling side. The test also keeps the
// terminal end open itself, to read back its line settings.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& Path() const { return path_; }

    void Send(const std::vector<std::uint8_t>& bytes);
    // What the port wrote, waiting until count bytes have come or the time is up.
    std::vector<std::uint8_t> Receive(std::size_t count, std::chrono::milliseconds timeout);
    // Ends the controlling side: the terminal end hangs up.
    void HangUp();

    struct Line {
        unsigned outputSpeed = 0;
        unsigned inputSpeed = 0;
        bool twoStopBits = false;
        bool ctsRts = false;
        bool xonOut = false;
        bool xonIn = false;
        bool canonical = false;
        bool echo = false;
    };
    Line GetLine() const;

private:
    int master_ = -1;
    int terminal_ = -1;
    std::string path_;
};

// A temporary configuration folder with links that name COM ports, made the
// user's configuration home while it lives.
class PortLinks {
public:
    PortLinks();
    ~PortLinks();
    PortLinks(const PortLinks&) = delete;
    PortLinks& operator=(const PortLinks&) = delete;

    const std::string& ConfigHome() const { return home_; }
    std::string LinkPath(int comNumber) const;
    // (Re)points COM<comNumber> at target.
    void Link(int comNumber, const std::string& target);

private:
    std::string home_;
    std::string oldValue_;
    bool hadOldValue_ = false;
};
