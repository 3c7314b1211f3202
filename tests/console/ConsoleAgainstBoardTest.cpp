// The console against the simulated controller board on a pseudo-terminal
// published as COM1: first the real windows in this process on Qt's own
// event loop, then the built program as a person starts it.

#include "console/TrackBar.h"
#include "console/UMainForm.h"
#include "console/UPositionDisplayForm.h"
#include "platform/FileLineSink.h"
#include "platform/dialogs/RecordingMessageBoxes.h"
#include "platform/settings/Registry.h"
#include "platform/ui/QtUiLoop.h"
#include "tools/board-sim/Simulator.h"

#include "tests/support/FakeJoystickService.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/QtEvents.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/TestApplication.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/WireTap.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <tuple>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A configuration folder of the test's own: COM1 is the simulator's link,
// never a serial line of the machine, and the settings stay here.
class Configuration {
public:
    const TempDir& Dir() const { return dir_; }
    std::string SettingsFile() const { return dir_ / "Vandermolt/Kelmaris.reg"; }

private:
    TempDir dir_;
    ScopedEnvironmentVariable xdg_{"XDG_CONFIG_HOME", dir_.Path().string()};
};

} // namespace

TEST(ConsoleAgainstBoardTest, SlidersReachTheBoardThroughTheRealPortOnQtsLoop)
{
    TestApplication();
    Configuration config;
    boardsim::Simulator board(boardsim::SimulatorOptions{});
    platform::QtUiLoop loop;
    platform::RecordingMessageBoxes boxes;
    const console::TConsoleServices services{
        loop, boxes, platform::TFormatSettings{','}, config.SettingsFile(), {},
        std::make_shared<FakeJoystickService>(), config.Dir() / "kelmaris",
    };
    auto form = std::make_unique<console::TMainForm>(services);
    auto display = std::make_unique<console::TPositionDisplay>(services);
    form->show();
    ASSERT_TRUE(form->Drive->Port->Open()) << "COM1 is the simulator's terminal";
    EXPECT_TRUE(RunUntil([&] { return form->Label1->text() == QString::fromUtf8("Otevřen"); }));

    form->TrackBar1->setValue(32766);
    EXPECT_TRUE(RunUntil([&] { return board.GetSnapshot().motors[0].period == 208; }))
        << "last period " << board.GetSnapshot().motors[0].period;

    // The chassis slider sets both wheels, the second one mirrored (from a
    // chassis at rest: the motor slider's speed would also turn it).
    form->Button2->click();
    form->TrackBar3->setValue(100);
    EXPECT_TRUE(RunUntil([&] {
        const auto s = board.GetSnapshot();
        return s.motors[0].period == 654 && s.motors[1].period == -654;
    })) << board.GetSnapshot().motors[0].period << " " << board.GetSnapshot().motors[1].period;
    const double x0 = board.GetSnapshot().pose.x;
    EXPECT_TRUE(RunUntil([&] { return board.GetSnapshot().pose.x > x0 + 0.05; })) << "the robot moves";
    EXPECT_TRUE(RunUntil([&] { return display->PenX > 300; })) << "and its path is drawn";

    // A new line rate: told at the old one, the port reopened at the new.
    form->ComboBox2->setCurrentIndex(4);
    emit form->ComboBox2->activated(4);
    EXPECT_EQ(form->Drive->Port->Baud(), 19200);
    EXPECT_TRUE(RunUntil([&] { return board.GetSnapshot().lineRate == 19200; }));
    form->TrackBar3->setValue(-100);
    EXPECT_TRUE(RunUntil([&] { return board.GetSnapshot().motors[0].period == -654; }))
        << "frames go on at the new rate";
    EXPECT_EQ(board.GetSnapshot().errors, 0u);

    form.reset();
    display.reset();
    platform::TRegistry r(config.SettingsFile());
    ASSERT_TRUE(r.OpenKey(console::TMainForm::SettingsKey, false));
    EXPECT_EQ(r.ReadFloat("WheelsMaxRevolutions"), 3.0);
}

