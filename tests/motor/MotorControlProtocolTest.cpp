/*
 * Checks the bytes that a motor protocol object writes into a recording channel, with time moved
 * by hand through a manual loop. A table of cases runs one send per case and compares the whole
 * output, while the tests after it follow the repeating period refresh, the change of baud rate
 * and a port that is absent, closed or refusing. The loop, the channel and the protocol are built
 * in the test body, and the protocol reaches the line only through its Port pointer, so the
 * pointer has to be set before a frame can be seen. Mode, run and rate frames go out once when
 * called; the stored period goes out again on each 20 ms tick.
 */
#include "RecordingChannel.h"
#include "motor/MotorControlProtocol.h"

#include <gtest/gtest.h>

#include <functional>

using motor::TMotorControlProtocol;
using platform::ManualUiLoop;

namespace {

// One row of the table: an empty expected list means that nothing at all may reach the channel.
// The std::function gives the generic lambdas of the rows one concrete type to convert to.
struct FrameCase {
    const char* name;
    std::uint8_t index;
    std::function<void(TMotorControlProtocol&)> action;
    Bytes expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FrameCase; failures then show the row's name instead of raw object bytes.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class FrameTable : public ::testing::TestWithParam<FrameCase> {};

} // namespace

// The loop is never advanced here, so no refresh tick can add bytes and the output comes from the
// action alone.
TEST_P(FrameTable, WritesTheBoardsBytes)
{
    const FrameCase& c = GetParam();
    ManualUiLoop loop;
    RecordingChannel channel;
    TMotorControlProtocol protocol(loop);
    protocol.Port = &channel;
    protocol.MotorIndex = c.index;
    c.action(protocol);
    EXPECT_EQ(channel.bytes, c.expected);
}

// Setting only stores the period, so the action must also send it. The value is captured by copy
// because the lambda outlives this call.
static auto Period(std::int16_t p)
{
    return [p](TMotorControlProtocol& pr) {
        pr.SetStepPeriod(p);
        pr.SendStepPeriod();
    };
}

// Values are 16 bits, low byte first: 625 is 0x0271 and gives 71 02, -625 is 0xFD8F and gives 8F
// FD. The motor index picks the first byte, and the distance between the motors' codes is not
// constant: 0x02 pairs with 0x07, but 0x05 with 0x09. Freewheel on is sent as 0 and off as 1, the
// reverse of the other switches. A rate over 65535 loses its high bits: 115200 is 0x1C200 and
// gives 00 C2.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameTable,
    ::testing::Values(
        FrameCase{"period 625 motor 0", 0, Period(625), {0x01, 0x71, 0x02}},
        FrameCase{"period -625 motor 1", 1, Period(-625), {0x06, 0x8F, 0xFD}},
        FrameCase{"period 0", 0, Period(0), {0x01, 0x00, 0x00}},
        FrameCase{"period -1", 0, Period(-1), {0x01, 0xFF, 0xFF}},
        FrameCase{"period 32767", 0, Period(32767), {0x01, 0xFF, 0x7F}},
        FrameCase{"period -32768", 0, Period(-32768), {0x01, 0x00, 0x80}},
        FrameCase{"freewheel on motor 0", 0, [](auto& p) { p.SendFreewheel(true); }, {0x02, 0x00}},
        FrameCase{"freewheel on motor 1", 1, [](auto& p) { p.SendFreewheel(true); }, {0x07, 0x00}},
        FrameCase{"freewheel off motor 1", 1, [](auto& p) { p.SendFreewheel(false); }, {0x07, 0x01}},
        FrameCase{"half step on motor 0", 0, [](auto& p) { p.SendHalfStep(true); }, {0x03, 0x01}},
        FrameCase{"half step off motor 1", 1, [](auto& p) { p.SendHalfStep(false); }, {0x08, 0x00}},
        FrameCase{"output lines on motor 0", 0, [](auto& p) { p.SendOutputLinesControl(true); }, {0x05, 0x01}},
        FrameCase{"output lines off motor 1", 1, [](auto& p) { p.SendOutputLinesControl(false); }, {0x09, 0x00}},
        FrameCase{"run from motor 0", 0, [](auto& p) { p.SendRunning(true); }, {0x0A, 0x01}},
        FrameCase{"stop from motor 0", 0, [](auto& p) { p.SendRunning(false); }, {0x0A, 0x00}},
        FrameCase{"run from motor 1", 1, [](auto& p) { p.SendRunning(true); }, {0x0A, 0x01}},
        FrameCase{"stop from motor 1", 1, [](auto& p) { p.SendRunning(false); }, {0x0A, 0x00}},
        FrameCase{"rate 9600", 0, [](auto& p) { p.ChangeBaudRate(9600); }, {0x04, 0x80, 0x25}},
        FrameCase{"rate 19200", 0, [](auto& p) { p.ChangeBaudRate(19200); }, {0x04, 0x00, 0x4B}},
        FrameCase{"rate 57600", 0, [](auto& p) { p.ChangeBaudRate(57600); }, {0x04, 0x00, 0xE1}},
        FrameCase{"rate 115200 keeps low 16 bits", 0, [](auto& p) { p.ChangeBaudRate(115200); },
                  {0x04, 0x00, 0xC2}},
        FrameCase{"rate 76800", 0, [](auto& p) { p.ChangeBaudRate(76800); }, {0x04, 0x00, 0x2C}},
        // Index outside the board's two motors: motor frames are dropped,
        // board-wide frames still go out.
        FrameCase{"period at index 2 dropped", 2, Period(625), {}},
        FrameCase{"modes at index 255 dropped", 255,
                  [](auto& p) {
                      // Three sends share one row: a single one getting past the index check would
                      // already make the output non-empty.
                      p.SendFreewheel(true);
                      p.SendHalfStep(true);
                      p.SendOutputLinesControl(true);
                  },
                  {}},
        FrameCase{"run at index 7 still sent", 7, [](auto& p) { p.SendRunning(true); }, {0x0A, 0x01}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here and needs unique names, so
        // two rows must still differ after the replacement: "period -1" becomes "period__1". The
        // cast to unsigned char is needed because isalnum is undefined for negative values.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(MotorControlProtocolTest, RefreshesTheStoredPeriodEvery20ms)
{
    ManualUiLoop loop;
    RecordingChannel channel;
    TMotorControlProtocol protocol(loop);
    protocol.Port = &channel;
    protocol.SetStepPeriod(625);
    EXPECT_TRUE(channel.Take().empty()) << "setting the period sends nothing";
    // Stopping 1 ms short of the interval pins the first tick to exactly 20 ms, neither at once
    // nor earlier.
    loop.Advance(19);
    EXPECT_TRUE(channel.Take().empty());
    loop.Advance(1);
    EXPECT_EQ(channel.Take(), (Bytes{0x01, 0x71, 0x02}));
    loop.Advance(20);
    EXPECT_EQ(channel.Take(), (Bytes{0x01, 0x71, 0x02})) << "unchanged value sent again";
    protocol.SetStepPeriod(0);
    // The clock stands at 40 ms, so this step covers the ticks at 60, 80, 100, 120 and 140 ms:
    // five frames.
    loop.Advance(100);
    Bytes five;
    for (int i = 0; i < 5; ++i)
        five.insert(five.end(), {0x01, 0x00, 0x00});
    EXPECT_EQ(channel.Take(), five) << "period 0 is refreshed too, once per 20 ms";
}

TEST(MotorControlProtocolTest, ClosedPortLosesFramesAndFirstTickAfterOpeningSendsThePeriod)
{
    ManualUiLoop loop;
    RecordingChannel channel;
    channel.open = false;
    TMotorControlProtocol protocol(loop);
    protocol.Port = &channel;
    protocol.MotorIndex = 1;
    protocol.SetStepPeriod(-625);
    protocol.SendFreewheel(true);
    // Ten ticks pass with the port closed. Their frames are lost, not queued, so opening the port
    // later yields one frame at the next tick and no burst of old ones.
    loop.Advance(200);
    EXPECT_TRUE(channel.bytes.empty());
    channel.open = true;
    loop.Advance(20);
    EXPECT_EQ(channel.Take(), (Bytes{0x06, 0x8F, 0xFD})) << "the mode frame is not repeated";
}

TEST(MotorControlProtocolTest, ChangeBaudRateSendsAtOldRateWaitsThenReopens)
{
    // The loop and the channel write into this one log, which gives the order between the wait and
    // the port changes; it is declared first so that it outlives both.
    std::vector<std::string> log;
    LoggingLoop loop(log);
    RecordingChannel channel(&log);
    TMotorControlProtocol protocol(loop);
    protocol.Port = &channel;
    protocol.ChangeBaudRate(115200);
    // The byte counts show that the 3-byte rate frame was written before the port closed and that
    // nothing was added before it opened again at the new rate.
    EXPECT_EQ(log, (std::vector<std::string>{"sleep 1000", "open=false after 3 bytes", "baud=115200",
                                             "open=true after 3 bytes"}));
    EXPECT_EQ(channel.bytes, (Bytes{0x04, 0x00, 0xC2}));
    EXPECT_TRUE(channel.open);
}

TEST(MotorControlProtocolTest, ChangeBaudRateOnAClosedPortOpensIt)
{
    ManualUiLoop loop;
    RecordingChannel channel;
    channel.open = false;
    TMotorControlProtocol protocol(loop);
    protocol.Port = &channel;
    // The rate is still set and the port opened although the board cannot have received the frame.
    protocol.ChangeBaudRate(19200);
    EXPECT_TRUE(channel.open);
    EXPECT_EQ(channel.baud, 19200);
    EXPECT_TRUE(channel.bytes.empty()) << "the frame was lost on the closed port";
}

TEST(MotorControlProtocolTest, WithoutAPortTicksAndSendsDoNothing)
{
    ManualUiLoop loop;
    TMotorControlProtocol protocol(loop);
    protocol.SetStepPeriod(625);
    loop.Advance(100);
    protocol.SendFreewheel(true);
    protocol.SendHalfStep(true);
    protocol.SendOutputLinesControl(true);
    protocol.SendRunning(true);
    // Returning before the wait matters, as a missing port would otherwise cost the caller the
    // full second.
    protocol.ChangeBaudRate(9600);
    EXPECT_TRUE(loop.Sleeps().empty()) << "no port, no wait";
    // Attaching later works normally.
    RecordingChannel channel;
    // The timer has been running all along and the tick looks at Port anew, so the period stored
    // before attaching goes out without being set again.
    protocol.Port = &channel;
    loop.Advance(20);
    EXPECT_EQ(channel.bytes, (Bytes{0x01, 0x71, 0x02}));
}

TEST(MotorControlProtocolTest, DestructionStopsTheRefresh)
{
    ManualUiLoop loop;
    RecordingChannel channel;
    {
        TMotorControlProtocol protocol(loop);
        protocol.Port = &channel;
        EXPECT_EQ(loop.ActiveTimers(), 1);
    }
    EXPECT_EQ(loop.ActiveTimers(), 0);
    // A timer left behind would call into a destroyed object here. The empty channel also shows
    // that destroying the protocol writes no frame of its own.
    loop.Advance(100);
    EXPECT_TRUE(channel.bytes.empty());
}

// A port whose backlog is full refuses the refresh, which the next tick
// sends again anyway; the frames sent once (modes, stop) are never
// measured against that backlog.
TEST(MotorControlProtocolTest, OnlyTheRefreshGivesWayToAFullBacklog)
{
    ManualUiLoop loop;
    RecordingChannel channel;
    TMotorControlProtocol protocol(loop);
    protocol.Port = &channel;
    protocol.MotorIndex = 1;
    protocol.SetStepPeriod(625);
    channel.refreshRefused = true;
    loop.Advance(100);
    EXPECT_TRUE(channel.Take().empty());
    protocol.SendHalfStep(true);
    // SendStop writes a period of 0 for this motor without storing it. The stop therefore holds
    // only until the next accepted refresh, which sends 625 again below; a lasting stop also needs
    // the stored period set to 0 or the refresh ended.
    protocol.SendStop();
    EXPECT_EQ(channel.Take(), (Bytes{0x08, 0x01, 0x06, 0x00, 0x00}));
    EXPECT_EQ(protocol.StepPeriod, 625) << "the stop leaves the stored period";
    channel.refreshRefused = false;
    loop.Advance(20);
    EXPECT_EQ(channel.Take(), (Bytes{0x06, 0x71, 0x02}));
}
