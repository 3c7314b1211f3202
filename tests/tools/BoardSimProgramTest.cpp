/*
 * Runs the simulator as a child process and judges it from outside, by the link it puts under the
 * ports directory, what it writes, and its exit code. Each test sets up a config home of its own
 * before starting the child, so its links stay apart from the user's. Where a test sends bytes, it
 * first waits for the COM link, since there is no line to open before that. The program is then
 * ended by a signal, and Wait() gives the exit code that shows whether it shut down in order.
 */
#include "tools/board-sim/TtyLine.h"

#include "ChildProgram.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace boardsim::testing;
using namespace std::chrono_literals;

TEST(BoardSimProgramTest, JsonLinesShowTheFramesAndEachStopSignalCleansUp)
{
    // Left to its default action, each of these signals would kill the process and leave the link
    // behind; an exit code of 0 shows that the program caught it and ended by itself. Every signal
    // gets a fresh home and program.
    for (int stopSignal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(stopSignal);
        ScopedConfigHome home;
        const fs::path link = home.Ports() / "COM4";
        Program program({"--com", "4", "--json", "--interval", "20", "--wheel-diameter", "0.2"});
        ASSERT_TRUE(WaitUntil([&] { return fs::is_symlink(link); }));

        // Two frames, each a command byte and a signed 16-bit period, low byte first: 0xAB 0x07 is
        // 0x07AB = 1963, and 0x55 0xF8 is 0xF855 = 63573 - 65536 = -1963.
        const auto seen = SendAndAwaitStatus(program, link, {0x01, 0xAB, 0x07, 0x06, 0x55, 0xF8},
                                             [](const std::string& line) {
                                                 // Both periods have to stand in one line, as a
                                                 // status may be written between the two frames. The
                                                 // colon right before the digits keeps the first
                                                 // search from matching -1963.
                                                 return line.find("\"period\":1963") != std::string::npos &&
                                                        line.find("\"period\":-1963") != std::string::npos;
                                             });
        // Not an ASSERT, so the signal and clean-up checks still run after a miss; hence value_or
        // below. The speed is 1 / (8e-6 * 1963) / 200 * pi * 0.2 = 0.20005, and the search accepts
        // further digits after 0.2000.
        EXPECT_TRUE(seen);
        // Twice the wheel: about 0.2 m/s.
        EXPECT_NE(seen.value_or("").find("\"forwardSpeed\":0.2000"), std::string::npos) << seen.value_or("");

        program.Signal(stopSignal);
        EXPECT_EQ(program.Wait(), 0) << program.err;
        // symlink_status looks at the link itself. Following it would report a leftover link as
        // gone once its terminal had closed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
        EXPECT_NE(program.err.find("listening on " + link.string()), std::string::npos) << program.err;
    }
}

// Paced, the whole simulator takes bytes no faster than the line carries
// them: 1920 bytes at 9600 bit/s (ten bits a byte) take two seconds, however
// fast they were written. Unpaced, the same burst is read at once.
TEST(BoardSimProgramTest, PacedABurstTakesAsLongAsTheLineCarriesIt)
{
    struct Case {
        const char* pace;
        double atLeast;
        double atMost;
    };
    // Bounds with room for a busy machine: a paced read cannot be faster
    // than the line, only later.
    for (const Case c : {Case{"--pace", 1.7, 20.0}, Case{"--no-pace", 0.0, 1.5}}) {
        SCOPED_TRACE(c.pace);
        ScopedConfigHome home;
        const fs::path link = home.Ports() / "COM2";
        Program program({"--com", "2", "--json", "--interval", "20", c.pace});
        ASSERT_TRUE(WaitUntil([&] { return fs::is_symlink(link); }));

        // 320 refreshes of both periods: 1920 bytes.
        std::vector<std::uint8_t> burst;
        for (int i = 0; i < 320; ++i)
            burst.insert(burst.end(), {0x01, 0xAB, 0x07, 0x06, 0x55, 0xF8});
        // A line without the field counts as 0 bytes, so it can neither start nor end the
        // measurement. The 8 skips the key with its quotes and colon.
        const auto bytes = [](const std::string& line) {
            const auto at = line.find("\"bytes\":");
            return at == std::string::npos ? 0L : std::strtol(line.c_str() + at + 8, nullptr, 10);
        };
        // Reads at a fixed offset without searching, so the time has to stay the first field, with
        // exactly eight characters before its value.
        const auto time = [](const std::string& line) { return std::strtod(line.c_str() + 8, nullptr); };
        // The clock starts at the first status that shows any bytes, and both times are the
        // program's own, so start-up is not measured. What had already arrived by then shortens
        // the span a little, which is why the paced bound is 1.7 and not 2.0.
        const auto first = SendAndAwaitStatus(program, link, burst, [&](const std::string& line) { return bytes(line) > 0; });
        ASSERT_TRUE(first);
        std::optional<std::string> last;
        // Also ends when no line comes within 30 s; last then stays empty and the assertion below
        // reports it. Unpaced, the first status may already hold the whole burst, and the next
        // line ends the loop.
        while (const auto line = program.ReadLine(30s)) {
            if (bytes(*line) >= 1920) {
                last = line;
                break;
            }
        }
        ASSERT_TRUE(last) << "the burst never arrived whole";
        const double took = time(*last) - time(*first);
        EXPECT_GE(took, c.atLeast) << *last;
        EXPECT_LE(took, c.atMost) << *last;
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(), 0);
    }
}

