// The console when things go wrong around it: the serial line's other end
// vanishing and coming back, the joystick pulled out while captured and
// plugged in again, the program killed while it writes its settings, and
// nonsense typed into the geometry and limit fields. The windows run in this
// process on Qt's own loop with the real serial port, or the built program
// runs as a child, against a pseudo-terminal published as COM1 whose every
// frame is decoded.
#include "console/ConsoleServices.h"
#include "console/TrackBar.h"
#include "console/UMainForm.h"
#include "console/UPositionDisplayForm.h"
#include "platform/dialogs/RecordingMessageBoxes.h"
#include "platform/forms/QuitSignals.h"
#include "platform/settings/FileLock.h"
#include "platform/settings/Registry.h"
#include "platform/ui/QtUiLoop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WireTap.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestApplication.h"
#include "tests/support/VirtualStick.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace std::chrono_literals;
using probe::Clock;
using probe::WireFrame;
using probe::WireTap;

namespace {

// Runs Qt's loop (sleeping in it, not spinning) until pred() holds.
bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!pred()) {
        if (Clock::now() > deadline)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void RunFor(std::chrono::milliseconds d)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(d.count()), &loop, &QEventLoop::quit);
    loop.exec();
}

double ProcessCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string ReadText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

bool IsPeriod(const WireFrame& f, int motor)
{
    return f.frame.kind == boardsim::FrameKind::StepPeriod && f.frame.motor == motor;
}

// The far end read last: after the last byte that began no frame (the
// filler a test put on the stalled line), both motors get period 0, and no
// other period follows.
::testing::AssertionResult StopReadLast(const std::vector<WireFrame>& Frames, std::uint64_t Errors)
{
    std::optional<int> last[2];
    bool afterErrors[2] = {false, false};
    for (const WireFrame& f : Frames)
        for (int m = 0; m < 2; ++m)
            if (IsPeriod(f, m)) {
                last[m] = f.frame.value;
                afterErrors[m] = f.errorsBefore == Errors;
            }
    for (int m = 0; m < 2; ++m)
        if (last[m] != 0 || !afterErrors[m])
            return ::testing::AssertionFailure()
                   << "motor " << m + 1 << " last read period " << last[m].value_or(-1)
                   << (afterErrors[m] ? "" : ", before what the stalled line held");
    return ::testing::AssertionSuccess();
}

// A configuration home of the test's own (COM1 and the settings live there).
class Home {
public:
    const std::filesystem::path& Path() const { return dir_.Path(); }
    std::filesystem::path SettingsFile() const { return Path() / "Vandermolt/Kelmaris.reg"; }

private:
    TempDir dir_;
    ScopedEnvironmentVariable xdg_{"XDG_CONFIG_HOME", dir_.Path().string()};
};

// The console's two windows in this process, on Qt's loop, with the real
// serial port and (unless a test gives its own) SDL's joysticks.
class ConsoleFaultTest : public testing::Test {
protected:
    void SetUp() override { TestApplication(); }

    void Start()
    {
        form = std::make_unique<console::TMainForm>(services);
        display = std::make_unique<console::TPositionDisplay>(services);
        form->show();
    }

    void TearDown() override
    {
        form.reset();
        display.reset();
    }

    // n more period frames of each motor came, from index from on.
    bool FramesFlow(WireTap& wire, std::size_t from, int n = 10)
    {
        return RunUntil([&] {
            int count[2] = {0, 0};
            for (const WireFrame& f : wire.Frames(from))
                for (int m = 0; m < 2; ++m)
                    count[m] += IsPeriod(f, m);
            return count[0] >= n && count[1] >= n;
        });
    }

    std::string Status() const { return form->Label1->text().toStdString(); }

    Home home;
    std::unique_ptr<WireTap> tap = std::make_unique<WireTap>(1);
    platform::QtUiLoop loop;
    platform::RecordingMessageBoxes boxes;
    console::TConsoleServices services{
        loop, boxes, platform::TFormatSettings{'.'}, home.SettingsFile().string(), {}, nullptr,
        (home.Path() / "kelmaris").string(),
    };
    std::unique_ptr<console::TMainForm> form;
    std::unique_ptr<console::TPositionDisplay> display;
};

TEST_F(ConsoleFaultTest, SerialLineVanishingAndComingBack)
{
    Start();
    ASSERT_TRUE(RunUntil([&] { return Status() == "Otevřen"; }));
    ASSERT_TRUE(FramesFlow(*tap, 0));

    tap->HangUp();  // the adapter is pulled out
    EXPECT_TRUE(RunUntil([&] { return Status() == "Zavřen"; }, 5s)) << "shows " << Status();
    // No core spinning over a dead line: a generous bound, an idle console
    // takes a few per cent.
    const double cpu0 = ProcessCpuSeconds();
    RunFor(1s);
    const double cpu = ProcessCpuSeconds() - cpu0;
    EXPECT_LT(cpu, 0.5) << "CPU seconds in one second with the line gone";
    RecordProperty("cpu_seconds_per_second_line_gone", std::to_string(cpu));

    // The adapter is back (under the same name, a new device), and the
    // operator chooses its port again.
    tap = std::make_unique<WireTap>(1);
    form->ComboBox1->setCurrentIndex(0);
    emit form->ComboBox1->activated(0);
    EXPECT_TRUE(RunUntil([&] { return Status() == "Otevřen"; }, 5s)) << "shows " << Status();
    EXPECT_TRUE(FramesFlow(*tap, 0)) << "frames flow again";
    EXPECT_EQ(tap->ErrorBytes(), 0u);
    EXPECT_TRUE(boxes.Errors().empty()) << "no error box";
}

