// The built program, started as a user starts it and closed from outside.

#include "platform/settings/IniFile.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <sys/types.h>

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
    ChildProcess pintaval(program, ChildSetup{});

    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!Blocks(pintaval.Pid(), GetParam()) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Blocks(pintaval.Pid(), GetParam())) << "the program never took its quit signals";
    pintaval.Signal(GetParam());

    // The bound is generous (shared machine); a program still running is
    // killed when pintaval goes.
    const std::optional<int> status = pintaval.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(status) << "the program did not end";
    ASSERT_LT(*status, 128) << "ended by signal " << *status - 128;
    EXPECT_EQ(*status, 0);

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