// The board shows the belief the console holds, not a reckoning of it on
// the board's own clock: the console publishes its odometry and the board
// follows it. Each motion here starts and ends between two of the board's
// 100 ms steps (and between two of the console's), which is where a
// reckoning of its own came out a step apart; the console's Reset reaches
// the board too.
TEST(ConsoleAgainstBoardTest, TheBoardShowsTheConsolesOwnBeliefAndFollowsItsReset)
{
    TestApplication();
    Configuration config;
    const std::string odometry = config.Dir() / "odometry.csv";
    boardsim::SimulatorOptions options;
    options.consoleOdometry = odometry;
    boardsim::Simulator board(options);
    platform::QtUiLoop loop;
    platform::RecordingMessageBoxes boxes;
    const console::TConsoleServices services{
        loop, boxes, platform::TFormatSettings{','}, config.SettingsFile(), {},
        std::make_shared<FakeJoystickService>(), config.Dir() / "kelmaris",
        std::make_shared<platform::FileLineSink>(odometry),
    };
    auto form = std::make_unique<console::TMainForm>(services);
    auto display = std::make_unique<console::TPositionDisplay>(services);
    form->show();
    ASSERT_TRUE(form->Drive->Port->Open());

    const auto runFor = [](int ms) { RunUntil([] { return false; }, ms); };
    const auto sameBelief = [&] {
        const boardsim::Snapshot s = board.GetSnapshot();
        return s.beliefSource == boardsim::BeliefSource::Console &&
               std::abs(s.belief.x - form->Drive->PositionX) < 1e-8 &&
               std::abs(s.belief.y - form->Drive->PositionY) < 1e-8 &&
               std::abs(s.belief.heading - form->Drive->Heading) < 1e-8;
    };
    const auto shown = [&] {
        const boardsim::Snapshot s = board.GetSnapshot();
        return "board " + std::to_string(s.belief.x) + ", " + std::to_string(s.belief.y) + ", " +
               std::to_string(s.belief.heading) + " from the " +
               (s.beliefSource == boardsim::BeliefSource::Console ? "console" : "board") + "; console " +
               std::to_string(form->Drive->PositionX) + ", " + std::to_string(form->Drive->PositionY) + ", " +
               std::to_string(form->Drive->Heading);
    };
    // A leg, a turn, a leg, a turn the other way: 370, 455, 235 and 315 ms.
    for (const auto& [slider, position, ms] : {std::tuple{form->TrackBar3, 100, 370}, std::tuple{form->TrackBar4, 60, 455},
                                               std::tuple{form->TrackBar3, -80, 235}, std::tuple{form->TrackBar4, -90, 315}}) {
        runFor(33);
        slider->setValue(position);
        runFor(ms);
        slider->setValue(0);
    }
    EXPECT_TRUE(RunUntil([&] { return form->Drive->ForwardSpeed == 0 && form->Drive->AngularSpeed == 0; }));
    EXPECT_NE(form->Drive->PositionX, 0.0) << "the console believes the robot drove";
    EXPECT_NE(form->Drive->Heading, 0.0);
    EXPECT_TRUE(RunUntil(sameBelief)) << shown();

    form->Button4->click();
    EXPECT_EQ(form->Drive->PositionX, 0.0);
    EXPECT_TRUE(RunUntil([&] {
        const boardsim::Snapshot s = board.GetSnapshot();
        return s.belief.x == 0.0 && s.belief.y == 0.0 && s.belief.heading == 0.0;
    })) << "the console's Reset is the board's too; " << shown();
    EXPECT_NE(board.GetSnapshot().gap.distance, 0.0) << "the robot itself stays where it went";

    form.reset();
    display.reset();
}

// ---------------------------------------------------------------------------
// The built program