TEST_F(ConsoleFaultTest, JoystickUnpluggedWhileCapturedAndPluggedInAgain)
{
    const SdlJoysticks sdl;
    ASSERT_TRUE(sdl.Ok()) << SDL_GetError();
    if (SdlJoysticks::JoystickAttached())
        GTEST_SKIP() << "a real joystick is attached; this test needs a virtual one only";
    {
        // On game port 1.
        auto stick = std::make_unique<VirtualStick>(3, 4);
        for (int axis = 0; axis < 3; ++axis)
            stick->RawAxis(axis, 0);
        Start();
        ASSERT_TRUE(RunUntil([&] { return form->Joystickex1->Active(); }));
        ASSERT_TRUE(form->Joystickex1->CalibrateCenter());
        // Seen at rest under that centre before it steers.
        ASSERT_TRUE(RunUntil([&] { return form->Label36->text() == "X : 0/ Y : 0 Buttons : 0"; }));

        // Full forward: both wheels turn.
        stick->RawAxis(1, -32768);
        const auto moving = [&](std::size_t from) {
            return tap->WaitFor(
                from, [](const WireFrame& f) { return IsPeriod(f, 0) && f.frame.value != 0; }, 5s,
                [] { RunFor(5ms); });
        };
        ASSERT_TRUE(moving(0)) << "the stick drives the chassis";

        stick.reset();  // pulled out while captured and deflected
        const std::size_t pulled = tap->FrameCount();
        const auto stopped = tap->WaitFor(
            pulled,
            [](const WireFrame& f) { return IsPeriod(f, 0) && f.frame.value == 0; }, 5s, [] { RunFor(5ms); });
        EXPECT_TRUE(stopped) << "the chassis stops when its stick goes";
        EXPECT_TRUE(form->Joystickex1->Active()) << "the capture outlives the stick";
        EXPECT_TRUE(FramesFlow(*tap, tap->FrameCount())) << "the console runs on";

        stick = std::make_unique<VirtualStick>(3, 4);  // plugged in again, at rest
        stick->RawAxis(0, 0);
        stick->RawAxis(1, 0);
        ASSERT_TRUE(RunUntil([&] { return form->Label36->text() == "X : 0/ Y : 0 Buttons : 0"; }));
        stick->RawAxis(1, -32768);
        EXPECT_TRUE(moving(tap->FrameCount())) << "the stick drives again without being switched on again";
        EXPECT_EQ(tap->ErrorBytes(), 0u);
        form.reset();
        display.reset();
    }
}

// Nonsense typed into the wheel geometry and the chassis limits: the console
// goes on, every frame on the line is a well-formed one, and a period never
// comes from a NaN or wraps around the 16-bit range: it has the direction the
// chassis was given, or stands still. The chassis is driven forward and
// turned on the spot, so that every field counts (the wheel distance and
// the turning limits only in a turn).
TEST_F(ConsoleFaultTest, NonsenseInGeometryAndLimitsNeverReachesTheLine)
{
    Start();
    ASSERT_TRUE(FramesFlow(*tap, 0));
    QLineEdit* const fields[] = {form->Edit1, form->Edit2, form->Edit3, form->Edit4, form->Edit5, form->Edit6};
    // 7 m is a wheel so big that its periods lie beyond 16 bits.
    const char* const texts[] = {"0", "-1", "7", "1e300", "1e-300", "abc", "1e400", "nan"};
    // Slider position, and whether it is the turning one.
    const std::pair<int, bool> moves[] = {{100, false}, {-37, false}, {100, true}, {-37, true}, {0, false}};

    for (QLineEdit* field : fields) {
        const QString kept = field->text();
        for (const char* text : texts) {
            SCOPED_TRACE(field->objectName().toStdString() + " = \"" + text + "\"");
            field->setText(QString::fromUtf8(text));
            for (const auto& [p, turn] : moves) {
                SCOPED_TRACE((turn ? "turning slider at " : "forward slider at ") + std::to_string(p));
                (turn ? form->TrackBar3 : form->TrackBar4)->setValue(0);
                (turn ? form->TrackBar4 : form->TrackBar3)->setValue(p);
                // Each wheel's speed in turns of the wheel (motor 2 runs
                // mirrored).
                const motor::TDifferentialDrive& drive = *form->Drive;
                const double half = drive.AngularSpeed * drive.WheelDistance / 2;
                const double wheel[2] = {(drive.ForwardSpeed - half) / drive.WheelDiameter,
                                         (drive.ForwardSpeed + half) / drive.WheelDiameter};
                // What the motors now hold must reach the line (the frames
                // already queued come first).
                const std::size_t from = tap->FrameCount();
                const int period[2] = {form->Drive->Motor1->Protocol->StepPeriod,
                                       form->Drive->Motor2->Protocol->StepPeriod};
                for (int m = 0; m < 2; ++m)
                    ASSERT_TRUE(tap->WaitFor(
                        from, [&](const WireFrame& f) { return IsPeriod(f, m) && f.frame.value == period[m]; }, 5s,
                        [] { RunFor(2ms); }))
                        << "motor " << m + 1 << "'s period " << period[m] << " did not reach the line";
                for (int m = 0; m < 2; ++m) {
                    const int direction =
                        std::isfinite(wheel[m]) && wheel[m] != 0 ? (wheel[m] > 0 ? 1 : -1) * (m == 0 ? 1 : -1) : 0;
                    if (direction == 0)
                        EXPECT_EQ(period[m], 0) << "motor " << m + 1 << ": no speed, or an undefined one: standstill";
                    else
                        EXPECT_TRUE(period[m] != 0 && (period[m] > 0) == (direction > 0))
                            << "motor " << m + 1 << " period " << period[m] << " for wheel " << wheel[m];
                }
            }
        }
        field->setText(kept);
    }
    form->TrackBar3->setValue(0);
    form->TrackBar4->setValue(0);
    EXPECT_EQ(tap->ErrorBytes(), 0u) << "bytes that began no frame";
    EXPECT_TRUE(RunUntil([&] { return Status() == "Otevřen"; })) << "the window still runs its timers";
    EXPECT_TRUE(boxes.Errors().empty()) << "no error box";
}

