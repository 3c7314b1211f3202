#pragma once

// Helpers shared by the fuzz targets: a scratch folder for the settings files
// they write, and a check that stops the run with a message libFuzzer keeps
// beside the crashing input.

#include "tests/support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fuzzsupport {

// A private folder on a memory file system when there is one (the targets
// replace files tens of thousands of times a second), removed at exit.
class ScratchFolder : public TempDir {
public:
    ScratchFolder() : TempDir(Base()) {}

    // Empties the folder for the next input.
    void Clear() const
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(Path(), ec))
            std::filesystem::remove_all(entry.path(), ec);
    }

private:
    static std::filesystem::path Base()
    {
        return std::filesystem::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0
                   ? std::filesystem::path("/dev/shm")
                   : std::filesystem::temp_directory_path();
    }
};

inline void WriteFile(const std::string& file, const std::string& content)
{
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f || std::fwrite(content.data(), 1, content.size(), f) != content.size() || std::fclose(f) != 0) {
        std::perror(file.c_str());
        std::abort();
    }
}

inline std::string ReadFile(const std::string& file)
{
    std::string content;
    if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            content.append(buffer, n);
        std::fclose(f);
    }
    return content;
}

// A broken property: the message, then abort, which libFuzzer reports as a
// crash and saves the input for.
inline void Require(bool holds, const std::string& what)
{
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", what.c_str());
    std::abort();
}

} // namespace fuzzsupport
