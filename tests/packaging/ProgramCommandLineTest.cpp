// The four programs' command lines as a user meets them: --help and
// --version print and end the program without a window (here there is no
// display to open one on), anything unknown is refused with status 2, and
// the manual pages name every option the help lists.

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int status = -1;  // exit status; -1 when it did not end by itself
    std::string out, err;
};

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// Runs a program with no display in its environment (so that a window it
// tried to open would end it with an error) and waits for it.
Outcome RunWithoutDisplay(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extraEnvironment = {})
{
    Outcome run;
    try {
        ChildProcess child(program, ChildSetup{arguments, extraEnvironment,
                                               {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, true});
        // Generous: the machine is shared. A program that opened a window and
        // waits for it never ends by itself (and is killed when child goes).
        const std::optional<int> status = child.Wait(std::chrono::seconds(30));
        if (status && *status < 128)
            run.status = *status;
        run.out = child.Output();
        run.err = child.Errors();
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    return run;
}

struct Program {
    const char* name;
    const char* path;
};

void PrintTo(const Program& p, std::ostream* os)
{
    *os << p.name;
}

const Program kPrograms[] = {
    {"kelmaris", KELMARIS_PROGRAM},
    {"pintaval", PINTAVAL_PROGRAM},
    {"board-sim", BOARD_SIM_PROGRAM},
    {"kelmaris-ports", KELMARIS_PORTS_PROGRAM},
};

class ProgramCommandLineTest : public testing::TestWithParam<Program> {};

TEST_P(ProgramCommandLineTest, HelpPrintsTheUsageAndEnds)
{
    const Program p = GetParam();
    const Outcome run = RunWithoutDisplay(p.path, {"--help"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FirstLine(run.out).rfind(std::string("Usage: ") + p.name, 0), 0u) << run.out;
    EXPECT_NE(run.out.find("--help"), std::string::npos);
    EXPECT_NE(run.out.find("--version"), std::string::npos);
    EXPECT_EQ(run.err, "");
}

TEST_P(ProgramCommandLineTest, VersionPrintsTheProjectsVersionAndEnds)
{
    const Program p = GetParam();
    const Outcome run = RunWithoutDisplay(p.path, {"--version"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(p.name) + " " + KELMARIS_VERSION + "\n");
    EXPECT_EQ(run.err, "");
}

TEST_P(ProgramCommandLineTest, AnUnknownOptionIsRefusedWithStatus2)
{
    const Program p = GetParam();
    const Outcome run = RunWithoutDisplay(p.path, {"--frobnicate"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    const std::string line = FirstLine(run.err);
    EXPECT_EQ(line.rfind(std::string(p.name) + ": ", 0), 0u) << run.err;
    EXPECT_NE(line.find("frobnicate"), std::string::npos) << run.err;
}

// Every long option the help lists, written as a manual page writes it.
TEST_P(ProgramCommandLineTest, TheManualPageNamesEveryOptionOfTheHelp)
{
    const Program p = GetParam();
    const Outcome run = RunWithoutDisplay(p.path, {"--help"});
    const std::string page = ReadFile(std::string(MANUAL_PAGES) + "/" + p.name + ".1");
    ASSERT_FALSE(page.empty());
    // "--" and a lower-case letter, then letters and hyphens. (Scanned by
    // hand: std::regex trips gcc's maybe-uninitialized warning in the
    // sanitizer build.)
    std::set<std::string> options;
    const std::string& out = run.out;
    for (std::size_t at = out.find("--"); at != std::string::npos; at = out.find("--", at + 2)) {
        std::size_t end = at + 2;
        if (end >= out.size() || !std::islower(static_cast<unsigned char>(out[end])))
            continue;
        while (end < out.size() && (std::islower(static_cast<unsigned char>(out[end])) || out[end] == '-'))
            ++end;
        options.insert(out.substr(at + 2, end - at - 2));
    }
    EXPECT_FALSE(options.empty());
    for (const std::string& name : options) {
        std::string escaped = "\\-\\-";
        for (char c : name)
            escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.find(escaped), std::string::npos) << p.name << ".1 does not name --" << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramCommandLineTest, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

// The desktop programs without a display: one line that says so, status 1,
// never Qt's abort.
TEST(DesktopProgramWithoutDisplay, SaysSoInOneLineAndEndsWithStatus1)
{
    for (const Program& p : {kPrograms[0], kPrograms[1]}) {
        SCOPED_TRACE(p.name);
        const Outcome run = RunWithoutDisplay(p.path, {});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
    }
}

// A display that is named but cannot be reached: one line naming it and
// status 1, not Qt's abort with its hint to reinstall.
TEST(DesktopProgramWithAnUnreachableDisplay, SaysSoInOneLineAndEndsWithStatus1)
{
    // No X server listens on so high a number.
    const std::string display = ":64999";
    for (const Program& p : {kPrograms[0], kPrograms[1]}) {
        SCOPED_TRACE(p.name);
        const Outcome run = RunWithoutDisplay(p.path, {}, {"DISPLAY=" + display});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find("DISPLAY=" + display), std::string::npos) << run.err;
    }
}

TEST(ConsoleLanguageOption, OnlyCzechAndEnglishAreTaken)
{
    const Outcome unknown = RunWithoutDisplay(KELMARIS_PROGRAM, {"--lang", "de"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(FirstLine(unknown.err).find("'de'"), std::string::npos) << unknown.err;
    // A known language gets as far as the display.
    const Outcome english = RunWithoutDisplay(KELMARIS_PROGRAM, {"--lang", "en"});
    EXPECT_EQ(english.status, 1);
    EXPECT_NE(english.err.find("no display"), std::string::npos) << english.err;
}

} // namespace