// However the console is closed, the board is left standing: the last
// period each motor gets is 0, not whatever it was driving at.
TEST_F(ConsoleFaultTest, ClosingLeavesTheRobotStanding)
{
    // 0: the window's close button; otherwise the signal.
    for (const int way : {0, SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(way == 0 ? std::string("window closed") : "signal " + std::to_string(way));
        tap.reset();
        tap = std::make_unique<WireTap>(1);
        Start();
        ASSERT_TRUE(FramesFlow(*tap, 0));
        form->TrackBar3->setValue(80);
        form->TrackBar4->setValue(30);
        for (int m = 0; m < 2; ++m)
            ASSERT_TRUE(tap->WaitFor(
                0, [&](const WireFrame& f) { return IsPeriod(f, m) && f.frame.value != 0; }, 5s,
                [] { RunFor(5ms); }))
                << "motor " << m + 1 << " drives";

        std::optional<platform::QuitSignals> quitSignals;
        if (way == 0) {
            form->close();
        } else {
            quitSignals.emplace();
            ASSERT_TRUE(quitSignals->Active());
            quitSignals->CloseOnSignal(*form);
            raise(way);
        }
        ASSERT_TRUE(RunUntil([&] { return !form->isVisible(); }));
        // What the program does once its loop has ended.
        form.reset();
        display.reset();

        for (int m = 0; m < 2; ++m) {
            // The closing waited until its bytes were with the terminal.
            const auto last = [&] {
                std::optional<int> value;
                for (const WireFrame& f : tap->Frames())
                    if (IsPeriod(f, m))
                        value = f.frame.value;
                return value;
            };
            EXPECT_TRUE(RunUntil([&] { return last() == 0; }, 2s))
                << "motor " << m + 1 << " left at period " << last().value_or(-1);
        }
        EXPECT_EQ(tap->ErrorBytes(), 0u);
    }
}

// The closing lets go of the robot before anything in it can wait: the
// error box of settings that cannot be written stays open until somebody
// presses OK, and another program holding the settings' lock keeps the
// closing waiting (up to its bound). Neither keeps the robot driving.
TEST_F(ConsoleFaultTest, TheRobotStandsBeforeTheClosingWaitsForItsSettings)
{
    const auto startDriving = [&] {
        tap.reset();
        tap = std::make_unique<WireTap>(1);
        Start();
        ASSERT_TRUE(FramesFlow(*tap, 0));
        form->TrackBar3->setValue(80);
        form->TrackBar4->setValue(30);
        for (int m = 0; m < 2; ++m)
            ASSERT_TRUE(tap->WaitFor(
                0, [&](const WireFrame& f) { return IsPeriod(f, m) && f.frame.value != 0; }, 5s,
                [] { RunFor(5ms); }))
                << "motor " << m + 1 << " drives";
    };
    // When both motors' period 0 had come, from frame From on.
    const auto stopped = [&](std::size_t From, std::chrono::milliseconds Within) -> std::optional<Clock::time_point> {
        std::optional<Clock::time_point> last;
        for (int m = 0; m < 2; ++m) {
            const auto stop = tap->WaitFor(
                From, [&](const WireFrame& f) { return IsPeriod(f, m) && f.frame.value == 0; }, Within);
            if (!stop)
                return std::nullopt;
            last = std::max(last.value_or(stop->at), stop->at);
        }
        return last;
    };
    const auto closeAndEnd = [&] {
        form->close();
        ASSERT_TRUE(RunUntil([&] { return !form->isVisible(); }));
        // What the program does once its loop has ended.
        form.reset();
        display.reset();
    };

    {
        SCOPED_TRACE("the settings cannot be written");
        ASSERT_NO_FATAL_FAILURE(startDriving());
        // A folder where the settings file was: no one can write it now.
        std::filesystem::remove(home.SettingsFile());
        std::filesystem::create_directory(home.SettingsFile());
        const std::size_t from = tap->FrameCount();
        bool stoodWhenTheBoxOpened = false;
        int drivingFramesWhileOpen = 0;
        boxes.WhileOpen = [&](const std::string&) {
            stoodWhenTheBoxOpened = stopped(from, 2s).has_value();
            // Nobody presses OK for a while; the loop runs meanwhile.
            const std::size_t opened = tap->FrameCount();
            RunFor(500ms);
            for (const WireFrame& f : tap->Frames(opened))
                drivingFramesWhileOpen += f.frame.kind == boardsim::FrameKind::StepPeriod && f.frame.value != 0;
        };
        ASSERT_NO_FATAL_FAILURE(closeAndEnd());
        boxes.WhileOpen = nullptr;
        EXPECT_FALSE(boxes.Errors().empty()) << "the box was shown";
        EXPECT_TRUE(stoodWhenTheBoxOpened) << "the robot drove on while the box was open";
        EXPECT_EQ(drivingFramesWhileOpen, 0);
        std::filesystem::remove(home.SettingsFile());
    }
    {
        SCOPED_TRACE("another program holds the settings' lock");
        ASSERT_NO_FATAL_FAILURE(startDriving());
        const std::string lockFile = platform::FileLock::LockFileOf(home.SettingsFile().string());
        // The sleeping process itself holds the lock, so that ending it ends
        // the test's wait for it.
        ChildProcess holder("/bin/sh", {}, {"-c", "exec 9>\"$0\" && flock 9 && exec sleep 60", lockFile});
        ASSERT_TRUE(WaitUntil(
            [&] {
                const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
                const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
                if (fd >= 0)
                    ::close(fd);
                return held;
            },
            10s));
        const std::size_t from = tap->FrameCount();
        const Clock::time_point closing = Clock::now();
        ASSERT_NO_FATAL_FAILURE(closeAndEnd());
        const Clock::duration closed = Clock::now() - closing;
        const auto stop = stopped(from, 5s);
        ASSERT_TRUE(stop.has_value()) << "no stop at all";
        EXPECT_GE(closed, platform::FileLock::LongestWait) << "the lock did not hold the closing up: nothing tested";
        EXPECT_LT(*stop - closing, closed / 2) << "the stop waited for the lock";
        holder.Signal(SIGTERM);
    }
}

// A line that stops draining (an adapter that stalls, flow control held):
// the console goes on queueing, and when the line drains again the board
// must find only whole frames carrying periods somebody commanded. While it
// is stalled, the refresh frames waiting to go out hold no more than the
// line carries in a second, so that the first value after the stall is at
// most that old. The terminal's own buffer is filled first, so that
// nothing the console writes meanwhile finds room there.
TEST_F(ConsoleFaultTest, StalledLineGetsOnlyWholeCommandedFramesAndABoundedBacklog)
{
    // Filled before the console writes at all, so that none of its bytes
    // can fall in between the filler's.
    tap->Stall();
    const std::size_t filler = tap->FillLine();
    ASSERT_GT(filler, 0u);
    Start();

    serial::TCommPort& port = *form->Drive->Port;
    const int secondOfLine = 9600 / 10;
    std::set<int> commanded[2] = {{0}, {0}};
    const auto command = [&](int position) {
        form->TrackBar3->setValue(position);
        commanded[0].insert(form->Drive->Motor1->Protocol->StepPeriod);
        commanded[1].insert(form->Drive->Motor2->Protocol->StepPeriod);
    };
    // Four seconds of slider moves: the refresh alone brings 300 bytes a second.
    int most = 0;
    for (int i = 0; i < 40; ++i) {
        command(i % 2 ? 60 : -30);
        RunFor(100ms);
        most = std::max(most, port.OutQueCount());
    }
    EXPECT_LE(most, secondOfLine) << "bytes queued while the line stalls";
    RecordProperty("most_bytes_queued_while_stalled", most);

    // Mode switches pile up on top, until the port's buffer (4096 bytes)
    // has room for a period frame and a part of another only.
    for (int i = 0; i < 5000 && port.OutQueCount() < 4096 - 5; ++i)
        form->CheckBox1->setChecked(!form->CheckBox1->isChecked());
    for (int i = 0; i < 5; ++i) {
        command(i % 2 ? 90 : -10);
        RunFor(100ms);
    }
    command(45);
    const int last[2] = {form->Drive->Motor1->Protocol->StepPeriod, form->Drive->Motor2->Protocol->StepPeriod};

    tap->Drain();
    for (int m = 0; m < 2; ++m)
        EXPECT_TRUE(tap->WaitFor(
            0, [&](const WireFrame& f) { return IsPeriod(f, m) && f.frame.value == last[m]; }, 30s,
            [] { RunFor(5ms); }))
            << "motor " << m + 1 << "'s last period after the line drained";
    EXPECT_EQ(tap->ErrorBytes(), filler) << "bytes that began no frame, besides the filler";
    for (const WireFrame& f : tap->Frames())
        for (int m = 0; m < 2; ++m)
            if (IsPeriod(f, m)) {
                EXPECT_TRUE(commanded[m].count(f.frame.value)) << "motor " << m + 1 << " period " << f.frame.value;
            }
}

// On a line slower than the refresh the backlog stands at about a second:
// a line rate chosen then must still reach the board before the port
// switches, or the board stays at the old rate and the line is lost.
TEST_F(ConsoleFaultTest, ALineRateChosenOnASaturatedSlowLineReachesTheBoard)
{
    Start();
    ASSERT_TRUE(FramesFlow(*tap, 0));
    form->ComboBox2->setCurrentIndex(0);  // 2400 Bd
    emit form->ComboBox2->activated(0);
    ASSERT_EQ(form->Drive->Port->Baud(), 2400);
    form->TrackBar3->setValue(50);
    RunFor(3s);  // the refresh (300 B/s) fills the backlog at 240 B/s
    // A few mode switches just before (joystick buttons, say): 2 bytes each.
    for (int i = 0; i < 20; ++i)
        form->CheckBox1->setChecked(!form->CheckBox1->isChecked());
    RecordProperty("backlog_before_switch", form->Drive->Port->OutQueCount());
    const std::size_t from = tap->FrameCount();
    form->ComboBox2->setCurrentIndex(2);  // 9600 Bd
    emit form->ComboBox2->activated(2);
    ASSERT_EQ(form->Drive->Port->Baud(), 9600);
    const auto switched = Clock::now();
    EXPECT_TRUE(tap->WaitFor(
        from, [](const WireFrame& f) { return f.frame.kind == boardsim::FrameKind::LineRate && f.frame.value == 9600; },
        3s, [] { RunFor(5ms); }))
        << "the 9600 Bd announcement never reached the line";
    for (const WireFrame& f : tap->Frames(from))
        if (f.frame.kind == boardsim::FrameKind::LineRate) {
            EXPECT_EQ(f.frame.value, 9600) << "a torn announcement";
            EXPECT_LT(f.at, switched) << "announced after the port had switched";
        }
}

// At 2400 Bd the write thread hands the line a part of the backlog each
// pass. Choosing the port again (the same COM1) closes it: no frame may
// reach the line cut in two, to be completed by the next opening's bytes.
TEST_F(ConsoleFaultTest, ReopeningASaturatedSlowLineTearsNoFrame)
{
    Start();
    ASSERT_TRUE(FramesFlow(*tap, 0));
    form->ComboBox2->setCurrentIndex(0);  // 2400 Bd
    emit form->ComboBox2->activated(0);
    ASSERT_EQ(form->Drive->Port->Baud(), 2400);
    std::set<int> commanded[2] = {{0}, {0}};
    int position = 10;
    for (int round = 0; round < 5; ++round) {
        position = position == 10 ? 70 : 10;
        form->TrackBar3->setValue(position);
        commanded[0].insert(form->Drive->Motor1->Protocol->StepPeriod);
        commanded[1].insert(form->Drive->Motor2->Protocol->StepPeriod);
        RunFor(1500ms);
        // One mode switch (a 2-byte frame) in the backlog: the passes of
        // 24 bytes no longer fall on frame ends.
        form->CheckBox2->setChecked(!form->CheckBox2->isChecked());
        // Half step halves or doubles the period: that is commanded too.
        commanded[0].insert(form->Drive->Motor1->Protocol->StepPeriod);
        commanded[1].insert(form->Drive->Motor2->Protocol->StepPeriod);
        RunFor(300ms);
        emit form->ComboBox1->activated(0);  // COM1 again
    }
    RunFor(2s);
    EXPECT_EQ(tap->ErrorBytes(), 0u) << "bytes that began no frame";
    int strange = 0;
    for (const WireFrame& f : tap->Frames())
        for (int m = 0; m < 2; ++m)
            if (IsPeriod(f, m) && !commanded[m].count(f.frame.value) && ++strange < 5)
                ADD_FAILURE() << "motor " << m + 1 << " got period " << f.frame.value << ", never commanded";
    for (const WireFrame& f : tap->Frames())
        if (f.frame.kind == boardsim::FrameKind::LineRate && f.frame.value != 2400)
            ADD_FAILURE() << "line rate " << f.frame.value << " announced";
}

// ---------------------------------------------------------------------------
// The built program killed while it writes its settings.

// The settings and the calibration as a person may have left them: the same
// values the console writes, but spelled otherwise, so that the old and the
// new file differ in every line the console rewrites.
const char* const OldSettings =
    "REGEDIT4\r\n"
    "\r\n"
    "; kept by hand\r\n"
    "[HKEY_CURRENT_USER\\Software\\Vandermolt\\Kelmaris]\r\n"
    "\"WheelsDistance\"=HEX:C3,F5,28,5C,8F,C2,D5,3F\r\n"
    "\"WheelsDiameter\"=HEX:9A,99,99,99,99,99,B9,3F\r\n"
    "\"WheelsMinRevolutions\"=HEX:9A,99,99,99,99,99,B9,3F\r\n"
    "\"WheelsMaxRevolutions\"=HEX:00,00,00,00,00,00,08,40\r\n"
    "\"JoystickCalibrationMinX\"=DWORD:FFFFFED4\r\n"
    "\"JoystickCalibrationMinY\"=DWORD:FFFFFED4\r\n"
    "\"JoystickCalibrationMaxX\"=DWORD:0000012C\r\n"
    "\"JoystickCalibrationMaxY\"=DWORD:0000012C\r\n"
    "\"MoveSpeedMin\"=HEX:B8,1E,85,EB,51,B8,9E,3F\r\n"
    "\"MoveSpeedMax\"=HEX:33,33,33,33,33,33,D3,3F\r\n"
    "\"RotateSpeedMin\"=HEX:B8,1E,85,EB,51,B8,9E,3F\r\n"
    "\"RotateSpeedMax\"=HEX:33,33,33,33,33,33,D3,3F\r\n";
const char* const OldCalibration =
    "; by hand\r\n[range]\r\nMaxLeftUPX = 0x0\r\nMaxLeftUPy = 0x0\r\nMaxrightDownx = 0xFFFF\r\n"
    "MaxrightDowny = 0xFFFF\r\nMaxZ = 0xFFFF\r\nMinZ = 0x0\r\n[center]\r\nCenterX = 0x7FFF\r\nCenterY = 0x7FFF\r\n";

TEST(ConsoleProgramFaultTest, KilledWhileWritingItsSettingsLeavesTheOldOrTheNewFileWhole)
{
    Home home;
    WireTap tap(1);
    const std::filesystem::path program = home.Path() / "kelmaris";
    std::filesystem::copy_file(KELMARIS_PROGRAM, program);
    const std::filesystem::path calibration = home.Path() / "kelmaris.INI";
    std::filesystem::create_directories(home.SettingsFile().parent_path());
    // (The leak list matters only to a program built with the sanitizers.)
    const std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + home.Path().string(),
                                       std::string("LSAN_OPTIONS=suppressions=") + SYSTEM_LEAKS};
    const auto running = [&](std::size_t from) {
        return tap.WaitFor(from, [](const WireFrame& f) { return IsPeriod(f, 0); }, 60s).has_value();
    };

    // What a run that is let finish writes, and how long its closing takes.
    WriteText(home.SettingsFile(), OldSettings);
    WriteText(calibration, OldCalibration);
    Clock::duration closing{};
    {
        ChildProcess kelmaris(program.string(), env);
        ASSERT_TRUE(running(tap.FrameCount())) << "the console puts no frame on the line";
        const Clock::time_point term = Clock::now();
        kelmaris.Signal(SIGTERM);
        ASSERT_EQ(kelmaris.Wait(60s), 0);
        closing = Clock::now() - term;
    }
    const std::string newSettings = ReadText(home.SettingsFile());
    const std::string newCalibration = ReadText(calibration);
    ASSERT_NE(newSettings, OldSettings);
    ASSERT_NE(newCalibration, OldCalibration);

    std::random_device seedSource;
    const unsigned seed = seedSource();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    int oldOnes = 0;
    int newOnes = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        WriteText(home.SettingsFile(), OldSettings);
        WriteText(calibration, OldCalibration);
        ChildProcess kelmaris(program.string(), env);
        ASSERT_TRUE(running(tap.FrameCount()));
        // SIGTERM starts the closing, which writes both files; the kill
        // lands anywhere from before the writing to after it.
        kelmaris.Signal(SIGTERM);
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(closing) *
                           std::uniform_real_distribution<double>(0.0, 1.3)(random);
        std::this_thread::sleep_for(delay);
        kelmaris.Signal(SIGKILL);
        ASSERT_TRUE(kelmaris.Wait(60s));

        const std::string settings = ReadText(home.SettingsFile());
        EXPECT_TRUE(settings == OldSettings || settings == newSettings) << settings;
        (settings == OldSettings ? oldOnes : newOnes) += 1;
        const std::string ini = ReadText(calibration);
        EXPECT_TRUE(ini == OldCalibration || ini == newCalibration) << ini;
    }
    RecordProperty("rounds_with_the_old_settings", oldOnes);
    RecordProperty("rounds_with_the_new_settings", newOnes);
}

