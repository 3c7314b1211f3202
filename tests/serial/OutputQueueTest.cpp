// The port's output queue on its own, without threads or a device: what one
// write pass takes at the line's pace, what refresh frames are refused on,
// and what a closing keeps of a frame the device cut.
#include "serial/OutputQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <span>
#include <string>
#include <vector>

using serial::TOutputQueue;

namespace {

// A piece to queue: a frame of Size bytes, or Size loose bytes.
struct Piece {
    int Size;
    bool Loose = false;
};

// Bytes numbered on from First, so that each byte tells where it came from.
std::vector<std::uint8_t> Numbered(int Count, int First)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(Count));
    std::iota(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(First));
    return bytes;
}

// Queues the pieces one after another, numbered on from 0; returns the
// bytes queued.
std::vector<std::uint8_t> Fill(TOutputQueue& Queue, const std::vector<Piece>& Pieces)
{
    std::vector<std::uint8_t> all;
    for (const Piece& piece : Pieces) {
        const auto bytes = Numbered(piece.Size, static_cast<int>(all.size()));
        const int taken = piece.Loose ? Queue.AppendLoose(bytes.data(), piece.Size)
                                      : Queue.AppendFrame(bytes.data(), piece.Size);
        EXPECT_EQ(taken, piece.Size);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
}

std::vector<std::uint8_t> Bytes(std::span<const std::uint8_t> Pass)
{
    return {Pass.begin(), Pass.end()};
}

struct PassCase {
    std::string Name;
    int Baud;
    int BytesPerSecond;
    int Size;
    std::vector<Piece> Pieces;
    int DriverQueued;
    bool LineOpen;
    int Expected;
};

TEST(OutputQueueTest, APassTakesWholeFramesWithinThePaceAndTheDriversRoom)
{
    // At 1200 bit/s (120 bytes a second) a pass may hand over 12 bytes; at
    // 300 bit/s, 3.
    const std::vector<PassCase> cases = {
        {"a fast line takes everything", 19200, 1920, 4096, {{5}, {5}, {5}}, 0, true, 15},
        {"a slow line ends the pass at a frame's end", 1200, 120, 4096, {{5}, {5}, {5}}, 0, true, 10},
        {"what the driver holds counts against the pace", 1200, 120, 4096, {{5}, {5}}, 3, true, 5},
        {"a frame longer than a pass goes whole to an empty driver", 300, 30, 4096, {{8}, {2}}, 0, true, 8},
        {"but not while the driver holds anything", 300, 30, 4096, {{8}}, 1, true, 0},
        {"loose bytes are cut at the pace", 1200, 120, 4096, {{20, true}}, 0, true, 12},
        {"loose bytes after a frame fill the pass", 1200, 120, 4096, {{5}, {20, true}}, 0, true, 12},
        {"a frame after loose bytes is not cut", 1200, 120, 4096, {{4, true}, {10}}, 0, true, 4},
        {"the driver's room of the buffer's size", 19200, 1920, 16, {{5}, {5}, {5}}, 8, true, 5},
        {"a line that does not let bytes go takes none", 19200, 1920, 4096, {{5}}, 0, false, 0},
    };
    for (const PassCase& c : cases) {
        TOutputQueue queue;
        queue.SetPace(c.Baud, c.BytesPerSecond);
        queue.Open(c.Size, 1);
        const auto queued = Fill(queue, c.Pieces);
        const auto pass = Bytes(queue.TakePass(c.DriverQueued, c.LineOpen));
        EXPECT_EQ(pass, std::vector<std::uint8_t>(queued.begin(), queued.begin() + c.Expected)) << c.Name;
        EXPECT_EQ(queue.DriverQueued(), c.DriverQueued) << c.Name;
    }
}

TEST(OutputQueueTest, WhatTheDeviceTookLeavesAndTheRestGoesNext)
{
    TOutputQueue queue;
    queue.SetPace(19200, 1920);
    queue.Open(4096, 1);
    const auto queued = Fill(queue, {{6}, {4}});
    ASSERT_EQ(queue.TakePass(0, true).size(), 10u);
    // The device took only part of the first frame.
    queue.Written(4);
    EXPECT_EQ(queue.Count(), 6);
    // Held by the driver until the next pass asks it again.
    EXPECT_EQ(queue.DriverQueued(), 4);
    EXPECT_EQ(Bytes(queue.TakePass(0, true)), std::vector<std::uint8_t>(queued.begin() + 4, queued.end()));
    queue.Written(6);
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_EQ(queue.DriverQueued(), 6);
}

struct RefreshCase {
    std::string Name;
    int Size;
    int BytesPerSecond;
    int Queued;
    int DriverQueued;
    int Frame;
    bool Refused;
};

TEST(OutputQueueTest, RefreshFramesKeepTheBacklogWithinASecondOfTheLine)
{
    const std::vector<RefreshCase> cases = {
        {"within a second of the line", 4096, 120, 10, 0, 100, false},
        {"past it with what is queued", 4096, 120, 30, 0, 100, true},
        {"past it with what the driver holds", 4096, 120, 0, 30, 100, true},
        {"into the room left to one-off frames", 100, 1920, 0, 0, 80, true},
        {"up to that room", 100, 1920, 0, 0, 75, false},
    };
    for (const RefreshCase& c : cases) {
        TOutputQueue queue;
        queue.SetPace(1200, c.BytesPerSecond);
        queue.Open(c.Size, 1);
        Fill(queue, {{c.Queued, true}});
        // A pass on a line that lets nothing go learns the driver's backlog.
        queue.TakePass(c.DriverQueued, false);
        const auto frame = Numbered(c.Frame, 0);
        EXPECT_EQ(queue.AppendRefreshFrame(frame.data(), c.Frame), c.Refused ? 0 : c.Frame) << c.Name;
        // Any other frame goes in while it fits the buffer.
        TOutputQueue other;
        other.SetPace(1200, c.BytesPerSecond);
        other.Open(c.Size, 1);
        Fill(other, {{c.Queued, true}});
        other.TakePass(c.DriverQueued, false);
        EXPECT_EQ(other.AppendFrame(frame.data(), c.Frame), c.Frame) << c.Name;
    }
}

struct ClosingCase {
    std::string Name;
    std::vector<Piece> Pieces;
    int Written;
    // What the device drops at the closing, -1 for a line that went away.
    int Dropped;
    int NextCom;
    // Of the bytes queued, the rest that the next opening sends first.
    int RestFrom;
    int RestTo;
};

TEST(OutputQueueTest, AClosingKeepsTheRestOfACutFrameForTheSameLine)
{
    const std::vector<ClosingCase> cases = {
        {"the device took the start of a frame", {{6}, {4}}, 3, 0, 1, 3, 6},
        {"it took whole frames", {{6}, {4}}, 6, 0, 1, 0, 0},
        {"what it drops begins in a frame", {{6}, {4}}, 10, 7, 1, 3, 6},
        {"what it drops begins with a frame", {{6}, {4}}, 10, 4, 1, 0, 0},
        {"what it drops begins in a frame and holds the next", {{6}, {4}}, 8, 5, 1, 3, 6},
        {"what it drops ends in a frame it took the start of", {{10}}, 4, 3, 1, 1, 10},
        {"loose bytes are never finished", {{10, true}}, 10, 5, 1, 0, 0},
        {"another line gets nothing", {{6}, {4}}, 3, 0, 2, 0, 0},
        {"a line that went away gets nothing", {{6}, {4}}, 3, -1, 1, 0, 0},
        // A real UART's driver may drop a few KB at a closing (a USB
        // adapter's buffer): the cut is found that far back.
        {"what it drops is several KB", std::vector<Piece>(3000, Piece{3}), 9000, 3001, 1, 5999, 6000},
    };
    for (const ClosingCase& c : cases) {
        TOutputQueue queue;
        queue.SetPace(19200, 1920);
        queue.Open(16384, 1);
        const auto queued = Fill(queue, c.Pieces);
        queue.TakePass(0, true);
        queue.Written(c.Written);
        EXPECT_EQ(queue.StopWriting(), 0) << c.Name;
        if (c.Dropped < 0)
            queue.DropCutFrame();
        else
            queue.KeepCutFrame(c.Dropped, 1);
        queue.Close();
        EXPECT_EQ(queue.Count(), 0) << c.Name;

        queue.Open(16384, c.NextCom);
        const std::vector<std::uint8_t> rest(queued.begin() + c.RestFrom, queued.begin() + c.RestTo);
        EXPECT_EQ(Bytes(queue.TakePass(0, true)), rest) << c.Name;
        // Sent once only.
        queue.Close();
        queue.Open(4096, c.NextCom);
        EXPECT_EQ(queue.Count(), 0) << c.Name;
    }
}

// The rest of a cut frame that a reopening sends first is a frame like
// any other: a slow line's passes, which end on frames' ends, count it.
TEST(OutputQueueTest, PassesAfterAReopenWithACutFramesRestEndOnFrameEnds)
{
    TOutputQueue queue;
    queue.SetPace(19200, 1920);
    queue.Open(4096, 1);
    Fill(queue, {{3}, {3}});
    queue.TakePass(0, true);
    queue.Written(1);
    queue.StopWriting();
    queue.KeepCutFrame(0, 1);
    queue.Close();

    // 1200 bit/s: 12 bytes a pass, the rest (2 bytes) and 3-byte frames.
    queue.SetPace(1200, 120);
    queue.Open(4096, 1);
    ASSERT_EQ(queue.Count(), 2);
    Fill(queue, std::vector<Piece>(20, Piece{3}));
    int sent = 0;
    for (int pass = 0; queue.Count() > 0 && pass < 100; ++pass) {
        const int n = static_cast<int>(queue.TakePass(0, true).size());
        ASSERT_GT(n, 0);
        sent += n;
        EXPECT_EQ((sent - 2) % 3, 0) << "pass " << pass << " ends " << sent << " bytes in";
        queue.Written(n);
    }
    EXPECT_EQ(sent, 62);
}

TEST(OutputQueueTest, NoWriteBeginsOnceAClosingStopsIt)
{
    TOutputQueue queue;
    queue.SetPace(19200, 1920);
    queue.Open(4096, 1);
    Fill(queue, {{5}});
    EXPECT_EQ(queue.TakePass(0, true).size(), 5u);
    // The closing learns of the write under way, and none begins after it.
    EXPECT_EQ(queue.StopWriting(), 5);
    queue.Written(0);
    EXPECT_TRUE(queue.TakePass(0, true).empty());
}

} // namespace