namespace {

// The program, copied into the test's folder so that its calibration file
// lands there too.
class Program {
public:
    Program(const Configuration& config, std::vector<std::string> extraEnvironment)
        : child_(Copy(config), Setup(std::move(extraEnvironment)))
    {
    }
    void Signal(int s) { child_.Signal(s); }
    pid_t Pid() const { return child_.Pid(); }
    // The exit status, or -1 when it has not ended within the bound.
    int Wait(std::chrono::seconds bound) { return child_.Wait(bound).value_or(-1); }

private:
    static std::string Copy(const Configuration& config)
    {
        const std::filesystem::path copy = config.Dir().Path() / "kelmaris";
        std::filesystem::copy_file(KELMARIS_PROGRAM, copy);
        return copy.string();
    }
    static ChildSetup Setup(std::vector<std::string> environment)
    {
        // Only for a program built with the sanitizers; ignored otherwise.
        environment.push_back(std::string("LSAN_OPTIONS=suppressions=") + SYSTEM_LEAKS);
        return ChildSetup{{}, std::move(environment), {"QT_QPA_PLATFORM", "DISPLAY"}, false};
    }

    ChildProcess child_;
};

} // namespace

TEST(ConsoleProgramTest, SigtermEndsItLikeItsCloseButtonWithTheSettingsWritten)
{
    Configuration config;
    boardsim::Simulator board(boardsim::SimulatorOptions{});
    Program kelmaris(config, {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + config.Dir().Path().string()});
    // Running: the motors' refresh reaches the board, 50 frames a second each.
    ASSERT_TRUE(WaitUntil([&] { return board.GetSnapshot().motors[1].framesReceived > 20; }, std::chrono::seconds(20)));

    kelmaris.Signal(SIGTERM);
    EXPECT_EQ(kelmaris.Wait(std::chrono::seconds(20)), 0);

    platform::TRegistry r(config.SettingsFile());
    ASSERT_TRUE(r.OpenKey(console::TMainForm::SettingsKey, false));
    for (const char* name : {"WheelsDiameter", "WheelsDistance", "WheelsMinRevolutions", "WheelsMaxRevolutions",
                             "MoveSpeedMin", "MoveSpeedMax", "RotateSpeedMin", "RotateSpeedMax"})
        EXPECT_NO_THROW(r.ReadFloat(name)) << name;
    for (const char* name : {"JoystickCalibrationMinX", "JoystickCalibrationMinY", "JoystickCalibrationMaxX",
                             "JoystickCalibrationMaxY"})
        EXPECT_NO_THROW(r.ReadInteger(name)) << name;
    EXPECT_EQ(r.ReadFloat("WheelsMaxRevolutions"), 3.0);
    EXPECT_TRUE(std::filesystem::exists(config.Dir() / "kelmaris.INI")) << "the calibration beside the program";
}

