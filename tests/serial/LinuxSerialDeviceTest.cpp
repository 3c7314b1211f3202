// The termios device on pseudo-terminals: naming, exclusive use, settings,
// the event wait and its cancellation, and a far end that goes away.
#include "tests/support/PseudoTerminal.h"

#include "platform/EmergencyStop.h"
#include "platform/serial/LinuxSerialDevice.h"
#include "platform/serial/PortProblem.h"
#include "platform/serial/SimulatorLink.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using platform::LinuxSerialDevice;
using platform::SerialSettings;

namespace {

TEST(SerialPortPathTest, LinkPathComesFromTheConfigurationHome)
{
    struct Case {
        const char* xdg;
        const char* home;
        int number;
        std::string expected;
    };
    const Case cases[] = {
        {"/cfg", "/home/u", 1, "/cfg/Vandermolt/ports/COM1"},
        {nullptr, "/home/u", 12, "/home/u/.config/Vandermolt/ports/COM12"},
        {"", "/home/u", 3, "/home/u/.config/Vandermolt/ports/COM3"},
        {"relative/cfg", "/home/u", 3, "/home/u/.config/Vandermolt/ports/COM3"},
        {nullptr, nullptr, 1, ""},
        {nullptr, "relative", 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::SerialPortLinkPath(c.number, c.xdg, c.home), c.expected) << c.number;
}

TEST(SerialPortPathTest, ALinkWinsOverTheBuiltInPortEvenWhenItPointsNowhere)
{
    PortLinks links;
    EXPECT_EQ(platform::SerialPortPath(1), "/dev/ttyS0");
    EXPECT_EQ(platform::SerialPortPath(10), "/dev/ttyS9");
    links.Link(1, "/dev/null");
    EXPECT_EQ(platform::SerialPortPath(1), links.LinkPath(1));
    links.Link(2, links.ConfigHome() + "/unplugged-adapter");
    EXPECT_EQ(platform::SerialPortPath(2), links.LinkPath(2));
    LinuxSerialDevice device;
    EXPECT_EQ(device.Open(2), ENOENT);
    for (int bad : {0, -1})
        EXPECT_EQ(platform::SerialPortPath(bad), "") << bad;
    EXPECT_EQ(device.Open(0), ENOENT);
}

// Most PCs list /dev/ttyS0 whether or not a UART is fitted; the kernel
// marks an empty slot with the UART type 0.
TEST(SerialPortPathTest, ABuiltInSlotWithNoUartIsNoPort)
{
    TempDir dir;
    namespace fs = std::filesystem;
    const fs::path sys = dir / "sys", dev = dir / "dev";
    for (const auto& [name, type] : {std::pair{"ttyS0", "0"}, std::pair{"ttyS1", "4"}, std::pair{"ttyUSB0", "0"}}) {
        fs::create_directories(sys / name);
        std::ofstream(sys / name / "type") << type << "\n";
    }
    fs::create_directories(dev);
    for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyUSB0"})
        std::ofstream(dev / name) << "";
    fs::create_symlink(dev / "ttyS0", dir / "COM1");
    struct Case {
        fs::path device;
        bool empty;
    };
    const Case cases[] = {
        {dev / "ttyS0", true},
        {dir / "COM1", true},      // through a link
        {dev / "ttyS1", false},    // a 16550A
        {dev / "ttyS2", false},    // nothing published: not known to be empty
        {dev / "ttyUSB0", false},  // only the built-in slots
        {dir / "missing", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::EmptyUartSlotAt(c.device.string(), sys.string()), c.empty) << c.device;
    const std::string why = platform::DescribeOpenFailure(1, ENODEV);
    EXPECT_NE(why.find("no serial hardware"), std::string::npos) << why;
}

TEST(LinuxSerialDeviceTest, OnlyTerminalsOpen)
{
    PortLinks links;
    const std::string file = links.ConfigHome() + "/plain-file";
    std::ofstream(file) << "x";
    links.Link(1, file);
    LinuxSerialDevice device;
    EXPECT_EQ(device.Open(1), ENOTTY);
    links.Link(1, "/dev/null");
    EXPECT_EQ(device.Open(1), ENOTTY);
}

TEST(LinuxSerialDeviceTest, OpensRawAndForItsOwnUseOnly)
{
    PseudoTerminal pty;
    PortLinks links;
    links.Link(4, pty.Path());
    LinuxSerialDevice first;
    ASSERT_EQ(first.Open(4), 0);
    const auto line = pty.GetLine();
    EXPECT_FALSE(line.canonical);
    EXPECT_FALSE(line.echo);
    EXPECT_FALSE(line.xonOut);

    LinuxSerialDevice second;
    EXPECT_EQ(second.Open(4), EBUSY);
    EXPECT_EQ(second.OpenPath(pty.Path()), EBUSY);
    first.Close();
    EXPECT_EQ(second.Open(4), 0);
}

// Closing puts the terminal back as it was before the opening: a terminal
// that someone else gets next (a simulator's pseudo-terminal that a shell
// takes over) is not left raw.
TEST(LinuxSerialDeviceTest, ClosingGivesTheTerminalBackItsSettings)
{
    PseudoTerminal pty;
    const auto before = pty.GetLine();
    ASSERT_TRUE(before.canonical && before.echo) << "a new terminal is a line-by-line one";
    LinuxSerialDevice device;
    ASSERT_EQ(device.OpenPath(pty.Path()), 0);
    SerialSettings settings;
    ASSERT_EQ(device.GetSettings(settings), 0);
    settings.baudRate = 57600;
    ASSERT_EQ(device.SetSettings(settings), 0);
    EXPECT_FALSE(pty.GetLine().canonical);
    device.Close();
    const auto after = pty.GetLine();
    EXPECT_TRUE(after.canonical);
    EXPECT_TRUE(after.echo);
    EXPECT_EQ(after.outputSpeed, before.outputSpeed);
}

// A simulated board killed without cleaning up leaves its COM link to a
// pseudo-terminal that the next program asking gets: no frame goes there.
// The simulator's lock beside the link tells it apart: while a simulator
// holds it, or once the link points elsewhere, the link opens as ever.
TEST(LinuxSerialDeviceTest, ASimulatorsLinkThatNobodyServesIsNotOpened)
{
    PseudoTerminal pty;
    PortLinks links;
    links.Link(1, pty.Path());
    const std::string lock = platform::SimulatorLockPath(links.LinkPath(1));
    std::ofstream(lock) << platform::SimulatorLockText(999999, pty.Path());
    LinuxSerialDevice device;
    EXPECT_EQ(device.Open(1), ESTALE);
    EXPECT_TRUE(pty.GetLine().canonical) << "not touched";
    EXPECT_NE(platform::DescribeOpenFailure(1, ESTALE).find("simulated board that no longer runs"), std::string::npos);

    {
        // A running simulator holds the lock.
        const int held = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        EXPECT_EQ(device.Open(1), 0);
        device.Close();
        ::close(held);
    }
    PseudoTerminal other;
    links.Link(1, other.Path());
    EXPECT_EQ(device.Open(1), 0) << "the user's own link since";
}

TEST(LinuxSerialDeviceTest, SettingsReachTheTerminal)
{
    PseudoTerminal pty;
    LinuxSerialDevice device;
    ASSERT_EQ(device.OpenPath(pty.Path()), 0);

    for (int rate : {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000,
                     256000}) {
        SerialSettings s;
        ASSERT_EQ(device.GetSettings(s), 0);
        s.baudRate = rate;
        ASSERT_EQ(device.SetSettings(s), 0) << rate;
        EXPECT_EQ(pty.GetLine().outputSpeed, static_cast<unsigned>(rate));
        EXPECT_EQ(pty.GetLine().inputSpeed, static_cast<unsigned>(rate));
        ASSERT_EQ(device.GetSettings(s), 0);
        EXPECT_EQ(s.baudRate, rate);
    }

    struct Case {
        platform::SerialStopBits stop;
        bool outX, inX, ctsRts;
        bool twoStopBits;
    };
    const Case cases[] = {
        {platform::SerialStopBits::Two, false, false, true, true},
        {platform::SerialStopBits::OneAndHalf, true, true, false, true},
        {platform::SerialStopBits::One, false, true, false, false},
    };
    for (const Case& c : cases) {
        SerialSettings s;
        ASSERT_EQ(device.GetSettings(s), 0);
        s.stopBits = c.stop;
        s.outX = c.outX;
        s.inX = c.inX;
        s.ctsRts = c.ctsRts;
        ASSERT_EQ(device.SetSettings(s), 0);
        const auto line = pty.GetLine();
        EXPECT_EQ(line.twoStopBits, c.twoStopBits);
        EXPECT_EQ(line.xonOut, c.outX);
        EXPECT_EQ(line.xonIn, c.inX);
        EXPECT_EQ(line.ctsRts, c.ctsRts);
    }

    SerialSettings s;
    ASSERT_EQ(device.GetSettings(s), 0);
    for (int bad : {4, 9, 0x108}) {
        SerialSettings t = s;
        t.byteSize = bad;
        EXPECT_EQ(device.SetSettings(t), EINVAL) << bad;
    }
    EXPECT_EQ(pty.GetLine().outputSpeed, 256000u);
}

TEST(LinuxSerialDeviceTest, ATerminalHasNoModemLines)
{
    PseudoTerminal pty;
    LinuxSerialDevice device;
    ASSERT_EQ(device.OpenPath(pty.Path()), 0);
    std::uint32_t bits = 0;
    EXPECT_NE(device.ModemStatus(bits), 0);
    EXPECT_NE(device.SetLine(platform::SerialLine::DTR, true), 0);
}

TEST(LinuxSerialDeviceTest, ArrivalsAreReportedOnceAndNotWhileTheyWaitUnread)
{
    PseudoTerminal pty;
    LinuxSerialDevice device;
    ASSERT_EQ(device.OpenPath(pty.Path()), 0);
    ASSERT_EQ(device.SetEventMask(platform::EV_RXCHAR | platform::EV_TXEMPTY), 0);
    std::uint32_t mask = 0;
    EXPECT_EQ(device.PollEvent(mask), EAGAIN);

    pty.Send({1, 2, 3});
    mask = 0;
    ASSERT_EQ(device.WaitEvent(mask), 0);
    EXPECT_EQ(mask, platform::EV_RXCHAR);
    // Still unread, but not new: a wait would not end because of them.
    EXPECT_EQ(device.PollEvent(mask), EAGAIN);
    platform::SerialQueues q;
    ASSERT_EQ(device.Queues(q), 0);
    EXPECT_EQ(q.inQue, 3);

    std::uint8_t buf[8];
    int got = 0;
    ASSERT_EQ(device.Read(buf, 2, got), 0);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(device.PollEvent(mask), EAGAIN);
    pty.Send({4});
    ASSERT_EQ(device.WaitEvent(mask), 0);
    EXPECT_EQ(mask, platform::EV_RXCHAR);
    ASSERT_EQ(device.Read(buf, 8, got), 0);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(buf[1], 4);

    const std::uint8_t out[] = {9, 8, 7};
    int written = 0;
    ASSERT_EQ(device.Write(out, 3, written), 0);
    EXPECT_EQ(written, 3);
    ASSERT_EQ(device.WaitEvent(mask), 0);
    EXPECT_EQ(mask, platform::EV_TXEMPTY);
    EXPECT_EQ(pty.Receive(3, 5s), (std::vector<std::uint8_t>{9, 8, 7}));
}

TEST(LinuxSerialDeviceTest, EventsOutsideTheMaskEndNoWait)
{
    PseudoTerminal pty;
    LinuxSerialDevice device;
    ASSERT_EQ(device.OpenPath(pty.Path()), 0);
    ASSERT_EQ(device.SetEventMask(platform::EV_TXEMPTY), 0);
    pty.Send({1});
    std::uint32_t mask = 0;
    EXPECT_EQ(device.PollEvent(mask), EAGAIN);
}

TEST(LinuxSerialDeviceTest, ChangingTheMaskOrCancellingEndsAPendingWait)
{
    PseudoTerminal pty;
    LinuxSerialDevice device;
    ASSERT_EQ(device.OpenPath(pty.Path()), 0);
    ASSERT_EQ(device.SetEventMask(platform::EV_RXCHAR), 0);
    std::uint32_t mask = 0;
    ASSERT_EQ(device.PollEvent(mask), EAGAIN);

    mask = 0xFFFF;
    auto waiting = std::async(std::launch::async, [&] { return device.WaitEvent(mask); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    ASSERT_EQ(device.SetEventMask(0), 0);
    EXPECT_EQ(waiting.get(), 0);
    EXPECT_EQ(mask, 0u);

    ASSERT_EQ(device.PollEvent(mask), EAGAIN);
    auto cancelled = std::async(std::launch::async, [&] { return device.WaitEvent(mask); });
    EXPECT_EQ(cancelled.wait_for(50ms), std::future_status::timeout);
    device.CancelIo();
    EXPECT_EQ(cancelled.get(), ECANCELED);
}

// The open line is the one a dying program writes its stop to; once it has,
// the line takes nothing more from it (its other threads go on for a while:
// an exit's clean-up, a sanitizer's report), and a closed line is withdrawn.
TEST(LinuxSerialDeviceTest, TheOpenLineTakesTheEmergencyStopAndNothingBehindIt)
{
    PseudoTerminal pty;
    PortLinks links;
    links.Link(1, pty.Path());
    LinuxSerialDevice device;
    ASSERT_EQ(device.Open(1), 0);
    EXPECT_GE(platform::EmergencyStop::Published(), 0);

    const std::vector<std::uint8_t> stop{0x01, 0x00, 0x00, 0x06, 0x00, 0x00};
    // The dying program: a child of its own, writing to the same line.
    const int status = RunInChild([&] {
        platform::EmergencyStop::PrepareFrames(stop.data(), stop.size());
        if (!platform::EmergencyStop::Send())
            return 1;
        const std::uint8_t driving[] = {0x01, 0x8e, 0x02};
        int written = 0;
        return device.Write(driving, 3, written) == 0 && written == 3 ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pty.Receive(stop.size() + 3, 500ms), stop);

    device.Close();
    EXPECT_EQ(platform::EmergencyStop::Published(), -1);
}

TEST(LinuxSerialDeviceTest, CancellingEndsAWriteThatCannotGoOut)
{
    PseudoTerminal pty;
    LinuxSerialDevice device;
    ASSERT_EQ(device.OpenPath(pty.Path()), 0);
    // Nobody reads the other end: the terminal fills up and the write waits.
    const std::vector<std::uint8_t> data(1 << 20, 0x55);
    int written = -1;
    auto writing = std::async(std::launch::async, [&] { return device.Write(data.data(), int(data.size()), written); });
    // The first byte arriving shows the write is under way (on a loaded
    // machine the writer may start late); the rest cannot all fit.
    ASSERT_EQ(pty.Receive(1, 10s).size(), 1u);
    EXPECT_EQ(writing.wait_for(100ms), std::future_status::timeout);
    device.CancelIo();
    EXPECT_EQ(writing.get(), ECANCELED);
    EXPECT_GT(written, 0);
    EXPECT_LT(written, int(data.size()));
    device.Close();
}

TEST(LinuxSerialDeviceTest, AFarEndThatGoesAwayFailsCallsInsteadOfReportingEvents)
{
    PseudoTerminal pty;
    LinuxSerialDevice device;
    ASSERT_EQ(device.OpenPath(pty.Path()), 0);
    ASSERT_EQ(device.SetEventMask(0x01FD), 0);
    std::uint32_t mask = 0;
    ASSERT_EQ(device.PollEvent(mask), EAGAIN);
    auto waiting = std::async(std::launch::async, [&] { return device.WaitEvent(mask); });
    pty.HangUp();
    EXPECT_EQ(waiting.get(), EIO);
    // Every later wait fails at once instead of blocking or reporting data.
    EXPECT_EQ(device.PollEvent(mask), EIO);
    EXPECT_EQ(device.WaitEvent(mask), EIO);
    std::uint8_t buf[4];
    int got = -1;
    device.Read(buf, 4, got);
    EXPECT_EQ(got, 0);
    int written = -1;
    EXPECT_NE(device.Write(buf, 4, written), 0);
    EXPECT_EQ(written, 0);
    device.Close();
}

} // namespace

// An opening that fails tells the operator why, naming the device: the
// group to join for a permission, the other program for a busy device, the
// link for a missing one.
TEST(LinuxSerialDeviceTest, AFailedOpeningSaysWhyAndWhatToDo)
{
    PseudoTerminal pty;
    PortLinks links;
    links.Link(1, pty.Path());
    links.Link(2, "/dev/kelmaris-test-no-such-device");

    platform::LinuxSerialDevice first;
    ASSERT_EQ(first.Open(1), 0);
    platform::LinuxSerialDevice second;
    const int busy = second.Open(1);
    EXPECT_EQ(busy, EBUSY);
    const std::string inUse = platform::DescribeOpenFailure(1, busy);
    EXPECT_NE(inUse.find("COM1"), std::string::npos) << inUse;
    EXPECT_NE(inUse.find(pty.Path()), std::string::npos) << inUse;
    EXPECT_NE(inUse.find("in use by another program"), std::string::npos) << inUse;
    first.Close();

    const int missing = second.Open(2);
    EXPECT_EQ(missing, ENOENT);
    const std::string nothing = platform::DescribeOpenFailure(2, missing);
    EXPECT_NE(nothing.find("/dev/kelmaris-test-no-such-device"), std::string::npos) << nothing;
    EXPECT_NE(nothing.find("no device"), std::string::npos) << nothing;

    // A device of a group the user is not in, as an ordinary user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a device another user's needs the superuser";
    for (auto& entry : std::filesystem::recursive_directory_iterator(links.ConfigHome()))
        if (entry.is_directory())
            std::filesystem::permissions(entry.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(links.ConfigHome(), std::filesystem::perms(0755));
    const group* tty = ::getgrnam("tty");
    ASSERT_NE(tty, nullptr);
    ASSERT_EQ(::chown(pty.Path().c_str(), 0, tty->gr_gid), 0);
    ASSERT_EQ(::chmod(pty.Path().c_str(), 0660), 0);
    const std::string denied = RunAsOrdinaryUser([] {
        platform::LinuxSerialDevice device;
        return platform::DescribeOpenFailure(1, device.Open(1));
    });
    EXPECT_NE(denied.find("permission denied"), std::string::npos) << denied;
    EXPECT_NE(denied.find("join the group 'tty'"), std::string::npos) << denied;
    EXPECT_NE(denied.find("kelmaris-ports"), std::string::npos) << denied;
}
