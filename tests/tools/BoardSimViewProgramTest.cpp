/*
 * Covers the simulator with its window in two ways. The first two tests start it as a child
 * process, to see how it fails without a display and how it stops on a signal. The others build a
 * ViewProgram in the test itself: its constructor already makes the link and shows the window,
 * Run() then turns the event loop until the window closes, and a timer set beforehand does the
 * closing. The last one also feeds it a console's odometry file and reads back the record it
 * writes.
 */
#include "tools/board-sim/TtyLine.h"
#include "tools/board-sim/ViewProgram.h"

#include "ChildProgram.h"
#include "TestSupport.h"

#include "motor/OdometryRecord.h"
#include "tools/board-sim/BoardView.h"
#include "tools/board-sim/Simulator.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace boardsim::testing;
using namespace std::chrono_literals;

TEST(BoardSimViewProgramTest, WithoutADisplayTheWindowIsAClearErrorNotACrash)
{
    // An empty optional leaves the variable out of the environment, which is not the same as
    // setting it to an empty text.
    struct Case {
        const char* name;
        std::optional<std::string> display;
        std::optional<std::string> platform;
    };
    const Case cases[] = {
        {"no display at all", std::nullopt, std::nullopt},
        {"X11 asked for, no DISPLAY", std::nullopt, "xcb"},
        // Set, but nothing listens there: only Qt itself can find out.
        {"a display nobody serves", ":97", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedConfigHome home;
        // The environment has to be settled before the child starts, since the child inherits it
        // at that moment.
        ScopedEnvironment environment;
        environment.Set("DISPLAY", c.display);
        // Cleared in every case, or Qt could open the window on the Wayland session of whoever
        // runs the test.
        environment.Set("WAYLAND_DISPLAY", std::nullopt);
        environment.Set("QT_QPA_PLATFORM", c.platform);
        Program program({"--view", "--com", "3"});
        EXPECT_EQ(program.Wait(), 1) << program.err;
        EXPECT_NE(program.err.find("board-sim: --view"), std::string::npos) << program.err;
        EXPECT_NE(program.err.find("without --view"), std::string::npos) << program.err;
        EXPECT_FALSE(fs::exists(fs::symlink_status(home.Ports() / "COM3")));
    }
}

TEST(BoardSimViewProgramTest, WithTheWindowTheStatusGoesOnAndAStopSignalCleansUp)
{
    ScopedConfigHome home;
    ScopedEnvironment environment;
    // Qt's offscreen platform draws into memory, so the window opens on a machine without a
    // display.
    environment.Set("QT_QPA_PLATFORM", "offscreen");
    const fs::path link = home.Ports() / "COM5";
    Program program({"--view", "--com", "5", "--json", "--interval", "20"});
    ASSERT_TRUE(WaitUntil([&] { return fs::is_symlink(link); })) << program.err;

    // The first frame sets period 1963, the second (0x0A 0x00) stops the board. Both must show in
    // one status: stopping the board leaves the commanded period as it was.
    EXPECT_TRUE(SendAndAwaitStatus(program, link, {0x01, 0xAB, 0x07, 0x0A, 0x00}, [](const std::string& line) {
        return line.find("\"period\":1963") != std::string::npos &&
               line.find("\"running\":false") != std::string::npos;
    }));

    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << program.err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_NE(program.err.find("stopped"), std::string::npos) << program.err;
}

TEST(BoardSimViewProgramTest, ClosingTheWindowStopsTheSimulator)
{
    ScopedConfigHome home;
    boardsim::ProgramOptions options;
    options.simulator.com = 8;
    options.quiet = true;
    const fs::path link = home.Ports() / "COM8";

    boardsim::ViewProgram program(options, "board-sim");
    ASSERT_TRUE(fs::is_symlink(link));
    ASSERT_TRUE(program.View().isVisible());
    // The timer can fire only once Run() turns the event loop, so the window closes while the
    // program is running and not before.
    QTimer::singleShot(50, [&] { program.View().close(); });
    EXPECT_EQ(program.Run(), 0);
    // The program object is still alive here, so the link must go when Run() ends and not wait for
    // the destructor.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

// The lab's record: M in the window and the run's end each add a row, with
// the gaps grown since the mark before. The console here is its published
// odometry alone (the robot hears nothing and stands), so the gaps are
// exactly what the belief did: it drove a clockwise square ending 5 cm
// short and 2 cm to the left of where it began.
TEST(BoardSimViewProgramTest, EachMarkAndTheEndAreRowsOfTheRecordWithTheGapsSinceTheMark)
{
    ScopedConfigHome home;
    const std::string odometry = (home.Root() / "odometry.csv").string();
    const std::string record = (home.Root() / "record.csv").string();
    // The stream lives for this one statement, so each call has flushed and closed the file before
    // the next step waits for the program to read it.
    const auto append = [&](const std::string& text) { std::ofstream(odometry, std::ios::app) << text; };
    append(motor::OdometryLogHeader() + motor::FormatOdometryRecord({0, 0.0, motor::OdometryEvent::Start}));
    boardsim::ProgramOptions options;
    options.simulator.com = 9;
    options.simulator.consoleOdometry = odometry;
    options.record = record;
    options.quiet = true;
    boardsim::ViewProgram program(options, "board-sim");
    const auto tick = [&] { return program.GetSimulator().GetSnapshot().consoleTick; };
    // The first mark must fall on the start record; taken earlier, it would have no belief of the
    // console to measure from.
    ASSERT_TRUE(WaitUntil([&] { return tick() == 0; }));
    program.View().MarkStart();

    const double pi = std::numbers::pi;
    // The heading after each quarter turn. The last goes from 3 pi / 2 to 0, which has to count as
    // another quarter forward: the record is expected to show 360 degrees turned, not 0.
    const double corners[] = {pi / 2, pi, 3 * pi / 2, 0.0};
    for (int i = 0; i < 4; ++i)
        append(motor::FormatOdometryRecord({i + 1, 0.1 * (i + 1), motor::OdometryEvent::Step, i == 3 ? -0.05 : 0.3,
                                            i == 3 ? -0.02 : 0.3, corners[i], 0.19, 0.19}));
    // All four steps must have been read before the second mark, or its gaps would be those of an
    // unfinished drive.
    ASSERT_TRUE(WaitUntil([&] { return tick() == 4; }));
    program.View().MarkStart();
    QTimer::singleShot(50, [&] { program.View().close(); });
    EXPECT_EQ(program.Run(), 0);

    // Read only after Run() has returned, because the row for the end is written as the run
    // closes.
    std::ifstream in(record);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        // Empty fields between commas are kept, so the column numbers below hold even in rows with
        // blanks. Only an empty field at the very end of a line is dropped.
        for (std::string field; std::getline(split, field, ',');)
            fields.push_back(field);
        rows.push_back(fields);
    }
    // An ASSERT, since the checks below index straight into these rows.
    ASSERT_EQ(rows.size(), 4u) << "the column names, two marks and the end";
    EXPECT_EQ(rows[0][0], "event");
    // Ties the bare numbers below to a column: 15 is the gap along, with the turn before it and
    // the gaps across and in heading after it.
    EXPECT_EQ(rows[0][15], "gap_along_m");
    EXPECT_EQ(rows[1][0], "mark");
    EXPECT_EQ(rows[1][2], "console");
    EXPECT_EQ(rows[1][3], "0");
    EXPECT_EQ(rows[1][12], "") << "the first mark closes no drive";
    EXPECT_EQ(rows[2][0], "mark");
    EXPECT_EQ(rows[2][3], "4");
    EXPECT_EQ(rows[2][7], "-0.05") << "the belief's x";
    // Truth less belief: the robot stood, the belief went 5 cm back and 2 cm
    // to the right of where it began (y grows to the right of +x).
    EXPECT_NEAR(std::stod(rows[2][14]), 360.0, 1e-6) << "turned";
    // The mark was set at heading 0, so along is x and across is y: 0 - (-0.05) = 0.05 and 0 -
    // (-0.02) = 0.02. The heading gap is 0 although the belief went a full turn round.
    EXPECT_NEAR(std::stod(rows[2][15]), 0.05, 1e-9) << "along";
    EXPECT_NEAR(std::stod(rows[2][16]), 0.02, 1e-9) << "across";
    EXPECT_NEAR(std::stod(rows[2][17]), 0.0, 1e-9) << "heading";
    EXPECT_EQ(rows[3][0], "end");
    // The second mark began a new drive and the belief has not moved since, so the 5 cm from
    // before must not appear again.
    EXPECT_NEAR(std::stod(rows[3][15]), 0.0, 1e-9) << "nothing since the last mark";
}
