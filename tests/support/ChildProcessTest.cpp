#include "tests/support/ChildProcess.h"

#include "tests/support/EnvironmentVariable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

// The child's environment as env prints it, one entry a line.
std::string EnvironmentOf(ChildSetup Setup)
{
    ChildProcess child("/usr/bin/env", std::move(Setup));
    // Generous: the machine is shared.
    EXPECT_EQ(child.Wait(std::chrono::seconds(30)), std::optional<int>(0));
    return "\n" + child.Output();
}

// An entry given for the child replaces this process's entry of that name
// (a program reads the first one it finds, which would be the old one), and
// a name taken out is gone.
TEST(ChildProcessTest, GivenEntriesReplaceInheritedOnesAndRemovedNamesAreGone)
{
    ScopedEnvironmentVariable given("KELMARIS_CHILD_GIVEN", "inherited");
    ScopedEnvironmentVariable removed("KELMARIS_CHILD_REMOVED", "inherited");
    ScopedEnvironmentVariable kept("KELMARIS_CHILD_KEPT", "inherited");

    const std::string env = EnvironmentOf(ChildSetup{{}, {"KELMARIS_CHILD_GIVEN=given"}, {"KELMARIS_CHILD_REMOVED"}, false});

    EXPECT_NE(env.find("\nKELMARIS_CHILD_GIVEN=given\n"), std::string::npos) << env;
    EXPECT_EQ(env.find("\nKELMARIS_CHILD_GIVEN=inherited\n"), std::string::npos) << env;
    EXPECT_EQ(env.find("\nKELMARIS_CHILD_REMOVED="), std::string::npos) << env;
    EXPECT_NE(env.find("\nKELMARIS_CHILD_KEPT=inherited\n"), std::string::npos) << env;
}

} // namespace