// The built program and one SIGTERM while a box of its own is open: at the
// start (a mistyped setting) or at the end (the settings cannot be written).
// The box closes at once, as if OK were pressed, and the program ends with
// everything saved that can be; it waits neither for a second signal nor
// for a person to press OK.
class ConsoleProgramQuitTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(KELMARIS_PROGRAM, program);
        std::filesystem::create_directories(home.SettingsFile().parent_path());
    }

    // Starts the console and waits until it drives the line, which its
    // timers do also while a box is open.
    std::unique_ptr<ChildProcess> Run()
    {
        auto kelmaris = Spawn();
        ExpectRunning();
        return kelmaris;
    }
    std::unique_ptr<ChildProcess> Spawn()
    {
        return std::make_unique<ChildProcess>(
            program.string(), std::vector<std::string>{"QT_QPA_PLATFORM=offscreen",
                                                       "XDG_CONFIG_HOME=" + home.Path().string(),
                                                       std::string("LSAN_OPTIONS=suppressions=") + SYSTEM_LEAKS});
    }
    void ExpectRunning()
    {
        const bool running =
            tap.WaitFor(tap.FrameCount(), [](const WireFrame& f) { return IsPeriod(f, 0); }, 60s).has_value();
        EXPECT_TRUE(running) << "the console puts no frame on the line";
    }

    // One SIGTERM: the program ends well within the bound (a hang is
    // endless; the bound only spares a loaded machine).
    void ExpectOneSignalEndsIt(ChildProcess& kelmaris)
    {
        kelmaris.Signal(SIGTERM);
        EXPECT_EQ(kelmaris.Wait(5s), std::optional<int>(0)) << "the program went on after the signal";
    }

    Home home;
    WireTap tap{1};
    const std::filesystem::path program = home.Path() / "kelmaris";
};

