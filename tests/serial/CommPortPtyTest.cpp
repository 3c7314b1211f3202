// The port on real terminal devices: pseudo-terminals named as COM ports
// through links in a temporary configuration home.
#include "tests/support/PseudoTerminal.h"

#include "platform/ui/ManualUiLoop.h"
#include "serial/CommPort.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <numeric>
#include <thread>

using namespace std::chrono_literals;
using serial::TCommPort;

namespace {

// What the whole process has used so far.
struct Usage {
    double cpuSeconds = 0;
    long contextSwitches = 0;  // each wake-up of a thread that blocked costs one
};

Usage ProcessUsage()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    Usage usage;
    usage.cpuSeconds = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                       static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    usage.contextSwitches = u.ru_nvcsw + u.ru_nivcsw;
    return usage;
}

class CommPortPtyTest : public ::testing::Test {
protected:
    CommPortPtyTest()
    {
        links.Link(1, pty.Path());
        port = MakePort(1);
    }

    std::unique_ptr<TCommPort> MakePort(int comNumber)
    {
        auto p = std::make_unique<TCommPort>(nullptr, loop);
        p->SetComNumber(comNumber);
        return p;
    }

    bool Pump(const std::function<bool()>& pred) { return loop.PumpUntil(pred, 10s); }

    platform::ManualUiLoop loop;
    PseudoTerminal pty;
    PortLinks links;
    std::unique_ptr<TCommPort> port;
};

TEST_F(CommPortPtyTest, QueuedBytesArriveAtTheOtherEnd)
{
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
    EXPECT_EQ(port->PutChar(0xA5), 1);
    EXPECT_EQ(pty.Receive(1, 5s), std::vector<std::uint8_t>{0xA5});

    std::vector<std::uint8_t> block(3000);
    std::iota(block.begin(), block.end(), 0);
    ASSERT_EQ(port->PutBlock(block.data(), int(block.size())), 3000);
    EXPECT_EQ(pty.Receive(block.size(), 5s), block);
}

TEST_F(CommPortPtyTest, ArrivingBytesFillTheInputBufferAndAreAnnouncedUntilTaken)
{
    std::vector<std::uint16_t> counts;
    const auto ui = std::this_thread::get_id();
    port->SetOnTriggerAvail([&](platform::TObject* sender, std::uint16_t count) {
        EXPECT_EQ(sender, port.get());
        EXPECT_EQ(std::this_thread::get_id(), ui);
        counts.push_back(count);
    });
    port->SetOpen(true);
    pty.Send({'h', 'e', 'l', 'l', 'o'});
    ASSERT_TRUE(Pump([&] { return counts.size() >= 2 && counts.back() == 5; }));
    EXPECT_EQ(port->InQueCount(), 5);

    std::uint8_t buf[16];
    ASSERT_EQ(port->GetBlock(buf, 2), 2);
    EXPECT_EQ(std::string(buf, buf + 2), "he");
    pty.Send({'!'});
    ASSERT_TRUE(Pump([&] { return port->InQueCount() == 4; }));
    ASSERT_EQ(port->GetBlock(buf, 16), 4);
    EXPECT_EQ(std::string(buf, buf + 4), "llo!");
    // Closed here, while the handler's state still lives: closing delivers
    // the hand-overs still pending.
    port->SetOpen(false);
}

TEST_F(CommPortPtyTest, AMissingComNumberLeavesThePortClosed)
{
    ASSERT_FALSE(std::filesystem::exists("/dev/ttyS249"));
    auto missing = MakePort(250);
    int opened = 0;
    missing->OnOpen = [&](platform::TObject*, std::int32_t) { ++opened; };
    missing->SetOpen(true);
    EXPECT_FALSE(missing->Open());
    EXPECT_FALSE(missing->Connected());
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(missing->PutChar(1), 0);
}

