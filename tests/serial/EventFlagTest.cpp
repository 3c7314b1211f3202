// The port's handshake flag: what a wait consumes and what stays set.
#include "serial/EventFlag.h"

#include <gtest/gtest.h>

#include <thread>

using serial::TEventFlag;

TEST(EventFlagTest, AWaitConsumesAnAutoResetFlagAndLeavesAManualOneSet)
{
    struct Case {
        const char* name;
        bool manualReset;
        bool setAfterAWait;
    };
    const Case cases[] = {
        {"auto-reset", false, false},
        {"manual-reset", true, true},
    };
    for (const Case& c : cases) {
        TEventFlag flag(c.manualReset);
        EXPECT_FALSE(flag.WaitFor(0)) << c.name << ": a new flag is clear";
        flag.Set();
        EXPECT_TRUE(flag.WaitFor(0)) << c.name;
        // The wait above used up the auto-reset flag, so this one fails; the manual-reset flag
        // still succeeds.
        EXPECT_EQ(flag.WaitFor(0), c.setAfterAWait) << c.name;
        EXPECT_EQ(flag.WaitFor(0), c.setAfterAWait) << c.name;
        // The auto-reset flag is already clear here, so without this Set its check below would
        // pass even if Reset did nothing.
        flag.Set();
        flag.Reset();
        EXPECT_FALSE(flag.WaitFor(0)) << c.name << ": Reset clears it";
    }
}

TEST(EventFlagTest, ASetOnAnotherThreadEndsAWait)
{
    TEventFlag flag;
    std::thread setter([&] { flag.Set(); });
    // The Set may come before or during this wait; both must end it. EXPECT rather than ASSERT, so
    // that a failure still reaches the join: destroying a joinable std::thread terminates the
    // program.
    EXPECT_TRUE(flag.WaitFor(10000));
    setter.join();
}
