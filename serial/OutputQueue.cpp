#include "serial/OutputQueue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace serial {

namespace {

// Room in the output buffer that refresh frames leave to the one-off frames
// (modes, run/stop, line rate, stop), whatever the line's rate.
constexpr int kOneOffReserve = 64;

// Below this rate the console's own refresh (300 bytes a second) outruns
// the line, so the write thread hands the device no more than the line
// carries in one pass: otherwise the backlog would pile up in the driver
// (or in a pseudo-terminal, which does not report it), where nothing can
// leave stale frames out. From this rate on every pass hands over what is
// waiting, as it always has.
constexpr int kPacedBelow = 4800;

// The bytes handed to the device that a closing can look back on: more than
// any driver's transmit queue holds.
constexpr std::size_t kHandedTailBytes = 65536;

} // namespace

void TOutputQueue::Open(int Size, int ComNumber)
{
    std::lock_guard lock(lock_);
    size_ = Size;
    buffer_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size_));
    count_.store(0);
    pieces_.clear();
    frontWritten_ = 0;
    handedTail_.clear();
    // The frame that the last closing cut goes first, to the same line only.
    if (!cutFrameRest_.empty() && cutFrameCom_ == ComNumber && static_cast<int>(cutFrameRest_.size()) <= size_) {
        const int n = static_cast<int>(cutFrameRest_.size());
        std::memcpy(buffer_.get(), cutFrameRest_.data(), cutFrameRest_.size());
        count_.store(n);
        pieces_.push_back(n);
    }
    cutFrameRest_.clear();
    stopping_ = false;
    woken_ = false;
    appended_ = false;
    writeInProgress_ = 0;
    writeBegan_.store(0);
    driverQueued_.store(0);
}

void TOutputQueue::Close()
{
    std::lock_guard lock(lock_);
    buffer_.reset();
    size_ = 0;
    count_.store(0);
    pieces_.clear();
}

void TOutputQueue::SetPace(int Baud, int BytesPerSecond)
{
    passAllowance_.store(Baud >= kPacedBelow ? std::numeric_limits<int>::max()
                                             : std::max(BytesPerSecond * kPassMs / 1000, 1));
    std::lock_guard lock(lock_);
    bytesPerSecond_ = BytesPerSecond;
}

int TOutputQueue::AppendLoose(const std::uint8_t* Data, int Count)
{
    std::lock_guard lock(lock_);
    const int count = count_.load();
    const int n = std::min(Count, size_ - count);
    if (n <= 0)
        return 0;
    std::memcpy(buffer_.get() + count, Data, static_cast<std::size_t>(n));
    count_.store(count + n);
    pieces_.push_back(-n);
    NoteAppended();
    return n;
}

int TOutputQueue::AppendFrame(const std::uint8_t* Frame, int Count)
{
    return Append(Frame, Count, false);
}

int TOutputQueue::AppendRefreshFrame(const std::uint8_t* Frame, int Count)
{
    return Append(Frame, Count, true);
}

int TOutputQueue::Append(const std::uint8_t* Frame, int Count, bool Refresh)
{
    std::lock_guard lock(lock_);
    const int limit = Refresh ? std::min(bytesPerSecond_, size_ - std::min(kOneOffReserve, size_ / 4)) : size_;
    const int count = count_.load();
    if (count + Count > size_ || count + driverQueued_.load() + Count > limit)
        return 0;
    std::memcpy(buffer_.get() + count, Frame, static_cast<std::size_t>(Count));
    count_.store(count + Count);
    pieces_.push_back(Count);
    NoteAppended();
    return Count;
}

// Under lock_.
void TOutputQueue::NoteAppended()
{
    // Only an idle pause waits for an append; the pause between two passes
    // with work is not to be woken by every frame.
    if (!idle_)
        return;
    appended_ = true;
    pause_.notify_all();
}

std::chrono::steady_clock::duration TOutputQueue::WriteUnderWayFor() const
{
    const auto began = writeBegan_.load();
    if (began == 0)
        return {};
    return std::chrono::steady_clock::now() - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(began));
}

void TOutputQueue::Wake()
{
    std::lock_guard lock(lock_);
    woken_ = true;
    pause_.notify_all();
}

int TOutputQueue::StopWriting()
{
    // The write thread decides under this lock whether to write: a write
    // not begun by now never begins.
    std::lock_guard lock(lock_);
    stopping_ = true;
    return writeInProgress_;
}

std::span<const std::uint8_t> TOutputQueue::TakePass(int DriverQueued, bool LineOpen)
{
    std::lock_guard lock(lock_);
    driverQueued_.store(DriverQueued);
    const int count = count_.load();
    int n = std::min({count, size_ - DriverQueued, passAllowance_.load() - DriverQueued});
    // A frame longer than a whole pass (at the slowest rates) goes once the
    // driver holds nothing.
    if (n < count)
        n = WholeFramesWithin(n, DriverQueued == 0);
    if (!LineOpen || stopping_)
        n = 0;
    // Closing looks at it under this lock, to know what is still to go out.
    writeInProgress_ = std::max(n, 0);
    writeBegan_.store(writeInProgress_ > 0 ? std::max<std::chrono::steady_clock::rep>(
                                                 std::chrono::steady_clock::now().time_since_epoch().count(), 1)
                                           : 0);
    return {buffer_.get(), static_cast<std::size_t>(writeInProgress_)};
}

