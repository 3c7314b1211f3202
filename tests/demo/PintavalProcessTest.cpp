// The built program, started as a user starts it and closed from outside.

#include "platform/settings/IniFile.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Whether the process's main thread blocks Signal: the program takes its quit
// signals that way, first thing, so from then on a signal cannot kill it.
bool Blocks(pid_t pid, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

// Waits for the process to end; the bound is generous (shared machine).
bool WaitForExit(pid_t pid, int& status, std::chrono::seconds timeout = std::chrono::seconds(60))
{
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class PintavalProcessTest : public testing::TestWithParam<int> {};

TEST_P(PintavalProcessTest, QuitSignalClosesTheWindowAndTheCalibrationIsWritten)
{
    // A copy of the program in a folder of its own: its calibration file is
    // named after the executable and lands beside it.
    TempDir dir;
    const std::string program = dir / "pintaval";
    std::filesystem::copy_file(PINTAVAL_PROGRAM, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    // The tests' own environment: the offscreen platform, no display needed.
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);

    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!Blocks(pid, GetParam()) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Blocks(pid, GetParam())) << "the program never took its quit signals";
    kill(pid, GetParam());

    int status = 0;
    if (!WaitForExit(pid, status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the program did not end";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string ini = dir / "pintaval.INI";
    ASSERT_TRUE(std::filesystem::exists(ini));
    const platform::TIniFile file(ini);
    // Nothing was calibrated: what was loaded at the start, the defaults.
    EXPECT_EQ(file.ReadInteger("Range", "MaxLeftUPX", 0), -32767);
    EXPECT_EQ(file.ReadInteger("Range", "MaxZ", 0), 32000);
    EXPECT_EQ(file.ReadString("Center", "CenterX", ""), "0");
}

INSTANTIATE_TEST_SUITE_P(Signals, PintavalProcessTest, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT    ? "SIGINT"
                                                : info.param == SIGTERM ? "SIGTERM"
                                                                        : "SIGHUP");
                         });

} // namespace