TEST_F(CommPortPtyTest, ASecondPortOnTheSameDeviceStaysClosed)
{
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
    links.Link(2, pty.Path());
    for (int number : {1, 2}) {
        auto second = MakePort(number);
        int opened = 0;
        second->OnOpen = [&](platform::TObject*, std::int32_t) { ++opened; };
        second->SetOpen(true);
        EXPECT_FALSE(second->Open()) << number;
        EXPECT_EQ(opened, 0);
    }
    // The first goes on undisturbed.
    EXPECT_EQ(port->PutChar(7), 1);
    EXPECT_EQ(pty.Receive(1, 5s), std::vector<std::uint8_t>{7});
}

TEST_F(CommPortPtyTest, OpenTwiceGivesOneOnOpen)
{
    std::vector<int> errors;
    port->OnOpen = [&](platform::TObject*, std::int32_t error) { errors.push_back(error); };
    port->SetOpen(true);
    port->SetOpen(true);
    EXPECT_EQ(errors, std::vector<int>{0});
}

TEST_F(CommPortPtyTest, HundredOpeningsAndClosings)
{
    for (int i = 0; i < 100; ++i) {
        port->SetOpen(true);
        ASSERT_TRUE(port->Open()) << i;
        port->SetOpen(false);
        ASSERT_FALSE(port->Open()) << i;
    }
    port->SetOpen(true);
    ASSERT_EQ(port->PutChar(0x33), 1);
    EXPECT_EQ(pty.Receive(1, 5s), std::vector<std::uint8_t>{0x33});
}

TEST_F(CommPortPtyTest, AllFifteenRatesReachTheDevice)
{
    port->SetBaud(56000);
    port->SetOpen(true);
    EXPECT_EQ(pty.GetLine().outputSpeed, 56000u);
    for (int rate : {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000,
                     256000}) {
        port->SetBaud(rate);
        EXPECT_EQ(pty.GetLine().outputSpeed, static_cast<unsigned>(rate));
    }
}

TEST_F(CommPortPtyTest, FlowControlReachesTheDeviceOnlyWhileOpen)
{
    port->SetFlowControl(serial::fcHardware);
    port->SetOpen(true);
    EXPECT_FALSE(pty.GetLine().ctsRts);
    port->SetFlowControl(serial::fcHardware);
    EXPECT_TRUE(pty.GetLine().ctsRts);
    port->SetFlowControl(serial::fcSoftware);
    EXPECT_FALSE(pty.GetLine().ctsRts);
    EXPECT_TRUE(pty.GetLine().xonOut);
    EXPECT_TRUE(pty.GetLine().xonIn);
}

TEST_F(CommPortPtyTest, FlowControlWrittenWhileOpenHoldsAfterAReopen)
{
    struct Case {
        serial::TFlowControl flow;
        bool xonXoff;
        bool ctsRts;
    };
    const Case cases[] = {
        {serial::fcSoftware, true, false},
        {serial::fcHardware, false, true},
        {serial::fcNone, false, false},
    };
    for (const Case& c : cases) {
        port->SetOpen(true);
        port->SetFlowControl(c.flow);
        port->SetOpen(false);
        port->SetOpen(true);
        ASSERT_TRUE(port->Open());
        EXPECT_EQ(port->FlowControl(), c.flow);
        const auto line = pty.GetLine();
        EXPECT_EQ(line.xonOut, c.xonXoff) << int(c.flow);
        EXPECT_EQ(line.xonIn, c.xonXoff) << int(c.flow);
        EXPECT_EQ(line.ctsRts, c.ctsRts) << int(c.flow);
        port->SetOpen(false);
    }

    // What a device kept is its own: another terminal behind the same
    // number starts without XON/XOFF, the default of Linux terminals.
    port->SetOpen(true);
    port->SetFlowControl(serial::fcSoftware);
    port->SetOpen(false);
    PseudoTerminal other;
    ASSERT_TRUE(other.GetLine().xonOut);
    links.Link(1, other.Path());
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
    EXPECT_FALSE(other.GetLine().xonOut);
    EXPECT_FALSE(other.GetLine().xonIn);
}

