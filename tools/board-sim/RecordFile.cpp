/*
 * Appends CSV text built by StatusFormat's functions to one stdio stream, held open from
 * constructor to destructor.
 */
#include "tools/board-sim/RecordFile.h"

#include "tools/board-sim/StatusFormat.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace boardsim {

RecordFile::RecordFile(const std::string& path)
{
    file_ = std::fopen(path.c_str(), "ae");
    if (!file_)
        throw std::runtime_error("cannot write the record " + path + ": " + std::strerror(errno));
    // An append stream's initial position is implementation-defined; without this seek a filled
    // file could report 0 and get a second header.
    std::fseek(file_, 0, SEEK_END);
    if (std::ftell(file_) == 0) {
        const std::string header = RecordCsvHeader();
        std::fwrite(header.data(), 1, header.size(), file_);
        std::fflush(file_);
    }
}

RecordFile::~RecordFile()
{
    // Not null here, since a constructor that throws leaves no destructor to run.
    std::fclose(file_);
}

bool RecordFile::Write(std::string_view event, const Snapshot& snapshot)
{
    const std::string row = RecordCsvRow(event, snapshot);
    return std::fwrite(row.data(), 1, row.size(), file_) == row.size() && std::fflush(file_) == 0;
}

} // namespace boardsim
