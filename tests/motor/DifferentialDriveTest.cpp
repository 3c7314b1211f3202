#include "tests/support/FakeSerialDevice.h"
#include "tests/support/ForwardingSerialDevice.h"
#include "tests/support/PseudoTerminal.h"
#include "RecordingChannel.h"
#include "motor/DifferentialDrive.h"
#include "platform/EmergencyStop.h"
#include "tools/board-sim/FrameDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using motor::TDifferentialDrive;
using platform::ManualUiLoop;
using namespace std::chrono_literals;

namespace {

constexpr double kPi = std::numbers::pi;

// A serial device that is never there: the drive's port stays closed, and no
// test ever touches a real serial line of the machine.
platform::SerialDeviceFactory NoDeviceFactory()
{
    return [] {
        auto device = std::make_unique<FakeSerialDevice>();
        device->SetOpenResult(ENOENT);
        return device;
    };
}

// A drive whose port finds no device, with both motors writing into a
// recording channel instead, so frames can be checked byte for byte.
struct DriveFixture : ::testing::Test {
    ManualUiLoop loop;
    // Before the drive: it outlives the drive, which sends its stop frames
    // there when it goes.
    RecordingChannel channel;
    TDifferentialDrive drive{loop, NoDeviceFactory()};
    int speedChanges = 0;
    int positionChanges = 0;

    void SetUp() override
    {
        drive.Motor1->AttachPort(&channel);
        drive.Motor2->AttachPort(&channel);
        drive.OnSpeedChange = [this](platform::TObject* s) {
            EXPECT_EQ(s, &drive);
            ++speedChanges;
        };
        drive.OnPositionChange = [this](platform::TObject* s) {
            EXPECT_EQ(s, &drive);
            ++positionChanges;
        };
    }
    void Geometry()
    {
        drive.SetWheelDiameter(0.1);
        drive.WheelDistance = 0.34;
    }
    // Advances odometry by n ticks (and the motors' refreshes with it).
    void Ticks(int n) { loop.Advance(n * TDifferentialDrive::OdometryInterval); }
    bool Finite() const
    {
        return std::isfinite(drive.PositionX) && std::isfinite(drive.PositionY) && std::isfinite(drive.Heading);
    }
};

} // namespace

TEST_F(DriveFixture, NewDriveIsAtRestAndItsFirstRefreshesSendPeriodZero)
{
    EXPECT_EQ(drive.Port->ComNumber(), 1);
    EXPECT_EQ(drive.Port->Baud(), 9600);
    EXPECT_EQ(drive.Port->FlowControl(), serial::fcNone);
    EXPECT_FALSE(drive.Port->Open()) << "no device: the port stays closed and the drive goes on";
    EXPECT_EQ(drive.Motor1->Protocol->MotorIndex, 0);
    EXPECT_EQ(drive.Motor2->Protocol->MotorIndex, 1);
    EXPECT_FALSE(drive.Motor1->Inverted);
    EXPECT_TRUE(drive.Motor2->Inverted);
    for (double v : {drive.ForwardSpeed, drive.AngularSpeed, drive.PositionX, drive.PositionY, drive.Heading,
                     drive.WheelDiameter, drive.WheelDistance})
        EXPECT_EQ(v, 0);
    EXPECT_EQ(drive.OdometryTimer->Interval(), 100);
    EXPECT_TRUE(channel.bytes.empty()) << "construction writes no frame";
    loop.Advance(20);
    EXPECT_EQ(channel.Take(), (Bytes{0x01, 0x00, 0x00, 0x06, 0x00, 0x00}));
}