TEST_F(CommPortPtyTest, TheOtherEndVanishingMidRun)
{
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
    ASSERT_EQ(port->PutChar(1), 1);
    ASSERT_EQ(pty.Receive(1, 5s).size(), 1u);
    pty.Send({2, 3});
    ASSERT_TRUE(Pump([&] { return port->InQueCount() == 2; }));

    EXPECT_FALSE(port->LineLost());
    pty.HangUp();
    EXPECT_TRUE(Pump([&] { return port->LineLost(); })) << "the device's going is noticed";
    // The port keeps running on a dead device: bytes can still be queued and
    // taken, and the threads let the user-interface thread go on.
    EXPECT_EQ(port->PutChar(4), 1);
    std::uint8_t buf[4];
    EXPECT_EQ(port->GetBlock(buf, 4), 2);
    // Each worker fails on the dead device and pauses: the write and status
    // threads every 100 ms, the read thread every 500 ms, some twenty-five
    // wake-ups a second in all. A worker that spins instead shows in the
    // processor time, one that merely polls fast in the wake-ups. (Nothing
    // is handed over, so the user-interface thread need not deliver.)
    const Usage before = ProcessUsage();
    std::this_thread::sleep_for(1s);
    const Usage after = ProcessUsage();
    EXPECT_LT(after.cpuSeconds - before.cpuSeconds, 0.1);
    EXPECT_LT(after.contextSwitches - before.contextSwitches, 250);
    EXPECT_TRUE(port->Open());
    port->SetOpen(false);
    EXPECT_FALSE(port->Open());

    // The device is back (a new terminal behind the same name).
    PseudoTerminal again;
    links.Link(1, again.Path());
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
    EXPECT_FALSE(port->LineLost()) << "a new opening starts with the device there";
    ASSERT_EQ(port->PutChar(5), 1);
    EXPECT_EQ(again.Receive(1, 5s), std::vector<std::uint8_t>{5});
    again.Send({6});
    EXPECT_TRUE(Pump([&] { return port->InQueCount() == 1; }));
}

} // namespace