TEST_F(ConsoleProgramQuitTest, OneSignalDuringTheStartUpBoxEndsItAndTheSettingsAreRepaired)
{
    WriteText(home.SettingsFile(), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Vandermolt\\Kelmaris]\r\n"
                                   "\"WheelsDiameter\"=dword:00000001\r\n"
                                   "\"WheelsDistance\"=hex:ec,51,b8,1e,85,eb,d1,3f\r\n");
    auto kelmaris = Run();
    ExpectOneSignalEndsIt(*kelmaris);

    platform::TRegistry r(home.SettingsFile().string());
    ASSERT_TRUE(r.OpenKey(console::TMainForm::SettingsKey, false));
    EXPECT_EQ(r.ReadFloat("WheelsDiameter"), 0.1) << "repaired with its default";
    EXPECT_EQ(r.ReadFloat("WheelsDistance"), 0.28) << "the user's value kept";
    EXPECT_EQ(r.ReadFloat("MoveSpeedMax"), 0.3);
}

TEST_F(ConsoleProgramQuitTest, OneSignalDuringTheShutdownErrorBoxEndsIt)
{
    WriteText(home.SettingsFile(), OldSettings);
    auto kelmaris = Run();
    // A folder where the settings file was: no one can write it now, so the
    // closing shows "Failed to set data for ...".
    std::filesystem::remove(home.SettingsFile());
    std::filesystem::create_directory(home.SettingsFile());
    ExpectOneSignalEndsIt(*kelmaris);
    EXPECT_TRUE(std::filesystem::exists(home.Path() / "kelmaris.INI")) << "the calibration is written after the box";
}