TEST_F(DriveFixture, ForwardSpeedGivesOppositePeriodsAndKeepsTheSetValues)
{
    Geometry();
    drive.SetForwardSpeed(0.1);
    EXPECT_EQ(drive.Motor1->StepPeriod, 1963);
    EXPECT_EQ(drive.Motor2->StepPeriod, -1963);
    EXPECT_NEAR(drive.Motor1->StepsPerSecond(), 125000.0 / 1963, 1e-9) << "63.66 asked, the rounded period read back";
    // Exactly the set values: UpdateFromWheels (which would give the rounded
    // wheel speeds) did not run.
    EXPECT_EQ(drive.ForwardSpeed, 0.1);
    EXPECT_EQ(drive.AngularSpeed, 0);
    EXPECT_EQ(speedChanges, 1);
    loop.Advance(20);
    EXPECT_EQ(channel.Take(), (Bytes{0x01, 0xAB, 0x07, 0x06, 0x55, 0xF8}));

    drive.SetForwardSpeed(0);
    drive.SetAngularSpeed(0.5);
    EXPECT_EQ(drive.Motor1->StepPeriod, -2310) << "left wheel -0.085 m/s";
    EXPECT_EQ(drive.Motor2->StepPeriod, -2310) << "right wheel +0.085 m/s, mirrored on the wire";
    EXPECT_EQ(drive.AngularSpeed, 0.5);
}

TEST_F(DriveFixture, AHandSetMotorRecomputesTheChassisSpeeds)
{
    Geometry();
    drive.Motor1->SetRevolutionsPerSecond(1.0);
    EXPECT_NEAR(drive.AngularSpeed, -0.1 * kPi / 0.34, 1e-12);
    EXPECT_NEAR(drive.ForwardSpeed, 0.05 * kPi, 1e-12);
    EXPECT_EQ(speedChanges, 2) << "one per motor notification";
}

TEST_F(DriveFixture, MotorsStoppedByHandStopTheChassis)
{
    // Each motor stores its period before it notifies, so the recomputation
    // sees the wheels standing and not the speed they had.
    Geometry();
    drive.SetForwardSpeed(0.1);
    drive.SetAngularSpeed(0.2);
    drive.Motor1->SetRevolutionsPerSecond(0);
    drive.Motor2->SetRevolutionsPerSecond(0);
    EXPECT_EQ(drive.ForwardSpeed, 0);
    EXPECT_EQ(drive.AngularSpeed, 0);
}

TEST_F(DriveFixture, ApplyingSpeedsRebindsTheWheelsBeforeItNotifies)
{
    // A handler of the speed change (the console's readouts) may set a wheel
    // by hand; the chassis must follow it.
    Geometry();
    int calls = 0;
    drive.OnSpeedChange = [&](platform::TObject*) {
        if (++calls == 1)
            drive.Motor1->SetStepPeriod(0);
    };
    drive.SetForwardSpeed(0.1);
    EXPECT_EQ(calls, 2) << "the wheel set inside the notification reached the chassis";
    EXPECT_NEAR(drive.ForwardSpeed, drive.Motor2->LinearSpeed() / 2, 1e-12);
    EXPECT_GT(drive.AngularSpeed, 0);
}

TEST_F(DriveFixture, ResetSetsTheAngularSpeedBeforeTheForwardSpeed)
{
    Geometry();
    drive.SetForwardSpeed(0.1);
    drive.SetAngularSpeed(0.2);
    std::vector<std::pair<double, double>> seen;  // forward, angular at each notification
    drive.OnSpeedChange = [&](platform::TObject*) { seen.emplace_back(drive.ForwardSpeed, drive.AngularSpeed); };
    drive.Reset();
    EXPECT_EQ(seen, (std::vector<std::pair<double, double>>{{0.1, 0.0}, {0.0, 0.0}}));
}

TEST_F(DriveFixture, OdometryAdvancesAlongTheOldHeadingEveryTick)
{
    drive.ForwardSpeed = 0.1;
    Ticks(1);
    EXPECT_NEAR(drive.PositionX, 0.01, 1e-15);
    Ticks(9);
    EXPECT_NEAR(drive.PositionX, 0.1, 1e-12);
    EXPECT_EQ(drive.PositionY, 0);
    EXPECT_EQ(positionChanges, 10) << "notified on every tick";

    // Position moves along the heading held before the step.
    drive.Reset();
    drive.ForwardSpeed = 1.0;
    drive.AngularSpeed = kPi / 2 / 0.1;  // a quarter turn per tick
    Ticks(1);
    EXPECT_NEAR(drive.PositionX, 0.1, 1e-12);
    EXPECT_NEAR(drive.PositionY, 0, 1e-12);
    EXPECT_NEAR(drive.Heading, kPi / 2, 1e-12);
    Ticks(1);
    EXPECT_NEAR(drive.PositionX, 0.1, 1e-12);
    EXPECT_NEAR(drive.PositionY, 0.1, 1e-12);
}

