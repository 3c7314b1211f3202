/*
 * Drives the board simulator end to end through pseudo-terminals, symlinks and plain files: a test
 * writes command bytes as a console would, then polls GetSnapshot until counters or modes show
 * them decoded. The simulator works on its own while the test sleeps, so results are awaited with
 * WaitUntil instead of being read right after a write. ScopedConfigHome comes before the simulator
 * in the tests that use it, because the COM link lies in its Ports folder and is taken away by
 * Stop or the destructor.
 */
#include "tools/board-sim/Simulator.h"
#include "tools/board-sim/TtyLine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using boardsim::Simulator;
using boardsim::SimulatorOptions;
using boardsim::Snapshot;
using boardsim::testing::ScopedConfigHome;
using boardsim::testing::Switches;
using namespace std::chrono_literals;

namespace {

// Periods 1963 and -1963: straight ahead at about 0.1 m/s.
const std::vector<std::uint8_t> kStraight = {0x01, 0xAB, 0x07, 0x06, 0x55, 0xF8};

// The console's end: the COM link opened the way a serial port opens it.
int OpenConsoleEnd(const fs::path& path)
{
    // O_NOCTTY keeps the terminal from becoming the process's controlling terminal. On success the
    // caller owns the descriptor and closes it.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        EXPECT_TRUE(boardsim::MakeRawLine(fd, 9600));
    }
    return fd;
}

SimulatorOptions OnCom(int com, boardsim::Geometry geometry = {})
{
    SimulatorOptions options;
    options.com = com;
    options.geometry = geometry;
    return options;
}

SimulatorOptions OnDevice(const std::string& path)
{
    SimulatorOptions options;
    options.device = path;
    return options;
}

void WriteAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    // A short write counts as a failure too. ASSERT only leaves this helper, so the calling test
    // carries on after it.
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Re-sends both periods every 20 ms like a console, until destroyed.
class Refresher {
public:
    explicit Refresher(int fd)
        : thread_([this, fd] {
              while (!stop_) {
                  if (write(fd, kStraight.data(), kStraight.size()) < 0)
                      return;
                  std::this_thread::sleep_for(20ms);
              }
          })
    {
    }
    ~Refresher()
    {
        // The flag is set before the join, or the loop would not end. The descriptor has to stay
        // open until the thread is joined.
        stop_ = true;
        thread_.join();
    }

private:
    // Declared before thread_ so that it is initialised before the thread starts reading it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Loop passes over about a second of idling must stay near the 100 per
// second of the integration step; a spinning loop makes hundreds of thousands.
void ExpectIdle(const Simulator& simulator)
{
    const auto before = simulator.GetSnapshot();
    std::this_thread::sleep_for(1s);
    const auto after = simulator.GetSnapshot();
    const double elapsed = after.time - before.time;
    // Elapsed time is the snapshot's own clock, so a test that wakes late gets a higher limit as
    // well: for 1 s it is 350, against about 100 expected.
    EXPECT_LT(after.wakeups - before.wakeups, 200 + 150 * elapsed);
}

} // namespace

TEST(SimulatorTest, DecodesWhatAConsoleWritesIntoTheComLinkAndDrives)
{
    ScopedConfigHome home;
    Simulator simulator(OnCom(3));
    const fs::path link = home.Ports() / "COM3";
    EXPECT_EQ(simulator.PortPath(), link);
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link).string(), simulator.DevicePath());

    const int fd = OpenConsoleEnd(link);
    ASSERT_GE(fd, 0);
    {
        Refresher refresher(fd);
        ASSERT_TRUE(WaitUntil([&] {
            // One snapshot serves the three conditions, so they are judged on the same moment. At
            // about 0.1 m/s, 0.05 m takes half a second of driving.
            const Snapshot s = simulator.GetSnapshot();
            return s.motors[0].framesPerSecond >= 20 && s.motors[1].framesPerSecond >= 20 && s.pose.x > 0.05;
        }));
    }
    const Snapshot s = simulator.GetSnapshot();
    for (const auto& motor : s.motors) {
        EXPECT_GT(motor.framesReceived, 0u);
        EXPECT_LE(static_cast<std::uint64_t>(motor.framesPerSecond), motor.framesReceived);
    }
    EXPECT_EQ(s.motors[0].period, 1963);
    EXPECT_EQ(s.motors[1].period, -1963);
    EXPECT_NEAR(s.speed.forward, 0.1, 1e-3);
    // Exact zeros hold because the opposite periods give both wheels the same speed, which leaves
    // no turn to integrate.
    EXPECT_EQ(s.pose.y, 0.0);
    EXPECT_EQ(s.pose.heading, 0.0);
    EXPECT_EQ(s.errors, 0u);
    EXPECT_EQ(s.frames, s.motors[0].framesReceived + s.motors[1].framesReceived);
    // A period frame is three bytes: a command byte, then the period with its low byte first, as
    // 0xAB 0x07 for 0x07AB = 1963.
    EXPECT_EQ(s.bytes, 3 * s.frames);
    close(fd);
}

