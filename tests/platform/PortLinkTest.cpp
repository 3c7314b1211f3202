#include "platform/serial/PortLink.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A link that cannot take its name (a folder holds it) is reported with its
// path, and nothing of the attempt is left beside it for the next run to
// trip over.
TEST(PortLinkTest, AFailedReplacementLeavesNothingBesideTheLink)
{
    TempDir folder;
    const std::string link = folder / "COM1";
    fs::create_directories(fs::path(link) / "inside");

    const std::string failure = platform::ReplacePortLink(link, "/dev/null");

    EXPECT_EQ(failure.rfind("cannot replace " + link + ": ", 0), 0u) << failure;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"COM1"});
}

// The folder cannot be made where a file stands in its way: the message
// names the folder and the system's reason.
TEST(PortLinkTest, AFolderThatCannotBeMadeIsNamedWithTheReason)
{
    TempDir folder;
    WriteText(folder / "Vandermolt", "a file, not a folder");
    const std::string ports = folder / "Vandermolt/ports";

    EXPECT_EQ(platform::MakePortLinkFolder(ports + "/COM1"), "cannot create " + ports + ": Not a directory");
    EXPECT_EQ(platform::MakePortLinkFolder(folder / "ports/COM1"), "");
    EXPECT_TRUE(fs::is_directory(folder / "ports"));
}

} // namespace