TEST_F(DriveFixture, HeadingStaysWithinOneTurnAndKeepsItsSign)
{
    // The truncating remainder: the heading keeps the sign of the sum and
    // lies strictly within one turn either way, never folded into (-π, π].
    struct {
        double angular;
        int ticks;
        double heading;
    } const cases[] = {
        {1.0, 63, 6.3 - 2 * kPi}, {-1.0, 63, -(6.3 - 2 * kPi)}, {1.0, 40, 4.0}, {-1.0, 40, -4.0},
        {1.0, 126, 12.6 - 4 * kPi},
    };
    for (const auto& c : cases) {
        drive.Reset();
        drive.AngularSpeed = c.angular;
        Ticks(c.ticks);
        EXPECT_NEAR(drive.Heading, c.heading, 1e-9) << c.angular << " rad/s for " << c.ticks << " ticks";
    }
}

TEST_F(DriveFixture, ResetZeroesPoseAndStopsBothWheels)
{
    Geometry();
    drive.SetForwardSpeed(0.1);
    drive.SetAngularSpeed(0.2);
    Ticks(5);
    speedChanges = positionChanges = 0;
    drive.Reset();
    EXPECT_EQ(drive.PositionX, 0);
    EXPECT_EQ(drive.PositionY, 0);
    EXPECT_EQ(drive.Heading, 0);
    EXPECT_EQ(drive.ForwardSpeed, 0);
    EXPECT_EQ(drive.AngularSpeed, 0);
    EXPECT_EQ(speedChanges, 2);
    EXPECT_EQ(positionChanges, 0);
    channel.Take();
    loop.Advance(20);
    EXPECT_EQ(channel.Take(), (Bytes{0x01, 0x00, 0x00, 0x06, 0x00, 0x00}));
}

TEST_F(DriveFixture, HaltingSendsStopKeepsPeriodsAndOdometryGoesOn)
{
    Geometry();
    drive.SetForwardSpeed(0.1);
    channel.Take();
    speedChanges = 0;
    drive.SetHalted(true);
    EXPECT_EQ(channel.Take(), (Bytes{0x0A, 0x00}));
    EXPECT_EQ(drive.Motor1->StepPeriod, 1963);
    EXPECT_EQ(speedChanges, 1);
    EXPECT_NEAR(drive.ForwardSpeed, drive.Motor1->LinearSpeed(), 1e-15) << "recomputed from the wheels";
    Ticks(1);
    EXPECT_GT(drive.PositionX, 0);
    channel.Take();
    drive.SetHalted(false);
    EXPECT_EQ(channel.Take(), (Bytes{0x0A, 0x01}));
}

TEST_F(DriveFixture, WheelDiameterAloneSendsNothingAndKeepsPeriods)
{
    Geometry();
    drive.SetForwardSpeed(0.1);
    channel.Take();
    speedChanges = 0;
    drive.SetWheelDiameter(0.2);
    EXPECT_EQ(drive.Motor1->WheelDiameter, 0.2);
    EXPECT_EQ(drive.Motor2->WheelDiameter, 0.2);
    EXPECT_EQ(drive.Motor1->StepPeriod, 1963);
    EXPECT_EQ(speedChanges, 0);
    EXPECT_TRUE(channel.bytes.empty());
}