TEST(SimulatorTest, FollowsModesRunStopAndTheLineRate)
{
    ScopedConfigHome home;
    Simulator simulator(SimulatorOptions{});
    const int fd = OpenConsoleEnd(home.Ports() / "COM1");
    ASSERT_GE(fd, 0);

    WriteAll(fd, kStraight);
    // Half step on motor 1, freewheel on motor 2, output lines on motor 1,
    // garbage, 115200 bit/s (whose low 16 bits name no rate), stop, and
    // 57600 bit/s.
    WriteAll(fd, {0x03, 0x01, 0x07, 0x00, 0x05, 0x01, 0xFF, 0x00, 0x04, 0x00, 0xC2, 0x0A, 0x00, 0x04, 0x00, 0xE1});
    // 57600 is the last command sent, so once it shows, those before it have been handled too.
    ASSERT_TRUE(WaitUntil([&] { return simulator.GetSnapshot().lineRate == 57600; }));
    const Snapshot s = simulator.GetSnapshot();
    EXPECT_EQ(Switches(s.motors[0]), "half step, no freewheel, output lines");
    EXPECT_EQ(Switches(s.motors[1]), "no half step, freewheel, no output lines");
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.errors, 2u);
    EXPECT_EQ(s.refusedLineRates, 1u);
    // 115200 is 0x1C200; the two bytes sent carry only 0xC200, which is 49664.
    EXPECT_EQ(s.lastRefusedLineRate, 49664);
    // Its own end of the line has moved to the new rate.
    EXPECT_EQ(boardsim::LineRate(fd), 57600);

    // Halted, it stays where it is.
    EXPECT_EQ(s.speed.forward, 0.0);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(simulator.GetSnapshot().pose.x, s.pose.x);

    // Released, it drives on with the first wheel only: the second freewheels.
    WriteAll(fd, {0x0A, 0x01});
    ASSERT_TRUE(WaitUntil([&] { return simulator.GetSnapshot().running; }));
    EXPECT_GT(simulator.GetSnapshot().motors[0].speed, 0.0);
    EXPECT_EQ(simulator.GetSnapshot().motors[1].speed, 0.0);
    close(fd);
}

TEST(SimulatorTest, ALaterConsoleGetsTheLineAgainAndTheBoardIdlesBetween)
{
    ScopedConfigHome home;
    Simulator simulator(SimulatorOptions{});
    const fs::path link = home.Ports() / "COM1";

    int fd = OpenConsoleEnd(link);
    ASSERT_GE(fd, 0);
    // A console takes the terminal for itself, as a serial port does.
    ASSERT_EQ(ioctl(fd, TIOCEXCL), 0);
    WriteAll(fd, kStraight);
    ASSERT_TRUE(WaitUntil([&] { return simulator.GetSnapshot().motors[0].framesReceived == 1; }));
    close(fd);

    // The console has closed its end. A terminal without a far end can report a hang-up at each
    // poll, so a loop that merely retried would spin.
    ExpectIdle(simulator);

    // Without its exclusive use being lifted, an unprivileged console could
    // never open the terminal again.
    ASSERT_TRUE(WaitUntil([&] {
        fd = OpenConsoleEnd(link);
        if (fd < 0)
            return false;
        // A privileged user can open even an exclusive terminal, so the open alone proves nothing
        // and the flag is asked for as well.
        int exclusive = 1;
        if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive == 0)
            return true;
        close(fd);
        return false;
    }));
    WriteAll(fd, kStraight);
    ASSERT_TRUE(WaitUntil([&] { return simulator.GetSnapshot().motors[1].framesReceived == 2; }));
    close(fd);
}

