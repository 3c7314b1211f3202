#pragma once

#include <istream>
#include <optional>
#include <string>

namespace boardsim {

// The square test's numbers over several runs, from the lab's record
// (board-sim --record): every row that closes a drive since a mark over
// most of a turn (270 degrees or more the console believed) is one run,
// clockwise on the screen when the belief turned the positive way (y grows
// downwards), counter-clockwise otherwise. Gaps are truth less belief.
struct DirectionSummary {
    int runs = 0;
    // Mean and spread (the sample standard deviation; 0 for a single run)
    // of the heading gap (rad) and of the position gap along and across the
    // start's heading (m).
    double heading = 0.0, headingSpread = 0.0;
    double along = 0.0, alongSpread = 0.0;
    double across = 0.0, acrossSpread = 0.0;
    double rolled = 0.0;  // m, mean
};

struct UmbmarkSummary {
    DirectionSummary clockwise;
    DirectionSummary counterClockwise;
    int rowsRead = 0;
    double track = 0.0;          // m, the console's track in the runs
    double wheelDiameter = 0.0;  // m, the console's wheel diameter in the runs
    // With runs both ways round: the track the console should reckon with,
    // b (1 + (θccw − θcw) / 4π), and how far the two wheels' diameters
    // differ as a fraction, (θcw + θccw) / 2 × b / 4L, L a side (a quarter
    // of the distance rolled).
    std::optional<double> correctedTrack;
    std::optional<double> wheelDifference;
};

// Reads a record; nothing, with error set, when it is not one, holds no
// run, or mixes runs reckoned with different geometries.
std::optional<UmbmarkSummary> SummariseRecord(std::istream& record, std::string& error);

// The summary for a person: a line per direction, then the corrections.
std::string FormatUmbmark(const UmbmarkSummary& summary);

} // namespace boardsim