TEST_F(DriveFixture, ZeroGeometryNeverPutsNaNIntoThePose)
{
    // Both values start at 0: commanded speeds give standstill on the wire,
    // the dead reckoning still integrates what was commanded.
    drive.SetForwardSpeed(0.1);
    drive.SetAngularSpeed(0.5);
    EXPECT_EQ(drive.Motor1->StepPeriod, 0);
    EXPECT_EQ(drive.Motor2->StepPeriod, 0);
    Ticks(3);
    EXPECT_TRUE(Finite());
    EXPECT_NEAR(drive.Heading, 0.15, 1e-12);

    // A hand-set wheel with no wheel distance: no turn rate can be derived.
    drive.SetWheelDiameter(0.1);
    drive.Motor1->SetRevolutionsPerSecond(1.0);
    EXPECT_EQ(drive.AngularSpeed, 0);
    EXPECT_NEAR(drive.ForwardSpeed, 0.05 * kPi, 1e-12);
    Ticks(3);
    EXPECT_TRUE(Finite());

    // Once a sane geometry is typed in, the chassis works normally again.
    drive.WheelDistance = 0.34;
    drive.Reset();
    drive.SetForwardSpeed(0.1);
    EXPECT_EQ(drive.Motor1->StepPeriod, 1963);
    EXPECT_EQ(drive.Motor2->StepPeriod, -1963);
    drive.Motor2->SetStepPeriod(-1963);
    EXPECT_NEAR(drive.AngularSpeed, 0, 1e-12);
}

