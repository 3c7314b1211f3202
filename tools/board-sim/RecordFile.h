#pragma once

#include "tools/board-sim/Simulator.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace boardsim {

// The lab's record as a CSV file the student names (board-sim --record):
// a row for each mark and for the run's end (StatusFormat's RecordCsvRow).
// Rows are added to what the file holds, so the runs of several sessions
// gather in one file; a new or empty file gets the column names first.
// Throws std::runtime_error when the file cannot be opened.
class RecordFile {
public:
    explicit RecordFile(const std::string& path);
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Written through at once: a run that is killed keeps its rows. False
    // when the file refused it.
    bool Write(std::string_view event, const Snapshot& snapshot);

private:
    std::FILE* file_ = nullptr;
};

} // namespace boardsim
