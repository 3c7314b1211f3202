#include "tools/board-sim/TtyLine.h"
#include "tools/board-sim/ViewProgram.h"

#include "ChildProgram.h"
#include "TestSupport.h"

#include "tools/board-sim/BoardView.h"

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
        ScopedEnvironment environment;
        environment.Set("DISPLAY", c.display);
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
    environment.Set("QT_QPA_PLATFORM", "offscreen");
    const fs::path link = home.Ports() / "COM5";
    Program program({"--view", "--com", "5", "--json", "--interval", "20"});
    ASSERT_TRUE(WaitUntil([&] { return fs::is_symlink(link); })) << program.err;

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
    QTimer::singleShot(50, [&] { program.View().close(); });
    EXPECT_EQ(program.Run(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}
