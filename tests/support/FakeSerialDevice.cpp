/*
 * Plays a serial port in memory, between a test that sets results, received bytes and events and
 * the code that uses the device. One mutex guards the state, and one condition variable wakes a
 * held Write and a waiting WaitEvent. Written bytes pass from outQueue_ to sent_ in RunLine, which
 * has no thread but catches up with the clock whenever a method needs the queue's state. CancelIo
 * and HangUp stay in force until the next successful Open.
 */
#include "tests/support/FakeSerialDevice.h"

#include <algorithm>
#include <cerrno>

void FakeSerialDevice::SetOpenResult(int error)
{
    std::lock_guard lock(mutex_);
    openResult_ = error;
}

void FakeSerialDevice::SetModemStatus(std::optional<std::uint32_t> bits)
{
    std::lock_guard lock(mutex_);
    modem_ = bits;
}

void FakeSerialDevice::SetSettingsResult(int error)
{
    std::lock_guard lock(mutex_);
    settingsResult_ = error;
}

void FakeSerialDevice::SetInitialSettings(const platform::SerialSettings& settings)
{
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

void FakeSerialDevice::SetWriteMode(WriteMode mode, int acceptBeforeFailure)
{
    {
        std::lock_guard lock(mutex_);
        writeMode_ = mode;
        acceptBeforeFailure_ = acceptBeforeFailure;
    }
    // A Write held under the old mode wakes, sees the new one and finishes under it.
    cv_.notify_all();
}

void FakeSerialDevice::SetLineRate(double bytesPerSecond)
{
    std::lock_guard lock(mutex_);
    // Settles what was due under the old rate before the new one counts; the credit and the clock
    // then start afresh.
    RunLine();
    lineRate_ = bytesPerSecond;
    lineCredit_ = 0;
    lineRun_ = std::chrono::steady_clock::now();
}

void FakeSerialDevice::RunLine() const
{
    // Without a rate the line is instant and the whole queue leaves. A rate of 0 is a set rate, so
    // it goes on below and earns no credit.
    if (!lineRate_) {
        sent_.insert(sent_.end(), outQueue_.begin(), outQueue_.end());
        outQueue_.clear();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Credit is kept in fractions of a byte. At 1000 bytes per second, 2.5 ms add 2.5: two bytes
    // leave and 0.5 stays for the next call, so frequent calls do not slow the line.
    lineCredit_ += std::chrono::duration<double>(now - lineRun_).count() * *lineRate_;
    lineRun_ = now;
    const auto n = std::min(outQueue_.size(), static_cast<std::size_t>(lineCredit_));
    sent_.insert(sent_.end(), outQueue_.begin(), outQueue_.begin() + static_cast<std::ptrdiff_t>(n));
    outQueue_.erase(outQueue_.begin(), outQueue_.begin() + static_cast<std::ptrdiff_t>(n));
    lineCredit_ -= static_cast<double>(n);
    // An idle line saves up nothing.
    if (outQueue_.empty())
        lineCredit_ = 0;
}

// Only fills the queue that Read takes from. It raises no event, so a waiting WaitEvent sleeps on
// until RaiseEvent is called.
void FakeSerialDevice::Receive(const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard lock(mutex_);
    received_.insert(received_.end(), bytes.begin(), bytes.end());
}

void FakeSerialDevice::RaiseEvent(std::uint32_t mask)
{
    {
        std::lock_guard lock(mutex_);
        // Events queue up and are not merged: two raised masks complete two waits, in order.
        events_.push_back(mask);
    }
    cv_.notify_all();
}

int FakeSerialDevice::OpenCount() const
{
    std::lock_guard lock(mutex_);
    return openCount_;
}

int FakeSerialDevice::CloseCount() const
{
    std::lock_guard lock(mutex_);
    return closeCount_;
}

int FakeSerialDevice::LastComNumber() const
{
    std::lock_guard lock(mutex_);
    return lastComNumber_;
}

std::vector<std::uint8_t> FakeSerialDevice::Sent() const
{
    std::lock_guard lock(mutex_);
    RunLine();
    return sent_;
}

int FakeSerialDevice::Taken() const
{
    std::lock_guard lock(mutex_);
    return taken_;
}

int FakeSerialDevice::DiscardedAtClose() const
{
    std::lock_guard lock(mutex_);
    return discardedAtClose_;
}

int FakeSerialDevice::WriteCalls() const
{
    std::lock_guard lock(mutex_);
    return writeCalls_;
}

std::vector<platform::SerialSettings> FakeSerialDevice::SettingsWritten() const
{
    std::lock_guard lock(mutex_);
    return settingsWritten_;
}

platform::SerialSettings FakeSerialDevice::Settings() const
{
    std::lock_guard lock(mutex_);
    return settings_;
}

std::vector<std::pair<platform::SerialLine, bool>> FakeSerialDevice::LineCalls() const
{
    std::lock_guard lock(mutex_);
    return lineCalls_;
}

std::vector<std::uint32_t> FakeSerialDevice::EventMasks() const
{
    std::lock_guard lock(mutex_);
    return eventMasks_;
}

int FakeSerialDevice::PendingReceived() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(received_.size());
}

// True just while a Write is held, so a test can tell that the write has reached its wait before
// it cancels or releases it.
bool FakeSerialDevice::WriteBlocked() const
{
    std::lock_guard lock(mutex_);
    return writeBlocked_;
}

int FakeSerialDevice::Open(int comNumber)
{
    std::lock_guard lock(mutex_);
    // Recorded before the result is decided, so a refused opening shows its number too, while
    // openCount_ counts successes alone.
    lastComNumber_ = comNumber;
    if (openResult_ != 0)
        return openResult_;
    ++openCount_;
    open_ = true;
    // A new opening ends an earlier cancellation or hang-up. Received bytes and raised events are
    // not cleared and carry over into it.
    cancelled_ = false;
    maskChanged_ = false;
    hungUp_ = false;
    return 0;
}

void FakeSerialDevice::HangUp()
{
    {
        std::lock_guard lock(mutex_);
        hungUp_ = true;
    }
    cv_.notify_all();
}

void FakeSerialDevice::SetReportsOutputQueue(bool reports)
{
    std::lock_guard lock(mutex_);
    // Changes only the answer of ReportsOutputQueue(); Queues() goes on giving the real count.
    reportsOutputQueue_ = reports;
}

bool FakeSerialDevice::ReportsOutputQueue() const
{
    std::lock_guard lock(mutex_);
    return reportsOutputQueue_;
}

void FakeSerialDevice::Close()
{
    std::lock_guard lock(mutex_);
    ++closeCount_;
    open_ = false;
    // Bytes that were due by now still count as sent; only the rest is discarded. The count
    // describes this closing alone and is not added up.
    RunLine();
    discardedAtClose_ = static_cast<int>(outQueue_.size());
    outQueue_.clear();
}

int FakeSerialDevice::GetSettings(platform::SerialSettings& settings)
{
    std::lock_guard lock(mutex_);
    settings = settings_;
    return 0;
}

int FakeSerialDevice::SetSettings(const platform::SerialSettings& settings)
{
    std::lock_guard lock(mutex_);
    // Refused settings are recorded as well, but settings_ changes only on success.
    settingsWritten_.push_back(settings);
    if (settingsResult_ != 0)
        return settingsResult_;
    settings_ = settings;
    return 0;
}

int FakeSerialDevice::ModemStatus(std::uint32_t& bits)
{
    std::lock_guard lock(mutex_);
    if (!modem_)
        return ENOTTY;
    bits = *modem_;
    return 0;
}

int FakeSerialDevice::SetLine(platform::SerialLine line, bool on)
{
    std::lock_guard lock(mutex_);
    lineCalls_.emplace_back(line, on);
    return 0;
}

int FakeSerialDevice::Queues(platform::SerialQueues& queues)
{
    std::lock_guard lock(mutex_);
    RunLine();
    queues.inQue = static_cast<int>(received_.size());
    queues.outQue = static_cast<int>(outQueue_.size());
    return 0;
}

int FakeSerialDevice::Write(const std::uint8_t* data, int n, int& written)
{
    std::unique_lock lock(mutex_);
    ++writeCalls_;
    written = 0;
    if (writeMode_ == WriteMode::Hold) {
        writeBlocked_ = true;
        // The wait lets go of the mutex, so the test can still call the other methods. As
        // cancelled_ stays set, a later held Write returns at once; the other modes do not look at
        // it.
        cv_.wait(lock, [&] { return cancelled_ || writeMode_ != WriteMode::Hold; });
        writeBlocked_ = false;
        if (cancelled_)
            return ECANCELED;
    }
    if (writeMode_ == WriteMode::Fail) {
        // With n = 10 and acceptBeforeFailure_ = 4, four bytes are queued and reported in written,
        // and the call still returns EIO.
        written = std::min(n, acceptBeforeFailure_);
    } else {
        written = n;
    }
    // Brings the line up to now first: an idle line saved up nothing.
    RunLine();
    outQueue_.insert(outQueue_.end(), data, data + written);
    taken_ += written;
    // Runs again for the new bytes: without a line rate they leave before Write returns.
    RunLine();
    return writeMode_ == WriteMode::Fail ? EIO : 0;
}

int FakeSerialDevice::Read(std::uint8_t* data, int n, int& got)
{
    std::lock_guard lock(mutex_);
    // Does not block: with nothing received, got is 0 and the call still succeeds.
    got = std::min(n, static_cast<int>(received_.size()));
    std::copy_n(received_.begin(), got, data);
    received_.erase(received_.begin(), received_.begin() + got);
    return 0;
}

int FakeSerialDevice::SetEventMask(std::uint32_t mask)
{
    {
        std::lock_guard lock(mutex_);
        // The mask is recorded but filters nothing; raised events are delivered whatever it says.
        eventMasks_.push_back(mask);
        maskChanged_ = true;
    }
    cv_.notify_all();
    return 0;
}

int FakeSerialDevice::PollEvent(std::uint32_t& mask)
{
    std::lock_guard lock(mutex_);
    if (cancelled_)
        return ECANCELED;
    if (hungUp_)
        return EIO;
    // A poll uses up a mask change, so the next WaitEvent does not return early because of it.
    maskChanged_ = false;
    if (events_.empty())
        return EAGAIN;
    mask = events_.front();
    events_.pop_front();
    return 0;
}

int FakeSerialDevice::WaitEvent(std::uint32_t& mask)
{
    std::unique_lock lock(mutex_);
    // Cancellation is checked first, then the hang-up, then events, and a mask change last. An
    // event taken while the mask has also changed leaves maskChanged_ set, so the next wait with
    // no event queued returns at once with mask 0.
    cv_.wait(lock, [&] { return cancelled_ || hungUp_ || maskChanged_ || !events_.empty(); });
    if (cancelled_)
        return ECANCELED;
    if (hungUp_)
        return EIO;
    if (!events_.empty()) {
        mask = events_.front();
        events_.pop_front();
        return 0;
    }
    maskChanged_ = false;
    mask = 0;
    return 0;
}

void FakeSerialDevice::CancelIo()
{
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    // A held Write and a WaitEvent may both be sleeping here, so all are woken.
    cv_.notify_all();
}
