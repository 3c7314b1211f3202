#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace serial {

// The port's output buffer: what waits for the write thread, kept as whole
// frames and runs of loose bytes, with what the device took of it lately.
// The port appends, counts, waits and closes on the user-interface thread;
// the write thread takes one pass at a time and reports what the device
// took. Everything here changes under the queue's own lock.
class TOutputQueue {
public:
    // The write thread's batching pause between two passes.
    static constexpr int kPassMs = 100;

    TOutputQueue() = default;
    TOutputQueue(const TOutputQueue&) = delete;
    TOutputQueue& operator=(const TOutputQueue&) = delete;

    // Opening: a buffer of Size bytes, empty but for the rest of the frame
    // that the last closing of ComNumber cut, which goes first.
    void Open(int Size, int ComNumber);
    // Closing, once the write thread has ended: frees the buffer.
    void Close();
    // The line's rate in bit/s and what it carries in a second: how much
    // one pass may hand over, and the backlog that refresh frames keep to.
    void SetPace(int Baud, int BytesPerSecond);

    // Loose bytes (PutBlock): as many as fit, cut anywhere.
    int AppendLoose(const std::uint8_t* Data, int Count);
    // A frame goes in whole or not at all, when it fits in the buffer.
    int AppendFrame(const std::uint8_t* Frame, int Count);
    // A refresh frame also keeps buffer and driver together within a
    // second of the line, and leaves room for the one-off frames.
    int AppendRefreshFrame(const std::uint8_t* Frame, int Count);

    // Bytes queued and not yet taken by the device.
    int Count() const { return count_.load(); }
    // What the device reported holding at the last pass.
    int DriverQueued() const { return driverQueued_.load(); }
    // How long the device has been taking the write under way; zero when
    // none is.
    std::chrono::steady_clock::duration WriteUnderWayFor() const;
    // Ends the pause of the write thread at once (Flush, closing).
    void Wake();
    // Closing: no write begins from now on. Returns the bytes of the write
    // that the device is taking right now.
    int StopWriting();
    // Closing, once the write thread has ended, with what the device is
    // about to drop (0 when it does not tell): keeps the rest of a frame
    // whose start went out, for the next opening of ComNumber.
    void KeepCutFrame(int Dropped, int ComNumber);
    // Closing on a line that went away, which took the far end's half
    // frame with it: nothing is kept.
    void DropCutFrame();

    // Write thread: the bytes of this pass, from the start of the buffer,
    // given what the driver holds and whether the line lets bytes go now.
    // They stay in place until Written.
    std::span<const std::uint8_t> TakePass(int DriverQueued, bool LineOpen);
    // Write thread: the device took Count bytes of the pass.
    void Written(int Count);
    // Write thread: waits until the next pass is due. With nothing queued
    // and nothing held by the driver, it sleeps until something is
    // appended, and then keeps to the pauses it would have made meanwhile.
    void Pause();

private:
    // Of the first Limit bytes queued, how many a pass may hand over without
    // cutting a frame; with FirstWhole, the first frame goes whole even when
    // it is longer than Limit.
    int WholeFramesWithin(int Limit, bool FirstWhole) const;
    int Append(const std::uint8_t* Frame, int Count, bool Refresh);
    // Keeps the first Count bytes of the buffer in handedTail_.
    void RecordHanded(int Count);
    // Ends an idle pause of the write thread.
    void NoteAppended();

    mutable std::mutex lock_;
    std::condition_variable pause_;
    bool woken_ = false;
    bool appended_ = false;
    // The write thread waits for an append.
    bool idle_ = false;

    std::unique_ptr<std::uint8_t[]> buffer_;
    int size_ = 0;
    std::atomic<int> count_{0};
    // What the buffer holds, in order: the size of each frame (> 0), or of
    // a run of loose bytes from PutBlock (< 0), which may be cut anywhere.
    // A pass the line's pace cuts short ends at a frame's end, so a closing
    // that drops the rest never leaves half a frame on the line.
    std::deque<int> pieces_;
    // Bytes of the first piece, a frame, that the device already took.
    int frontWritten_ = 0;
    // The last bytes handed to the device, each marked when a frame (or a
    // loose byte) begins with it: where the device drops its queue at a
    // closing, this tells whether a frame is cut and what is left of it.
    struct THandedByte {
        std::uint8_t Value;
        bool Starts;
    };
    std::deque<THandedByte> handedTail_;
    // The rest of a frame cut at the last closing, and the COM number whose
    // next opening sends it first.
    std::vector<std::uint8_t> cutFrameRest_;
    int cutFrameCom_ = 0;
    std::atomic<int> passAllowance_{std::numeric_limits<int>::max()};
    int bytesPerSecond_ = 1;
    bool stopping_ = false;
    // Bytes that the write thread is handing to the device right now.
    int writeInProgress_ = 0;
    // When the write under way began (steady clock ticks), 0 when none is.
    std::atomic<std::chrono::steady_clock::rep> writeBegan_{0};
    // What the device reported holding at the write thread's last pass
    // (0 for a device that does not report it).
    std::atomic<int> driverQueued_{0};
};

} // namespace serial