TEST(BoardSimProgramTest, StatusLinesOneALineWhenNotOnATerminal)
{
    ScopedConfigHome home;
    Program program({"--interval", "20"});
    for (int i = 0; i < 3; ++i) {
        const auto line = program.ReadLine();
        ASSERT_TRUE(line);
        // rfind from position 0 can match only at the start, so this is a prefix test and the rest
        // of the line is free to vary.
        EXPECT_EQ(line->rfind("M1 0 0/s ---  M2 0 0/s ---  run 9600  x", 0), 0u) << *line;
        EXPECT_EQ(line->find('\r'), std::string::npos);
    }
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_NE(program.err.find("stopped"), std::string::npos) << program.err;
}

TEST(BoardSimProgramTest, QuietWritesNothingButStillRuns)
{
    ScopedConfigHome home;
    Program program({"--interval", "20", "--quiet", "--com", "6"});
    // With --quiet the link is the only sign that the program has started.
    ASSERT_TRUE(WaitUntil([&] { return fs::is_symlink(home.Ports() / "COM6"); }));
    // Five status intervals of 20 ms, enough for a line to show up if --quiet let one through.
    std::this_thread::sleep_for(100ms);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_EQ(program.out, "");
    EXPECT_EQ(program.err, "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.Ports() / "COM6")));
}

// Exit code 2 stands for arguments that cannot be used, 1 for a COM link that cannot be had.
TEST(BoardSimProgramTest, BadUseEndsWithAMessageAndTouchesNothing)
{
    ScopedConfigHome home;
    {
        Program program({"--com", "0"});
        EXPECT_EQ(program.Wait(), 2);
        EXPECT_NE(program.err.find("--com"), std::string::npos) << program.err;
        // Not even the directory is made, so the number has to be refused before anything is set
        // up.
        EXPECT_FALSE(fs::exists(home.Ports()));
    }
    {
        // An ordinary file sits where the default link, COM1, would go; the program must give up
        // and not replace it.
        fs::create_directories(home.Ports());
        std::ofstream(home.Ports() / "COM1") << "keep me";
        Program program({});
        EXPECT_EQ(program.Wait(), 1);
        EXPECT_NE(program.err.find("not a link"), std::string::npos) << program.err;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(home.Ports() / "COM1")));
    }
    {
        // A second simulator on a COM number that a running one serves.
        Program first({"--quiet", "--com", "3"});
        const fs::path link = home.Ports() / "COM3";
        ASSERT_TRUE(WaitUntil([&] { return fs::is_symlink(link); }));
        // Read before the second program starts, so that a link replaced by it would show as a
        // different target.
        const fs::path target = fs::read_symlink(link);
        Program second({"--quiet", "--com", "3"});
        // Checked ahead of Wait(), so a second simulator that keeps running fails here with a
        // clear message.
        ASSERT_TRUE(second.EndsWithin()) << "a second simulator runs on the same COM link";
        EXPECT_EQ(second.Wait(), 1);
        EXPECT_NE(second.err.find("board-sim: " + link.string() + " is served by another board-sim"),
                  std::string::npos)
            << second.err;
        EXPECT_EQ(fs::read_symlink(link), target) << "the first keeps its link";
        first.Signal(SIGTERM);
        EXPECT_EQ(first.Wait(), 0);
    }
    {
        // Short options are not bundled: the message names -q alone, although two letters were
        // given.
        Program program({"-qx"});
        EXPECT_EQ(program.Wait(), 2);
        EXPECT_NE(program.err.find("board-sim: unknown option '-q'"), std::string::npos) << program.err;
    }
    {
        Program program({"--help"});
        EXPECT_EQ(program.Wait(), 0);
        EXPECT_EQ(program.out.rfind("Usage: board-sim", 0), 0u) << program.out;
    }
}