TEST(SimulatorTest, StopRemovesTheLinkAndKeepsTheLastState)
{
    ScopedConfigHome home;
    const fs::path link = home.Ports() / "COM2";
    {
        Simulator simulator(OnCom(2));
        const int fd = OpenConsoleEnd(link);
        ASSERT_GE(fd, 0);
        WriteAll(fd, kStraight);
        ASSERT_TRUE(WaitUntil([&] { return simulator.GetSnapshot().frames == 2; }));
        close(fd);
        simulator.Stop();
        // symlink_status looks at the link itself; plain exists would follow it and miss a
        // leftover link whose target is gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
        EXPECT_EQ(simulator.GetSnapshot().motors[0].period, 1963);
        // A second Stop must do no harm, and the destructor still follows it.
        simulator.Stop();
    }
    {
        Simulator simulator(OnCom(2));
        EXPECT_TRUE(fs::is_symlink(link));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST(SimulatorTest, ASecondSimulatorOnTheSameComIsRefusedAndTheFirstKeepsItsLine)
{
    ScopedConfigHome home;
    const fs::path link = home.Ports() / "COM1";
    {
        Simulator first(SimulatorOptions{});
        try {
            Simulator second(SimulatorOptions{});
            ADD_FAILURE() << "two simulators on one COM link";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("another board-sim that is still running"), std::string::npos)
                << e.what();
        }
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link).string(), first.DevicePath());
        const int fd = OpenConsoleEnd(link);
        ASSERT_GE(fd, 0);
        WriteAll(fd, kStraight);
        EXPECT_TRUE(WaitUntil([&] { return first.GetSnapshot().frames == 2; }));
        close(fd);
    }
    // Once the first has gone, the COM number is free again.
    Simulator later(SimulatorOptions{});
    EXPECT_EQ(fs::read_symlink(link).string(), later.DevicePath());
}

TEST(SimulatorTest, AFileGivenAsTheDeviceIsReadOnce)
{
    ScopedConfigHome home;
    const fs::path recording = home.Root() / "frames.bin";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the simulator opens it.
    std::ofstream(recording, std::ios::binary).write(reinterpret_cast<const char*>(kStraight.data()),
                                                     static_cast<std::streamsize>(kStraight.size()));
    Simulator simulator(OnDevice(recording.string()));
    ASSERT_TRUE(WaitUntil([&] { return simulator.GetSnapshot().frames == 2; }));
    // Several times as long as a lost device rests before it is opened again.
    ExpectIdle(simulator);
    // With the second spent in ExpectIdle, about 1.5 s pass; a replay would have raised the frames
    // from 2 to 4 or more.
    std::this_thread::sleep_for(500ms);
    const Snapshot s = simulator.GetSnapshot();
    EXPECT_EQ(s.frames, 2u) << "replayed";
    EXPECT_EQ(s.bytes, kStraight.size());
    EXPECT_EQ(s.motors[0].period, 1963);
}

TEST(SimulatorTest, RefusesWhatItCannotUse)
{
    ScopedConfigHome home;
    fs::create_directories(home.Ports());
    std::ofstream(home.Ports() / "COM1") << "keep me";
    EXPECT_THROW(Simulator(SimulatorOptions{}), std::runtime_error);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(home.Ports() / "COM1")));

    // Bad options give invalid_argument, which is no runtime_error, so the two kinds of refusal
    // stay distinct. The geometries have a zero first figure and a negative second one, and
    // neither may leave a COM2 link.
    EXPECT_THROW(Simulator(OnCom(0)), std::invalid_argument);
    EXPECT_THROW(Simulator(OnCom(2, {0.0, 0.34, 200})), std::invalid_argument);
    EXPECT_THROW(Simulator(OnCom(2, {0.1, -1.0, 200})), std::invalid_argument);
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.Ports() / "COM2")));
    EXPECT_THROW(Simulator(OnDevice((home.Root() / "no-such-device").string())),
                 std::runtime_error);
}

TEST(SimulatorTest, ListensOnAGivenDeviceAndSurvivesItsLoss)
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // On Linux, settings made on the master apply to the slave, so raw mode here keeps the line
    // discipline from echoing or altering the bytes.
    ASSERT_TRUE(boardsim::MakeRawLine(master, 9600));
    Simulator simulator(OnDevice(name));
    close(slave);  // the simulator has its own
    EXPECT_EQ(simulator.PortPath(), fs::path(name));
    EXPECT_EQ(simulator.DevicePath(), name);

    WriteAll(master, kStraight);
    ASSERT_TRUE(WaitUntil([&] { return simulator.GetSnapshot().frames == 2; }));
    EXPECT_EQ(simulator.GetSnapshot().motors[1].period, -1963);

    // The far end goes away for good: hang-up, and the device is gone.
    close(master);
    ExpectIdle(simulator);
    simulator.Stop();
    EXPECT_EQ(simulator.GetSnapshot().frames, 2u);
}
