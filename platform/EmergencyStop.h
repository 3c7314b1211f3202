#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The last words of a program that commands a machine over a line, for the
// ends that skip its closing: a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT, and SIGTRAP and SIGSYS, which a library's fatal error and a
// sandbox raise) and exit() called from inside a library (the display's
// connection lost). Whoever knows the protocol prepares the frames that make the machine
// stand, the device that owns the line publishes its descriptor while it is
// open, and Send() writes the one to the other with write(2) and poll(2)
// alone, so that it may run in a signal handler on any thread.
//
// All of it is process-wide and lock-free. One line at a time: the last
// descriptor published is the one written to.
class EmergencyStop {
public:
    static constexpr std::size_t MaxFrameBytes = 16;

    // The bytes Send() writes (at most MaxFrameBytes; more are cut off).
    static void PrepareFrames(const std::uint8_t* Frames, std::size_t Count);
    // The open line: published once it is set up, withdrawn before it closes
    // (a withdrawal of a descriptor that is not the published one does
    // nothing).
    static void Publish(int Descriptor);
    static void Withdraw(int Descriptor);
    static int Published();

    // Writes the prepared frames to the published descriptor in place of
    // whatever the line still holds unsent (WriteInstead); whether they all
    // went. Only the first call writes: a crash during an exit's
    // clean-up must not send them again after the terminal's settings were
    // given back. Async-signal-safe; errno is left as it was.
    static bool Send() noexcept;
    // Discards what Descriptor's line holds and has not sent (a serial
    // driver's queue; what the far end of a pseudo-terminal has not read,
    // however much that is), then writes Bytes, waiting a little (well
    // under a second) for room; whether they all went. What the line held
    // is stale commands that would reach the machine before the stop, or
    // keep it from reaching it at all on a line whose far end stopped
    // reading. The cut may fall inside a frame, whose missing bytes the
    // machine then takes from Bytes: they must make it stand whatever the
    // cut (the stop twice). A descriptor that is no terminal (a pipe) loses
    // nothing. Async-signal-safe; errno is left as it was.
    static bool WriteInstead(int Descriptor, const std::uint8_t* Bytes, std::size_t Count) noexcept;
    // Whether Send() has run: the program is dying, and the line must take
    // nothing from it behind the stop (its other threads go on until the
    // end: an exit's clean-up, a sanitizer's report).
    static bool Sent();

    // A last step after the stop frames (a device giving its terminal back
    // the settings it found): async-signal-safe, as Send() is. One step;
    // a later one replaces it.
    static void AfterStop(void (*Step)() noexcept);

    // Installs, once: handlers of the crash signals that Send() and then let
    // the signal do what it did before (a sanitizer's report, the default
    // action: the core dump, the exit status), and an exit hook that Send()s
    // while a line is still published, which a program's own closing has
    // withdrawn by then. Call it from main, after the sanitizers' set-up
    // (which runs before main) and before any thread exists.
    static void Install();

    // The signals Install() handles.
    static constexpr int CrashSignalCount = 7;
    static const int CrashSignals[CrashSignalCount];
};

} // namespace platform
