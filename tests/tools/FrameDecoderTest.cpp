/*
 * Checks a decoder that turns a byte stream into frames, using one table run three ways: in one
 * read, cut in two at each position, and byte by byte. Each table run starts with a fresh decoder
 * and must give the listed frames and error count, so the way reads cut the stream cannot change
 * the result. The last two tests keep one decoder over several calls to follow its state: the
 * bytes it holds back for an unfinished frame, and what discarding them adds to the error count.
 */
#include "tools/board-sim/FrameDecoder.h"

#include <gtest/gtest.h>

#include <vector>

using boardsim::Frame;
using boardsim::FrameDecoder;
using boardsim::FrameKind;

namespace {

struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<Frame> frames;
    std::uint64_t errors;
};

// Periods are signed 16-bit values, low byte first: 71 02 is 0x0271 = 625, and 8F FD is 0xFD8F =
// 64911, less 65536 = -625. Line rates have the same byte order but are unsigned, so 00 C2 stays
// 0xC200. The middle field is the motor's index from 0, or -1 where the frame names no motor. Each
// byte dropped as garbage counts as one error.
const Case kCases[] = {
    {"period motor 1", {0x01, 0x71, 0x02}, {{FrameKind::StepPeriod, 0, 625}}, 0},
    {"period motor 2 negative", {0x06, 0x8F, 0xFD}, {{FrameKind::StepPeriod, 1, -625}}, 0},
    {"period extremes",
     {0x01, 0xFF, 0x7F, 0x06, 0x00, 0x80, 0x01, 0xFF, 0xFF, 0x06, 0x00, 0x00},
     {{FrameKind::StepPeriod, 0, 32767},
      {FrameKind::StepPeriod, 1, -32768},
      {FrameKind::StepPeriod, 0, -1},
      {FrameKind::StepPeriod, 1, 0}},
     0},
    {"value bytes that look like commands", {0x01, 0x0A, 0x01}, {{FrameKind::StepPeriod, 0, 0x010A}}, 0},
    {"freewheel: 00 switches on",
     {0x02, 0x00, 0x07, 0x01, 0x07, 0x00, 0x02, 0x01},
     {{FrameKind::Freewheel, 0, 1},
      {FrameKind::Freewheel, 1, 0},
      {FrameKind::Freewheel, 1, 1},
      {FrameKind::Freewheel, 0, 0}},
     0},
    {"half step",
     {0x03, 0x01, 0x08, 0x00},
     {{FrameKind::HalfStep, 0, 1}, {FrameKind::HalfStep, 1, 0}},
     0},
    {"output lines",
     {0x05, 0x01, 0x09, 0x00, 0x09, 0x01},
     {{FrameKind::OutputLines, 0, 1}, {FrameKind::OutputLines, 1, 0}, {FrameKind::OutputLines, 1, 1}},
     0},
    {"run and stop", {0x0A, 0x00, 0x0A, 0x01}, {{FrameKind::Running, -1, 0}, {FrameKind::Running, -1, 1}}, 0},
    {"line rate", {0x04, 0x80, 0x25, 0x04, 0x00, 0xC2}, {{FrameKind::LineRate, -1, 9600}, {FrameKind::LineRate, -1, 0xC200}}, 0},
    {"garbage before, between and after frames",
     {0x00, 0xFF, 0x0B, 0x01, 0x71, 0x02, 0xEE, 0x06, 0x8F, 0xFD, 0x80},
     {{FrameKind::StepPeriod, 0, 625}, {FrameKind::StepPeriod, 1, -625}},
     5},
    // 02 05: no switch value, so 02 is dropped; 05 0A: the same; 0A 01 is real.
    {"switch with an impossible value re-synchronises",
     {0x02, 0x05, 0x0A, 0x01},
     {{FrameKind::Running, -1, 1}},
     2},
    {"nothing but garbage", {0x00, 0x0B, 0x10, 0xFF}, {}, 4},
};

// With at equal to 0 or to the size, one of the two reads is empty, which the decoder must take
// without losing its state.
std::vector<Frame> FeedSplit(FrameDecoder& decoder, const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    std::vector<Frame> frames = decoder.Feed(std::span(bytes).first(at));
    for (const Frame& frame : decoder.Feed(std::span(bytes).subspan(at)))
        frames.push_back(frame);
    return frames;
}

} // namespace

TEST(FrameDecoderTest, DecodesEveryCaseInOneRead)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FrameDecoder decoder;
        EXPECT_EQ(decoder.Feed(c.bytes), c.frames);
        EXPECT_EQ(decoder.Errors(), c.errors);
        // The table has no case that ends inside a frame, so a byte still held here would be one
        // the decoder failed to judge.
        EXPECT_EQ(decoder.Pending(), 0u);
    }
}

TEST(FrameDecoderTest, ReadsSplitAnywhereGiveTheSameFrames)
{
    for (const Case& c : kCases) {
        for (std::size_t at = 0; at <= c.bytes.size(); ++at) {
            SCOPED_TRACE(std::string(c.name) + ", split at " + std::to_string(at));
            FrameDecoder decoder;
            EXPECT_EQ(FeedSplit(decoder, c.bytes, at), c.frames);
            EXPECT_EQ(decoder.Errors(), c.errors);
        }
    }
}

TEST(FrameDecoderTest, ByteByByteGivesTheSameFrames)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FrameDecoder decoder;
        std::vector<Frame> frames;
        for (std::uint8_t byte : c.bytes)
            for (const Frame& frame : decoder.Feed(std::span(&byte, 1)))
                frames.push_back(frame);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(decoder.Errors(), c.errors);
    }
}

TEST(FrameDecoderTest, AnUnfinishedFrameWaitsForTheRest)
{
    FrameDecoder decoder;
    const std::uint8_t head[] = {0x01, 0x71, 0x02, 0x06, 0x8F};
    EXPECT_EQ(decoder.Feed(head), (std::vector<Frame>{{FrameKind::StepPeriod, 0, 625}}));
    // 01 71 02 came out at once; 06 8F lacks its high byte and is held, uncounted as an error.
    EXPECT_EQ(decoder.Pending(), 2u);
    const std::uint8_t tail[] = {0xFD};
    EXPECT_EQ(decoder.Feed(tail), (std::vector<Frame>{{FrameKind::StepPeriod, 1, -625}}));
    EXPECT_EQ(decoder.Pending(), 0u);
    EXPECT_EQ(decoder.Errors(), 0u);
}

TEST(FrameDecoderTest, ABrokenLineDropsTheUnfinishedFrame)
{
    FrameDecoder decoder;
    const std::uint8_t cut[] = {0x06, 0x8F};
    EXPECT_TRUE(decoder.Feed(cut).empty());
    decoder.DiscardPending();
    // Both held bytes, 06 and 8F, count as errors once they are dropped.
    EXPECT_EQ(decoder.Errors(), 2u);
    // Without the drop this would complete 06 8F with 01 into a period.
    const std::uint8_t next[] = {0x01, 0x71, 0x02};
    EXPECT_EQ(decoder.Feed(next), (std::vector<Frame>{{FrameKind::StepPeriod, 0, 625}}));
}