void TOutputQueue::Written(int Count)
{
    std::lock_guard lock(lock_);
    writeInProgress_ = 0;
    writeBegan_.store(0);
    // Held by the driver until the next pass asks it again: the backlog
    // that refresh frames are measured against must not lose them in
    // between.
    driverQueued_.store(driverQueued_.load() + std::max(Count, 0));
    if (Count <= 0)
        return;
    RecordHanded(Count);
    const int count = count_.load();
    if (count > Count)
        std::memmove(buffer_.get(), buffer_.get() + Count, static_cast<std::size_t>(count - Count));
    count_.store(std::max(count - Count, 0));
    // A frame the device took only part of stays first, with what is left
    // of it: the next pass begins with its rest.
    for (int left = Count; left > 0 && !pieces_.empty();) {
        int& piece = pieces_.front();
        const int size = std::abs(piece);
        if (left < size) {
            piece = piece < 0 ? -(size - left) : size - left;
            if (piece > 0)
                frontWritten_ += left;
            break;
        }
        left -= size;
        pieces_.pop_front();
        frontWritten_ = 0;
    }
}

// Under lock_.
void TOutputQueue::RecordHanded(int Count)
{
    int at = 0;
    bool front = true;
    for (auto piece = pieces_.begin(); piece != pieces_.end() && at < Count; ++piece, front = false) {
        const bool loose = *piece < 0;
        const int offset = front && !loose ? frontWritten_ : 0;
        const int take = std::min(std::abs(*piece), Count - at);
        for (int i = 0; i < take; ++i)
            handedTail_.push_back({buffer_[static_cast<std::size_t>(at + i)], loose || offset + i == 0});
        at += take;
    }
    while (handedTail_.size() > kHandedTailBytes)
        handedTail_.pop_front();
}

// Under lock_.
int TOutputQueue::WholeFramesWithin(int Limit, bool FirstWhole) const
{
    if (Limit <= 0 && !FirstWhole)
        return 0;
    int n = 0;
    for (const int piece : pieces_) {
        const int size = std::abs(piece);
        if (n + size <= Limit) {
            n += size;
            continue;
        }
        if (piece < 0)
            n = std::max(Limit, 0);  // loose bytes may be cut anywhere
        else if (n == 0 && FirstWhole)
            n = size;                // a frame longer than a pass goes whole
        break;
    }
    return n;
}

void TOutputQueue::Pause()
{
    using Clock = std::chrono::steady_clock;
    constexpr auto pass = std::chrono::milliseconds(kPassMs);
    std::unique_lock lock(lock_);
    const auto from = Clock::now();
    if (count_.load() > 0 || driverQueued_.load() > 0) {
        pause_.wait_for(lock, pass, [this] { return woken_; });
    } else {
        // Nothing to do until something is appended. The pass that takes it
        // then is the one that falls due on the same steps as if every pass
        // in between had been made: appending does not make it go sooner.
        appended_ = false;
        idle_ = true;
        pause_.wait(lock, [this] { return woken_ || appended_; });
        idle_ = false;
        if (!woken_) {
            const auto steps = (Clock::now() - from) / pass + 1;
            pause_.wait_until(lock, from + steps * pass, [this] { return woken_; });
        }
    }
    woken_ = false;
}

void TOutputQueue::DropCutFrame()
{
    std::lock_guard lock(lock_);
    cutFrameRest_.clear();
}

void TOutputQueue::KeepCutFrame(int Dropped, int ComNumber)
{
    std::lock_guard lock(lock_);
    cutFrameRest_.clear();
    if (Dropped > 0) {
        if (static_cast<std::size_t>(Dropped) > handedTail_.size())
            return;  // the cut lies beyond what was kept: nothing known to finish
        std::size_t at = handedTail_.size() - static_cast<std::size_t>(Dropped);
        for (; at < handedTail_.size() && !handedTail_[at].Starts; ++at)
            cutFrameRest_.push_back(handedTail_[at].Value);
        if (at < handedTail_.size()) {
            cutFrameCom_ = ComNumber;
            return;
        }
    }
    // The device took only the start of the first frame in the buffer (or
    // the dropped queue ends with one).
    if ((Dropped == 0 || !cutFrameRest_.empty()) && frontWritten_ > 0 && !pieces_.empty() && pieces_.front() > 0)
        cutFrameRest_.insert(cutFrameRest_.end(), buffer_.get(), buffer_.get() + pieces_.front());
    cutFrameCom_ = ComNumber;
}

} // namespace serial