namespace {

// As on the classic desktop, the wheel moves only the control that has the
// focus: notches over sliders and lists that were never clicked change no
// speed, no port and no line rate; a slider once clicked takes the wheel.
TEST(ConsoleProgramTest, WheelNotchesOverControlsWithoutTheFocusMoveNothing)
{
    if (!VirtualDisplay::Available())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.Ready());
    Configuration config;
    boardsim::Simulator board(boardsim::SimulatorOptions{});
    Program kelmaris(config, {"DISPLAY=" + screen.Name(), "XDG_CONFIG_HOME=" + config.Dir().Path().string()});
    ASSERT_TRUE(WaitUntil([&] { return screen.Xdotool("search --onlyvisible --name '^Kelmaris$' >/dev/null 2>&1"); },
                          std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    screen.Xdotool("key Return");  // "Joystick nenalezen!"
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(screen.Xdotool("search --onlyvisible --name '^Kelmaris$' windowraise"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // No window manager: the client area stands at the designed place.
    const int left = console::TMainForm::DesignLeft;
    const int top = console::TMainForm::DesignTop;
    struct Control {
        const char* name;
        int x, y;
    };
    const Control trackBar1{"TrackBar1", left + 8 + 2 + 279 / 2, top + 8 + 176 + 8};
    for (const Control& c : {trackBar1, Control{"TrackBar3", left + 8 + 2 + 279 / 2, top + 224 + 32 + 12},
                             Control{"TrackBar4", left + 8 + 2 + 279 / 2, top + 224 + 104 + 12},
                             Control{"ComboBox1", left + 304 + 104 + 48, top + 224 + 20 + 10},
                             Control{"ComboBox2", left + 304 + 104 + 48, top + 224 + 44 + 10}}) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(screen.Xdotool("mousemove " + std::to_string(c.x) + " " + std::to_string(c.y)));
        EXPECT_TRUE(screen.Xdotool("click 4 click 5 click 5"));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto before = board.GetSnapshot();
    EXPECT_EQ(before.motors[0].period, 0);
    EXPECT_EQ(before.motors[1].period, 0);
    EXPECT_EQ(before.lineRate, 9600);
    EXPECT_TRUE(WaitUntil([&] {
        return board.GetSnapshot().motors[0].framesReceived > before.motors[0].framesReceived + 10;
    })) << "COM1 is no longer driven";

    EXPECT_TRUE(screen.Xdotool("mousemove " + std::to_string(trackBar1.x) + " " + std::to_string(trackBar1.y) +
                               " click 1 click 5"));
    EXPECT_TRUE(WaitUntil([&] { return board.GetSnapshot().motors[0].period != 0; }))
        << "the clicked slider takes the wheel";
    kelmaris.Signal(SIGTERM);
    EXPECT_EQ(kelmaris.Wait(std::chrono::seconds(20)), 0);
}

// Starts the console on Display and drives both motors at their sliders'
// end with the operator's keys: a click on each slider, then End.
std::unique_ptr<Program> StartDriving(const VirtualDisplay& Display, const Configuration& Config,
                                      const boardsim::Simulator& Board)
{
    auto kelmaris = std::make_unique<Program>(
        Config, std::vector<std::string>{"DISPLAY=" + Display.Name(), "XDG_CONFIG_HOME=" + Config.Dir().Path().string()});
    EXPECT_TRUE(WaitUntil([&] { return Display.Xdotool("search --onlyvisible --name '^Kelmaris$'"); },
                          std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // "Joystick nenalezen!" greets a machine without a stick (its box is
    // titled with the program's name, which the search also finds).
    Display.Xdotool("key Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The position window stands over part of the main window.
    EXPECT_TRUE(Display.Xdotool("search --onlyvisible --name '^Kelmaris$' windowraise"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // No window manager: the client area stands at the designed place. The
    // handle of a motor's slider at 0 is in the middle of the slider; the
    // two motors' panels differ only in their left edge.
    for (const int panel : {8, 304}) {
        const int x = console::TMainForm::DesignLeft + panel + 2 + 279 / 2;
        const int y = console::TMainForm::DesignTop + 8 + 176 + 8;
        EXPECT_TRUE(Display.Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"));
        EXPECT_TRUE(Display.Xdotool("key End"));
    }
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto s = Board.GetSnapshot();
            return s.motors[0].period == 208 && s.motors[1].period != 0;
        },
        std::chrono::seconds(10)))
        << "periods " << Board.GetSnapshot().motors[0].period << " " << Board.GetSnapshot().motors[1].period;
    return kelmaris;
}

// The console waited for its last bytes to reach the terminal; the board
// reads them at its own pace.
bool Stands(const boardsim::Simulator& Board)
{
    return WaitUntil(
        [&] {
            const auto s = Board.GetSnapshot();
            return s.motors[0].period == 0 && s.motors[1].period == 0;
        },
        std::chrono::seconds(5));
}

std::string Periods(const boardsim::Simulator& Board)
{
    const auto s = Board.GetSnapshot();
    return "the board was left at periods " + std::to_string(s.motors[0].period) + " / " +
           std::to_string(s.motors[1].period);
}

// The process state letter of /proc/<pid>/stat ('T' when stopped).
char ProcessState(pid_t Pid)
{
    std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
}

} // namespace

// Whatever signal ends it, the console leaves the board standing instead of
// driving on at the operator's last speed: the quit signals close it as its
// close button does (status 0); a crash still writes the stop frames, and
// the program then dies of it as it would have (by the signal, or with a
// sanitizer's report).
TEST(ConsoleProgramTest, TheOperatorsKeysReachTheBoardAndEverySignalThatEndsItStopsTheRobotFirst)
{
    if (!VirtualDisplay::Available())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    VirtualDisplay display;
    ASSERT_TRUE(display.Ready());

    struct Case {
        int signal;
        bool quits;  // a closing with status 0; otherwise a crash
    };
    for (const Case c : {Case{SIGTERM, true}, Case{SIGINT, true}, Case{SIGHUP, true}, Case{SIGQUIT, true},
                         Case{SIGUSR1, true}, Case{SIGALRM, true}, Case{SIGSEGV, false}, Case{SIGABRT, false}}) {
        SCOPED_TRACE("signal " + std::to_string(c.signal));
        Configuration config;
        boardsim::Simulator board(boardsim::SimulatorOptions{});
        const auto kelmaris = StartDriving(display, config, board);

        kelmaris->Signal(c.signal);
        const int status = kelmaris->Wait(std::chrono::seconds(20));
        if (c.quits)
            EXPECT_EQ(status, 0);
        else
            EXPECT_TRUE(status != 0 && status != -1) << "status " << status;
        EXPECT_TRUE(Stands(board)) << Periods(board);
    }
}

// Ctrl+Z: the robot stands before the program stops, and when the program
// goes on (fg, SIGCONT) the board stays held, as Esc holds it, until the
// operator releases it with "Rozjet".
TEST(ConsoleProgramTest, CtrlZStopsTheRobotBeforeTheProgramAndItStaysHeldWhenItGoesOn)
{
    if (!VirtualDisplay::Available())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    VirtualDisplay display;
    ASSERT_TRUE(display.Ready());
    Configuration config;
    boardsim::Simulator board(boardsim::SimulatorOptions{});
    const auto kelmaris = StartDriving(display, config, board);

    kelmaris->Signal(SIGTSTP);
    EXPECT_TRUE(WaitUntil([&] { return ProcessState(kelmaris->Pid()) == 'T'; }, std::chrono::seconds(10)))
        << "state " << ProcessState(kelmaris->Pid());
    EXPECT_TRUE(Stands(board)) << Periods(board);
    EXPECT_FALSE(board.GetSnapshot().running);

    kelmaris->Signal(SIGCONT);
    // The refresh goes on with the sliders' periods: the board does not
    // follow them while held.
    const std::uint64_t frames = board.GetSnapshot().motors[0].framesReceived;
    EXPECT_TRUE(WaitUntil([&] { return board.GetSnapshot().motors[0].framesReceived > frames + 25; },
                          std::chrono::seconds(10)))
        << "the program went on";
    const auto going = board.GetSnapshot();
    EXPECT_FALSE(going.running);
    EXPECT_EQ(going.motors[0].speed, 0.0);
    EXPECT_EQ(going.motors[1].speed, 0.0);

    kelmaris->Signal(SIGTERM);
    EXPECT_EQ(kelmaris->Wait(std::chrono::seconds(20)), 0);
}

// The X display going away ends the program from inside Qt (status 1),
// past its closing: the robot is told to stand all the same.
TEST(ConsoleProgramTest, TheDisplayGoingAwayStopsTheRobot)
{
    if (!VirtualDisplay::Available())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    VirtualDisplay display;
    ASSERT_TRUE(display.Ready());
    Configuration config;
    boardsim::Simulator board(boardsim::SimulatorOptions{});
    const auto kelmaris = StartDriving(display, config, board);

    display.End();
    // Status 1 from Qt (a program built with the sanitizers may end with
    // its leak checker's status instead).
    const int status = kelmaris->Wait(std::chrono::seconds(20));
    EXPECT_TRUE(status != 0 && status != -1) << "status " << status;
    EXPECT_TRUE(Stands(board)) << Periods(board);
}

// The operator drives on COM1, holds the board with "Zastavit" and then
// chooses COM2 in the list, with the mouse and the keys as a person does.
// The robot on COM1 must be left standing, and the one on COM2 must start
// standing and held, as the console shows it.
TEST(ConsoleProgramTest, ChoosingAnotherComLeavesTheFirstRobotStandingAndStartsTheSecondStandingAndHeld)
{
    if (!VirtualDisplay::Available())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    VirtualDisplay x;
    ASSERT_TRUE(x.Ready());
    Configuration config;
    probe::WireTap com1(1);
    probe::WireTap com2(2);
    Program kelmaris(config, {"DISPLAY=" + x.Name(), "XDG_CONFIG_HOME=" + config.Dir().Path().string()});
    ASSERT_TRUE(WaitUntil([&] { return x.Xdotool("search --onlyvisible --name '^Kelmaris$' >/dev/null 2>&1"); },
                          std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // "Joystick nenalezen!" greets a machine without a stick.
    x.Xdotool("key Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(x.Xdotool("search --onlyvisible --name '^Kelmaris$' windowraise"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // No window manager: the client area stands at the designed place.
    const auto at = [](int X, int Y) {
        return "mousemove " + std::to_string(console::TMainForm::DesignLeft + X) + " " +
               std::to_string(console::TMainForm::DesignTop + Y) + " click 1";
    };
    const auto period = [](const probe::WireFrame& f, int Motor, int Value) {
        return f.frame.kind == boardsim::FrameKind::StepPeriod && f.frame.motor == Motor && f.frame.value == Value;
    };
    // TrackBar1's handle at 0 (the middle of the slider), then its end.
    EXPECT_TRUE(x.Xdotool(at(8 + 2 + 279 / 2, 8 + 176 + 8)));
    EXPECT_TRUE(x.Xdotool("key End"));
    ASSERT_TRUE(com1.WaitFor(0, [&](const probe::WireFrame& f) { return period(f, 0, 208); }, std::chrono::seconds(10)).has_value())
        << "motor 1 drives on COM1";
    // "Zastavit" (Button3 in the chassis group): the board is held, the
    // sliders stay.
    EXPECT_TRUE(x.Xdotool(at(8 + 200 + 37, 224 + 200 + 12)));
    const auto running = [](int Value) {
        return [Value](const probe::WireFrame& f) {
            return f.frame.kind == boardsim::FrameKind::Running && f.frame.value == Value;
        };
    };
    ASSERT_TRUE(com1.WaitFor(0, running(0), std::chrono::seconds(10)).has_value()) << "held";

    // ComboBox1 (in the serial group): its list opens on COM1; COM2 is next.
    EXPECT_TRUE(x.Xdotool(at(304 + 104 + 48, 224 + 20 + 10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(x.Xdotool("key Down Return"));
    ASSERT_TRUE(com2.WaitFor(0, [&](const probe::WireFrame& f) { return f.frame.kind == boardsim::FrameKind::StepPeriod; },
                             std::chrono::seconds(10)).has_value())
        << "the console went over to COM2";
    // A second of the refresh on COM2.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    const auto first = com1.Frames();
    std::optional<int> last[2];
    for (const probe::WireFrame& f : first)
        if (f.frame.kind == boardsim::FrameKind::StepPeriod)
            last[f.frame.motor] = f.frame.value;
    EXPECT_EQ(last[0], 0) << "the robot on COM1 was left at this period";
    EXPECT_EQ(last[1], 0);
    EXPECT_EQ(com1.ErrorBytes(), 0u);

    const auto second = com2.Frames();
    bool held = false;
    int moving = 0;
    for (const probe::WireFrame& f : second) {
        if (f.frame.kind == boardsim::FrameKind::StepPeriod && f.frame.value != 0 && moving++ == 0)
            ADD_FAILURE() << "motor " << f.frame.motor + 1 << " on COM2 got period " << f.frame.value;
        if (f.frame.kind == boardsim::FrameKind::Running) {
            EXPECT_EQ(f.frame.value, 0) << "COM2's board released";
            held = true;
        }
    }
    EXPECT_EQ(moving, 0) << "period frames on COM2 that would drive";
    EXPECT_TRUE(held) << "the hold the console shows reached COM2's board";
    EXPECT_EQ(com2.ErrorBytes(), 0u);

    kelmaris.Signal(SIGTERM);
    EXPECT_EQ(kelmaris.Wait(std::chrono::seconds(20)), 0);
}
