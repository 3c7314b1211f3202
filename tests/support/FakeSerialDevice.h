#pragma once

#include "platform/serial/SerialDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// A serial device that the test drives: its modem lines, its communication
// events and the bytes it receives are set by the test, and everything the
// port does to it is recorded. Thread-safe like the real one.
class FakeSerialDevice final : public platform::SerialDevice {
public:
    enum class WriteMode { Accept, Fail, Hold };

    // --- what the test sets ---
    void SetOpenResult(int error);
    // nullopt: the device has no modem lines (status cannot be read).
    void SetModemStatus(std::optional<std::uint32_t> bits);
    void SetSettingsResult(int error);
    void SetInitialSettings(const platform::SerialSettings& settings);
    // Accept: takes everything; Fail: takes acceptBeforeFailure bytes of a
    // write, then fails; Hold: takes nothing and blocks until CancelIo().
    void SetWriteMode(WriteMode mode, int acceptBeforeFailure = 0);
    // From now on the bytes that Write() takes wait in the driver and leave
    // at this many bytes per second of real time; 0 holds them there. Until
    // it is set they leave at once. Close() discards what is still waiting.
    void SetLineRate(double bytesPerSecond);
    void Receive(const std::vector<std::uint8_t>& bytes);
    // Completes the pending event wait with mask (or the next one).
    void RaiseEvent(std::uint32_t mask);
    // The line hangs up: every event wait fails with EIO until the next
    // opening, as a device that went away does.
    void HangUp();
    // false: a device that cannot tell what its far end has not read yet,
    // as a pseudo-terminal.
    void SetReportsOutputQueue(bool reports);

    // --- what the port did ---
    int OpenCount() const;
    int CloseCount() const;
    int LastComNumber() const;
    // What has left the line.
    std::vector<std::uint8_t> Sent() const;
    // Bytes that Write() took, whether they have left yet or not.
    int Taken() const;
    // Bytes still waiting in the driver when it was last closed.
    int DiscardedAtClose() const;
    int WriteCalls() const;
    std::vector<platform::SerialSettings> SettingsWritten() const;
    platform::SerialSettings Settings() const;
    std::vector<std::pair<platform::SerialLine, bool>> LineCalls() const;
    std::vector<std::uint32_t> EventMasks() const;
    int PendingReceived() const;
    bool WriteBlocked() const;

    // --- platform::SerialDevice ---
    int Open(int comNumber) override;
    void Close() override;
    int GetSettings(platform::SerialSettings& settings) override;
    int SetSettings(const platform::SerialSettings& settings) override;
    int ModemStatus(std::uint32_t& bits) override;
    int SetLine(platform::SerialLine line, bool on) override;
    int Queues(platform::SerialQueues& queues) override;
    int Write(const std::uint8_t* data, int n, int& written) override;
    int Read(std::uint8_t* data, int n, int& got) override;
    int SetEventMask(std::uint32_t mask) override;
    int PollEvent(std::uint32_t& mask) override;
    int WaitEvent(std::uint32_t& mask) override;
    void CancelIo() override;
    bool ReportsOutputQueue() const override;

private:
    // Moves what the line has sent by now out of the driver (mutex_ held).
    void RunLine() const;

    mutable std::mutex mutex_;
    std::condition_variable cv_;

    int openResult_ = 0;
    std::optional<std::uint32_t> modem_;
    int settingsResult_ = 0;
    WriteMode writeMode_ = WriteMode::Accept;
    int acceptBeforeFailure_ = 0;

    bool open_ = false;
    bool cancelled_ = false;
    bool maskChanged_ = false;
    bool hungUp_ = false;
    bool reportsOutputQueue_ = true;
    bool writeBlocked_ = false;
    int openCount_ = 0;
    int closeCount_ = 0;
    int lastComNumber_ = 0;
    int writeCalls_ = 0;
    platform::SerialSettings settings_;
    std::vector<platform::SerialSettings> settingsWritten_;
    std::vector<std::pair<platform::SerialLine, bool>> lineCalls_;
    std::vector<std::uint32_t> eventMasks_;
    mutable std::vector<std::uint8_t> sent_;
    mutable std::deque<std::uint8_t> outQueue_;
    std::optional<double> lineRate_;
    mutable double lineCredit_ = 0;  // bytes the line could have sent, not yet counted
    mutable std::chrono::steady_clock::time_point lineRun_;
    int taken_ = 0;
    int discardedAtClose_ = 0;
    std::deque<std::uint8_t> received_;
    std::deque<std::uint32_t> events_;
};