// A crash on a pseudo-terminal whose far end stopped reading until it is
// full: the stop goes in place of what the far end has not read and is the
// last it reads once it drains. SIGTRAP (a library's fatal error) and SIGSYS
// (a sandbox) end the console as a crash does.
TEST_F(ConsoleProgramQuitTest, ACrashOnAStalledPseudoTerminalEndsWithTheStopWhenItDrains)
{
    for (const int signal : {SIGABRT, SIGSEGV, SIGTRAP, SIGSYS}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        auto kelmaris = Run();
        tap.Stall();
        ASSERT_GT(tap.FillLine(), 0u);
        std::this_thread::sleep_for(500ms);
        kelmaris->Signal(signal);
        const auto status = kelmaris->Wait(20s);
        ASSERT_TRUE(status.has_value()) << "the console went on";
        EXPECT_NE(*status, 0) << "it dies of the signal as it would have";
        tap.Drain();
        std::this_thread::sleep_for(2s);
        EXPECT_TRUE(StopReadLast(tap.Frames(), tap.ErrorBytes()));
    }
}

// A standard error whose reader has gone (a pager quit, a log collector
// that died) ends no console: what it says there is lost, the robot is not.
TEST_F(ConsoleProgramQuitTest, AStandardErrorWithNoReaderEndsNothing)
{
    int errors[2];
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    // The child is born with the pipe as its standard error (this process's
    // own for the moment it starts).
    const int ownErrors = ::dup(STDERR_FILENO);
    ::dup2(errors[1], STDERR_FILENO);
    auto kelmaris = Spawn();
    ::dup2(ownErrors, STDERR_FILENO);
    ::close(ownErrors);
    ::close(errors[1]);
    ExpectRunning();

    // Running; now the reader goes, and the line's loss is told to it.
    ::close(errors[0]);
    tap.HangUp();
    EXPECT_FALSE(kelmaris->Wait(3s).has_value()) << "the console ended";
    ExpectOneSignalEndsIt(*kelmaris);
}

} // namespace

