/*
 * Sets XDG_CONFIG_HOME and HOME for each case and checks the settings path: an absolute
 * XDG_CONFIG_HOME wins, then .config under an absolute HOME, and otherwise the name is empty.
 */
#include "console/SettingsFile.h"

#include "tests/support/EnvironmentVariable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(SettingsFileTest, ComesFromTheAbsoluteConfigurationFolder)
{
    struct Case {
        std::optional<std::string> xdg, home;
        std::string file;
    };
    // A relative or empty XDG_CONFIG_HOME counts as unset: "relative" with HOME /home/u ends up
    // under /home/u/.config.
    const Case cases[] = {
        {"/x/cfg", "/home/u", "/x/cfg/Vandermolt/Kelmaris.reg"},
        {"relative", "/home/u", "/home/u/.config/Vandermolt/Kelmaris.reg"},
        {"", "/home/u", "/home/u/.config/Vandermolt/Kelmaris.reg"},
        {std::nullopt, "/home/u", "/home/u/.config/Vandermolt/Kelmaris.reg"},
        {std::nullopt, "home/u", ""},
        {std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        ScopedEnvironmentVariable xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnvironmentVariable home("HOME", c.home);
        EXPECT_EQ(console::SettingsFileName(), c.file) << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
}

} // namespace
