// The console against the simulated controller board on a pseudo-terminal
// published as COM1: first the real windows in this process on Qt's own
// event loop, then the built program as a person starts it.

#include "console/TrackBar.h"
#include "console/UMainForm.h"
#include "console/UPositionDisplayForm.h"
#include "platform/dialogs/RecordingMessageBoxes.h"
#include "platform/settings/Registry.h"
#include "platform/ui/QtUiLoop.h"
#include "tools/board-sim/Simulator.h"

#include "tests/support/FakeJoystickService.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/QtEvents.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/TestApplication.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

// Runs a shell command; true when it succeeded.
bool Shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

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

// Also: whichever signal closes it, the console leaves the board standing
// instead of driving on at the operator's last speed.
TEST(ConsoleProgramTest, TheOperatorsKeysOnTrackBar1ReachTheBoardAndAQuitSignalStopsIt)
{
    if (!Shell("command -v Xvfb >/dev/null && command -v xdotool >/dev/null"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    // A virtual display of the test's own.
    // A display number nobody else's server holds (the machine is shared).
    int number = 200 + getpid() % 500;
    while (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock") ||
           std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
        ++number;
    const std::string display = ":" + std::to_string(number);
    // -noreset: a server whose last client leaves (each xdotool call) starts
    // over, and a program connecting meanwhile is refused the display.
    ChildProcess xvfb("/usr/bin/Xvfb",
                      ChildSetup{{display, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"}, {}, {}, false});
    // Ended by SIGTERM, the server takes its lock and socket files with it.
    struct Reaper {
        ChildProcess& server;
        ~Reaper()
        {
            server.Signal(SIGTERM);
            server.Wait(std::chrono::seconds(20));
        }
    } reaper{xvfb};
    const std::string xdotool = "DISPLAY=" + display + " xdotool ";
    ASSERT_TRUE(WaitUntil([&] { return Shell(xdotool + "getmouselocation >/dev/null 2>&1"); }, std::chrono::seconds(20)));

    for (const int quit : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(quit));
        Configuration config;
        boardsim::Simulator board(boardsim::SimulatorOptions{});
        Program kelmaris(config, {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + config.Dir().Path().string()});
        ASSERT_TRUE(WaitUntil([&] { return Shell(xdotool + "search --onlyvisible --name '^Kelmaris$' >/dev/null 2>&1"); },
                            std::chrono::seconds(20)));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // "Joystick nenalezen!" greets a machine without a stick (its box is
        // titled with the program's name, which the search also finds).
        Shell(xdotool + "key Return");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The position window stands over part of the main window.
        EXPECT_TRUE(Shell(xdotool + "search --onlyvisible --name '^Kelmaris$' windowraise"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        // No window manager: the client area stands at the designed place. The
        // handle of TrackBar1 at 0 is in the middle of the slider.
        const int x = console::TMainForm::DesignLeft + 8 + 2 + 279 / 2;
        const int y = console::TMainForm::DesignTop + 8 + 176 + 8;
        EXPECT_TRUE(Shell(xdotool + "mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"));
        EXPECT_TRUE(Shell(xdotool + "key End"));
        EXPECT_TRUE(WaitUntil([&] { return board.GetSnapshot().motors[0].period == 208; }, std::chrono::seconds(10)))
            << "last period " << board.GetSnapshot().motors[0].period;

        kelmaris.Signal(quit);
        EXPECT_EQ(kelmaris.Wait(std::chrono::seconds(20)), 0);
        // The console waited for its last bytes to reach the terminal; the
        // board reads them at its own pace.
        EXPECT_TRUE(WaitUntil([&] { return board.GetSnapshot().motors[0].period == 0; }, std::chrono::seconds(5)))
            << "the board was left at period " << board.GetSnapshot().motors[0].period;
        EXPECT_EQ(board.GetSnapshot().motors[1].period, 0);
    }
}
