#include "platform/FileLineSink.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

namespace {

std::string Read(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ino_t Inode(const std::string& path)
{
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0 ? s.st_ino : 0;
}

} // namespace

// The lines arrive whole and in order; a file of the same name is replaced
// by another (a follower of the name sees a new file, not the old one cut
// short), and an unwritable place is refused at once.
TEST(FileLineSinkTest, WritesEveryLineInOrderIntoAFileMadeAnew)
{
    TempDir dir;
    const std::string path = dir / "log.csv";
    {
        std::ofstream(path) << "an old drive\n";
    }
    const ino_t old = Inode(path);
    // The old file held open, as a follower holds it: its inode cannot be reused.
    std::ifstream follower(path);
    std::string expected;
    {
        platform::FileLineSink sink(path);
        EXPECT_NE(Inode(path), old);
        for (int i = 0; i < 2000; ++i) {
            const std::string line = "row " + std::to_string(i) + "\n";
            expected += line;
            sink.Write(line);
        }
    }
    EXPECT_EQ(Read(path), expected);
    EXPECT_THROW(platform::FileLineSink((dir / "missing") + "/log.csv"), std::runtime_error);
}