namespace {

TEST_F(CommPortPtyTest, TheOtherEndVanishingWhileAWriteWaitsForRoom)
{
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
    // Nobody reads the other end: the terminal fills up and the write
    // thread's write waits for room in the middle of a pass.
    std::vector<std::uint8_t> block(4096, 0x5A);
    long long queued = 0;
    const auto until = std::chrono::steady_clock::now() + 10s;
    int refused = 0;
    while (refused < 30 && std::chrono::steady_clock::now() < until) {
        const int n = port->PutBlock(block.data(), int(block.size()));
        queued += n;
        refused = n == 0 ? refused + 1 : 0;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(refused, 30) << "the line never filled up after " << queued << " bytes";

    pty.HangUp();
    EXPECT_TRUE(Pump([&] { return port->LineLost(); })) << "the device's going is noticed";
    const Usage before = ProcessUsage();
    std::this_thread::sleep_for(1s);
    const Usage after = ProcessUsage();
    EXPECT_LT(after.cpuSeconds - before.cpuSeconds, 0.1) << "no worker spins on the dead device";

    const auto start = std::chrono::steady_clock::now();
    port->SetOpen(false);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "nothing waits for output that can never go";
    EXPECT_FALSE(port->Open());

    PseudoTerminal again;
    links.Link(1, again.Path());
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
    ASSERT_EQ(port->PutChar(5), 1);
    EXPECT_EQ(again.Receive(1, 5s), std::vector<std::uint8_t>{5}) << "a fresh buffer on the new device";
}

} // namespace

namespace {

// Period frames of motor 1, numbered so that the order they arrive in shows
// whether any was cut: every value is one of Count, in increasing order.
std::vector<std::uint8_t> NumberedFrame(int Number)
{
    return {0x01, static_cast<std::uint8_t>(Number & 0xFF), static_cast<std::uint8_t>((Number >> 8) & 0xFF)};
}

// The far end (a board on a terminal that does not report what it has not
// read) read the first byte of a frame and stalled; the terminal filled up.
// The port is then opened again (the operator chose the same COM, or a new
// rate) and goes on. Once the far end drains, every frame must arrive whole:
// a frame cut at the closing would be completed by the next opening's bytes
// into a period nobody sent.
TEST_F(CommPortPtyTest, AReopenAfterAStallWithHalfAFrameReadTearsNoFrame)
{
    port->SetBaud(9600);
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
    int number = 0x0200;
    ASSERT_EQ(port->PutFrame(NumberedFrame(number).data(), 3), 3);
    std::vector<std::uint8_t> line = pty.Receive(1, 5s);
    ASSERT_EQ(line.size(), 1u);

    int refused = 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (refused < 30 && std::chrono::steady_clock::now() < until) {
        for (int i = 0; i < 100; ++i) {
            const auto frame = NumberedFrame(number + 1);
            if (port->PutFrame(frame.data(), 3) == 3) {
                ++number;
                refused = 0;
            } else {
                ++refused;
                break;
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(refused, 30) << "the terminal never filled up";

    port->SetOpen(false);
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
    for (int i = 0; i < 50; ++i) {
        const auto frame = NumberedFrame(number + 1);
        if (port->PutFrame(frame.data(), 3) == 3)
            ++number;
    }

    // The far end drains: the old backlog, then what the reopened port sends.
    const auto rest = pty.Receive(1 << 20, 4s);
    line.insert(line.end(), rest.begin(), rest.end());
    EXPECT_EQ(line.size() % 3, 0u) << "bytes of a frame cut short";
    int previous = -1;
    int strange = 0;
    for (std::size_t i = 0; i + 3 <= line.size(); i += 3) {
        const int value = line[i + 1] | line[i + 2] << 8;
        if ((line[i] != 0x01 || value <= previous || value > number) && strange++ < 3)
            ADD_FAILURE() << "frame " << i / 3 << ": " << int(line[i]) << " " << value << " after " << previous;
        previous = value;
    }
    EXPECT_EQ(strange, 0) << "frames that nobody sent, of " << line.size() / 3;
    EXPECT_EQ(previous, number) << "the last frame sent arrived last";
}

// The far end stalled with the terminal full, in the middle of a frame, and
// then its device went away. The device that comes back behind the same
// name is a new far end that never read the cut frame's start: the first
// bytes it gets are the next frame's, not the old frame's rest (which it
// would read as a frame nobody sent). Loose bytes before the frames move the
// cut through each place in a frame.
TEST_F(CommPortPtyTest, AFarEndThatWentAwayMidFrameLeavesNothingOfItToTheDeviceThatComesBack)
{
    for (int loose = 0; loose < 3; ++loose) {
        SCOPED_TRACE(loose);
        PseudoTerminal far;
        links.Link(1, far.Path());
        port->SetBaud(9600);
        port->SetOpen(true);
        ASSERT_TRUE(port->Open());
        for (int i = 0; i < loose; ++i)
            ASSERT_EQ(port->PutChar(0x55), 1);
        int number = 0x0200;
        int refused = 0;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (refused < 30 && std::chrono::steady_clock::now() < until) {
            for (int i = 0; i < 100; ++i) {
                const auto frame = NumberedFrame(number + 1);
                if (port->PutFrame(frame.data(), 3) == 3) {
                    ++number;
                    refused = 0;
                } else {
                    ++refused;
                    break;
                }
            }
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_EQ(refused, 30) << "the terminal never filled up";

        far.HangUp();
        ASSERT_TRUE(Pump([&] { return port->LineLost(); }));
        port->SetOpen(false);

        PseudoTerminal again;
        links.Link(1, again.Path());
        port->SetOpen(true);
        ASSERT_TRUE(port->Open());
        const auto next = NumberedFrame(number + 1);
        ASSERT_EQ(port->PutFrame(next.data(), 3), 3);
        EXPECT_EQ(again.Receive(16, 1s), next);
        port->SetOpen(false);
    }
}

} // namespace