// A pseudo-terminal (the simulated board without --pace, a serial-over-
// network bridge) whose far end stopped reading until it is full, as after
// a long stall: it cannot tell that backlog, and the console says so in the
// window once the line takes no more bytes, not before. Letting go of it
// (the window closed, another COM chosen) discards what it can of the old
// commands and ends with the stop, whole: the last thing the far end reads
// once it drains.
TEST_F(ConsoleFaultTest, LettingGoOfAStalledPseudoTerminalEndsWithTheStopWhenItDrains)
{
    enum class Way { Close, OtherCom };
    std::unique_ptr<WireTap> otherCom;
    for (const Way way : {Way::Close, Way::OtherCom}) {
        SCOPED_TRACE(way == Way::Close ? "window closed" : "COM2 chosen");
        tap.reset();
        tap = std::make_unique<WireTap>(1);
        testing::internal::CaptureStderr();
        Start();
        ASSERT_TRUE(FramesFlow(*tap, 0));
        form->TrackBar3->setValue(100);
        ASSERT_TRUE(tap->WaitFor(
            0, [&](const WireFrame& f) { return IsPeriod(f, 0) && f.frame.value != 0; }, 5s, [] { RunFor(5ms); }));
        EXPECT_EQ(Status(), "Otevřen");
        tap->Stall();
        RunFor(1s);
        ASSERT_GT(tap->FillLine(), 0u);
        EXPECT_TRUE(RunUntil([&] { return Status() == "Zablokován"; }, 10s)) << "shows " << Status();
        const std::string tip = form->Label1->toolTip().toStdString();
        EXPECT_NE(tip.find("COM1 has stopped taking bytes"), std::string::npos) << tip;

        if (way == Way::Close) {
            form->close();
            ASSERT_TRUE(RunUntil([&] { return !form->isVisible(); }));
            form.reset();
            display.reset();
        } else {
            otherCom = std::make_unique<WireTap>(2);
            form->ComboBox1->setCurrentIndex(1);
            emit form->ComboBox1->activated(1);
            ASSERT_EQ(form->Drive->Port->ComNumber(), 2);
            RunFor(500ms);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("pseudo-terminal"), std::string::npos) << "no warning before the stall: " << said;
        EXPECT_NE(said.find("kelmaris: " + tip), std::string::npos) << said;

        tap->Drain();
        // What the terminal kept is read at once.
        RunFor(2s);
        EXPECT_TRUE(StopReadLast(tap->Frames(), tap->ErrorBytes()));
        form.reset();
        display.reset();
    }
}