TEST_F(DriveFixture, NonFiniteSpeedsLeaveThePoseFinite)
{
    Geometry();
    drive.SetForwardSpeed(0.1);
    Ticks(1);
    const double x = drive.PositionX;
    drive.SetForwardSpeed(std::numeric_limits<double>::infinity());
    drive.SetAngularSpeed(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(drive.Motor1->StepPeriod, 0) << "a non-finite request stops the wheels";
    EXPECT_EQ(drive.Motor2->StepPeriod, 0);
    Ticks(5);
    EXPECT_TRUE(Finite());
    EXPECT_EQ(drive.PositionX, x);
    drive.SetForwardSpeed(0.1);
    drive.SetAngularSpeed(0);
    Ticks(1);
    EXPECT_NEAR(drive.PositionX, x + 0.01, 1e-12) << "odometry resumes with finite speeds";
}

TEST_F(DriveFixture, AlmostCancellingWheelSpeedsUseTheSlowestPeriod)
{
    Geometry();
    // Left wheel: 0.1 - w * 0.17 is about 1e-5 m/s, far below 3.81 steps/s.
    drive.SetAngularSpeed(0.1 / 0.17 - 1e-4);
    drive.SetForwardSpeed(0.1);
    EXPECT_EQ(drive.Motor1->StepPeriod, 32767);
    EXPECT_LT(drive.Motor2->StepPeriod, 0);
}

namespace {

// Forwards to the serial tests' fake device, made absent like
// NoDeviceFactory's, and notes how many timers still run when the port lets
// go of it.
class WatchedDevice final : public ForwardingSerialDevice {
public:
    WatchedDevice(FakeSerialDevice& inner, const ManualUiLoop& loop, int& timersAtRelease)
        : ForwardingSerialDevice(inner), loop_(loop), timersAtRelease_(timersAtRelease)
    {
    }
    ~WatchedDevice() override { timersAtRelease_ = loop_.ActiveTimers(); }

private:
    const ManualUiLoop& loop_;
    int& timersAtRelease_;
};

} // namespace

TEST(DifferentialDriveTest, TheMotorsAreFreedBeforeThePort)
{
    // Once the port is gone, no refresh may be left to write into it.
    ManualUiLoop loop;
    FakeSerialDevice absent;
    absent.SetOpenResult(ENOENT);
    int timersAtRelease = -1;
    {
        TDifferentialDrive drive(loop,
                                 [&] { return std::make_unique<WatchedDevice>(absent, loop, timersAtRelease); });
        EXPECT_EQ(timersAtRelease, -1);
    }
    EXPECT_EQ(timersAtRelease, 0);
}

TEST(DifferentialDriveTest, DestructionStopsEveryTimer)
{
    ManualUiLoop loop;
    {
        TDifferentialDrive drive(loop, NoDeviceFactory());
        EXPECT_EQ(loop.ActiveTimers(), 3) << "two refreshes and the odometry";
    }
    EXPECT_EQ(loop.ActiveTimers(), 0);
    loop.Advance(1000);
}

namespace {

// Both motors' period 0, motor 1 first: what a closing chassis leaves last
// on the line.
const std::vector<std::uint8_t> StopFrames{0x01, 0x00, 0x00, 0x06, 0x00, 0x00};

std::vector<std::uint8_t> Tail(const std::vector<std::uint8_t>& Bytes, std::size_t n)
{
    return {Bytes.end() - static_cast<std::ptrdiff_t>(std::min(n, Bytes.size())), Bytes.end()};
}

// A chassis driving forward on a device that takes every byte at once.
struct OpenDriveFixture : ::testing::Test {
    ManualUiLoop loop;
    FakeSerialDevice device;
    std::unique_ptr<TDifferentialDrive> drive =
        std::make_unique<TDifferentialDrive>(loop, [this] { return std::make_unique<ForwardingSerialDevice>(device); });

    void SetUp() override
    {
        ASSERT_TRUE(drive->Port->Open());
        drive->SetWheelDiameter(0.1);
        drive->WheelDistance = 0.34;
        drive->SetForwardSpeed(0.2);
        loop.Advance(100);
        ASSERT_NE(drive->Motor1->StepPeriod, 0);
        ASSERT_NE(drive->Motor2->StepPeriod, 0);
    }
};

} // namespace

// The port's closing drops what is still queued: the stop has to be sent
// and let through before the port goes.
TEST_F(OpenDriveFixture, DestroyingTheChassisPutsBothStopFramesOnTheLine)
{
    drive.reset();
    EXPECT_EQ(Tail(device.Sent(), 6), StopFrames);
}

// Letting go (what the closing does before it writes the settings) stops
// both refreshes: time passing afterwards (a box open, a lock waited for)
// puts no period on the line behind the stop.
TEST_F(OpenDriveFixture, LettingGoSendsTheStopAndNothingFollowsIt)
{
    EXPECT_TRUE(drive->StopCommanding());
    const std::vector<std::uint8_t> atStop = device.Sent();
    EXPECT_EQ(Tail(atStop, 6), StopFrames) << "on the line when it returns";

    loop.Advance(1000);
    EXPECT_EQ(drive->Port->OutQueCount(), 0) << "a refresh queued behind the stop";
    EXPECT_EQ(device.Sent(), atStop);
}

namespace {

enum class StopWay { Send, Exit };

// A chassis in a forked child, with a pipe standing for its line published
// to the emergency stop; what the child put on the pipe.
std::vector<std::uint8_t> EmergencyStopOfAChild(StopWay Way)
{
    int line[2];
    if (::pipe(line) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(line[0]);
        ManualUiLoop loop;
        TDifferentialDrive drive(loop, NoDeviceFactory());
        platform::EmergencyStop::Publish(line[1]);
        if (Way == StopWay::Send)
            ::_exit(platform::EmergencyStop::Send() ? 0 : 1);
        // exit() called from inside a library (the display's connection
        // lost): the chassis's closing never runs.
        platform::EmergencyStop::Install();
        std::exit(0);
    }
    ::close(line[1]);
    std::vector<std::uint8_t> got;
    std::uint8_t buffer[64];
    for (ssize_t n; (n = ::read(line[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            got.insert(got.end(), buffer, buffer + n);
        else if (errno != EINTR)
            break;
    ::close(line[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return got;
}

} // namespace

// What a dying console leaves on the line: both motors' period 0, twice,
// so that a frame the death cut is completed by the first copy and the
// second comes whole; the same when the program ends by exit() from inside
// a library.
TEST(DifferentialDriveTest, TheEmergencyStopIsBothStopsTwiceAlsoAtExit)
{
    std::vector<std::uint8_t> twice = StopFrames;
    twice.insert(twice.end(), StopFrames.begin(), StopFrames.end());
    for (const StopWay way : {StopWay::Send, StopWay::Exit}) {
        SCOPED_TRACE(way == StopWay::Send ? "sent" : "exit()");
        EXPECT_EQ(EmergencyStopOfAChild(way), twice);
    }
}

namespace boardsim {

// A decoded frame as a failure shows it.
void PrintTo(const Frame& F, std::ostream* Out)
{
    *Out << "{kind " << static_cast<int>(F.kind) << ", motor " << F.motor << ", " << F.value << "}";
}

} // namespace boardsim

namespace {

// How the console lets go of a chassis whose line's far end stopped reading:
// its closing, a reopening of the same COM (the operator chose it again, or
// a new rate), or a crash (the chassis's closing never runs).
enum class LetGo { Close, Reopen, Crash };

const char* Describe(LetGo Way)
{
    switch (Way) {
    case LetGo::Close:
        return "closing";
    case LetGo::Reopen:
        return "reopening";
    case LetGo::Crash:
        return "crash";
    }
    return "?";
}

// The board's end of a pseudo-terminal published as COM1, decoding what it
// reads as the board does.
struct BoardEnd {
    PortLinks links;
    PseudoTerminal far;
    boardsim::FrameDecoder decoder;
    std::vector<boardsim::Frame> frames;

    BoardEnd() { links.Link(1, far.Path()); }

    // Reads Count bytes, or what comes within Timeout.
    std::vector<boardsim::Frame> Read(std::size_t Count, std::chrono::milliseconds Timeout)
    {
        const std::vector<boardsim::Frame> got = decoder.Feed(far.Receive(Count, Timeout));
        frames.insert(frames.end(), got.begin(), got.end());
        return got;
    }
    // Reads the first frames, then stops reading Into bytes into one.
    bool StallInto(std::size_t Into)
    {
        while (frames.empty() || decoder.Pending() != Into) {
            const std::vector<std::uint8_t> byte = far.Receive(1, 5s);
            if (byte.size() != 1)
                return false;
            const std::vector<boardsim::Frame> got = decoder.Feed(byte);
            frames.insert(frames.end(), got.begin(), got.end());
        }
        return true;
    }
    // The step period each motor was last told (nothing when none).
    std::array<std::optional<int>, 2> LastPeriods() const
    {
        std::array<std::optional<int>, 2> last;
        for (const boardsim::Frame& f : frames)
            if (f.kind == boardsim::FrameKind::StepPeriod)
                last[static_cast<std::size_t>(f.motor)] = f.value;
        return last;
    }
};

// Both motors driving (656 and -656), as old commands behind a stall.
const std::vector<std::uint8_t> DrivingFrames{0x01, 0x90, 0x02, 0x06, 0x70, 0xFD};

bool PutDriving(serial::TCommPort& Port)
{
    return Port.PutFrame(DrivingFrames.data(), 3) == 3 && Port.PutFrame(DrivingFrames.data() + 3, 3) == 3;
}

// A chassis on COM1 at a fast rate (the closing's bounded waits for a
// backlog that never drains stay short), with driving periods on the line.
std::unique_ptr<TDifferentialDrive> DrivingChassis(ManualUiLoop& Loop)
{
    auto drive = std::make_unique<TDifferentialDrive>(Loop);
    drive->Port->SetBaud(115200);
    if (!drive->Port->Open() || !PutDriving(*drive->Port))
        return nullptr;
    return drive;
}

// Puts driving periods until the port's buffer, and the terminal behind it
// that nobody reads, are full.
bool FillWithDriving(serial::TCommPort& Port)
{
    int refused = 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (refused < 30 && std::chrono::steady_clock::now() < until) {
        for (int i = 0; i < 100; ++i) {
            if (!PutDriving(Port)) {
                ++refused;
                break;
            }
            refused = 0;
        }
        std::this_thread::sleep_for(20ms);
    }
    return refused == 30;
}

} // namespace

// The far end of a pseudo-terminal (a simulated board, a bridge) stopped
// reading 0, 1 or 2 bytes into a frame, and the terminal filled up with
// driving periods. Letting go discards what it has not read and writes the
// stop in its place; the board takes the cut frame's missing bytes from the
// stop, so the last period it decodes for each motor must still be 0. A
// reopening of the same COM then puts nothing of the old frames before its
// own: they decode whole, with no byte that begins no frame.
TEST(DifferentialDriveTest, LettingGoOfAPseudoTerminalStalledMidFrameLeavesBothMotorsStandingAndTearsNoFrame)
{
    using boardsim::Frame;
    using boardsim::FrameKind;
    const std::vector<std::uint8_t> afterReopen{0x0A, 0x00, 0x01, 0x00, 0x00, 0x06, 0x00, 0x00};
    const std::vector<Frame> afterReopenFrames{
        {FrameKind::Running, -1, 0}, {FrameKind::StepPeriod, 0, 0}, {FrameKind::StepPeriod, 1, 0}};
    for (const LetGo way : {LetGo::Close, LetGo::Reopen, LetGo::Crash}) {
        for (std::size_t into = 0; into < 3; ++into) {
            SCOPED_TRACE(std::string(Describe(way)) + ", stalled " + std::to_string(into) + " bytes into a frame");
            BoardEnd board;
            ManualUiLoop loop;
            std::unique_ptr<TDifferentialDrive> drive;
            if (way == LetGo::Crash) {
                // Forked, as the emergency stop writes once in a process;
                // the child fills the line once the far end stalled.
                int stalled[2];
                ASSERT_EQ(::pipe(stalled), 0);
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    ::close(stalled[1]);
                    drive = DrivingChassis(loop);
                    char go = 0;
                    if (!drive || ::read(stalled[0], &go, 1) != 1 || !FillWithDriving(*drive->Port))
                        ::_exit(2);
                    ::_exit(platform::EmergencyStop::Send() ? 0 : 1);
                }
                ::close(stalled[0]);
                const bool stalledInto = board.StallInto(into);
                const char go = 1;
                EXPECT_EQ(::write(stalled[1], &go, 1), 1);
                ::close(stalled[1]);
                int status = 0;
                while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
                }
                ASSERT_TRUE(stalledInto) << "the first frames never came";
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the stop did not go: " << status;
            } else {
                drive = DrivingChassis(loop);
                ASSERT_TRUE(drive);
                ASSERT_TRUE(board.StallInto(into)) << "the first frames never came";
                ASSERT_TRUE(FillWithDriving(*drive->Port)) << "the terminal never filled up";
                if (way == LetGo::Close) {
                    drive.reset();
                } else {
                    drive->StopCommanding();
                    drive->Port->SetOpen(false);
                }
            }
            ASSERT_EQ(board.LastPeriods()[0], 656) << "read before the stall";

            // What letting go left in the terminal is there by now.
            board.Read(1 << 20, 300ms);
            const auto last = board.LastPeriods();
            EXPECT_EQ(last[0], 0) << "motor 1's last period";
            EXPECT_EQ(last[1], 0) << "motor 2's last period";
            EXPECT_EQ(board.decoder.Pending(), 0u) << "half a frame left undecoded";

            if (way == LetGo::Reopen) {
                drive->Port->SetOpen(true);
                ASSERT_TRUE(drive->Port->Open());
                ASSERT_EQ(drive->Port->PutBlock(afterReopen.data(), static_cast<int>(afterReopen.size())),
                          static_cast<int>(afterReopen.size()));
                const std::uint64_t errors = board.decoder.Errors();
                EXPECT_EQ(board.Read(afterReopen.size(), 5s), afterReopenFrames) << "the reopened line's first frames";
                EXPECT_EQ(board.decoder.Errors(), errors) << "bytes that begin no frame: a torn frame";
                EXPECT_EQ(board.decoder.Pending(), 0u);
            }
        }
    }
}