// The adapter is pulled out while the robot drives, and plugged back in
// (under the same name, a new device): the console opens it again by
// itself, with the robot standing and held, says so, and only the
// operator's "Rozjet" releases the board.
TEST_F(ConsoleFaultTest, ADeviceThatComesBackIsOpenedAgainWithTheRobotStandingAndHeld)
{
    Start();
    ASSERT_TRUE(RunUntil([&] { return Status() == "Otevřen"; }));
    form->TrackBar3->setValue(100);
    ASSERT_TRUE(FramesFlow(*tap, 0));
    ASSERT_EQ(form->Button3->text().toStdString(), "Zastavit");

    testing::internal::CaptureStderr();
    tap->HangUp();
    EXPECT_TRUE(RunUntil([&] { return Status() == "Zavřen"; }, 5s)) << "shows " << Status();
    RunFor(500ms);
    tap = std::make_unique<WireTap>(1);
    EXPECT_TRUE(RunUntil([&] { return Status() == "Otevřen"; }, 5s)) << "shows " << Status();
    ASSERT_TRUE(FramesFlow(*tap, 0));
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(form->Button3->text().toStdString(), "Rozjet") << "held";
    for (const console::TTrackBar* bar : {form->TrackBar1, form->TrackBar2, form->TrackBar3, form->TrackBar4})
        EXPECT_EQ(bar->value(), 0);
    const auto running = [](const WireFrame& f) { return f.frame.kind == boardsim::FrameKind::Running; };
    const auto frames = tap->Frames();
    const auto hold = std::find_if(frames.begin(), frames.end(), running);
    ASSERT_NE(hold, frames.end()) << "the hold reached the board";
    EXPECT_EQ(hold->frame.value, 0);
    for (const WireFrame& f : frames)
        for (int m = 0; m < 2; ++m)
            if (IsPeriod(f, m) && f.frame.value != 0)
                ADD_FAILURE() << "motor " << m + 1 << " got period " << f.frame.value;
    const std::string tip = form->Label1->toolTip().toStdString();
    EXPECT_NE(tip.find("is back"), std::string::npos) << tip;
    EXPECT_NE(said.find("kelmaris: " + tip + "\n"), std::string::npos) << said;
    EXPECT_TRUE(boxes.Errors().empty());

    // The operator releases it: the board runs, and the robot still stands.
    const std::size_t from = tap->FrameCount();
    form->Button3->click();
    EXPECT_TRUE(tap->WaitFor(
        from, [&](const WireFrame& f) { return running(f) && f.frame.value == 1; }, 5s, [] { RunFor(5ms); }));
    ASSERT_TRUE(FramesFlow(*tap, from));
    for (const WireFrame& f : tap->Frames(from))
        EXPECT_TRUE(!IsPeriod(f, 0) || f.frame.value == 0);
}
