#include "tools/board-sim/UmbmarkSummary.h"

#include "tools/board-sim/StatusFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

namespace {

constexpr double kDegrees = 180.0 / std::numbers::pi;

// A record's row closing a run: turned (deg), heading gap (deg), along and
// across (m); a 1 m square rolls 4 m.
std::string SquareRow(double turned, double heading, double along, double across, double track = 0.34)
{
    boardsim::Snapshot s;
    s.console = {0.1, track};
    s.sinceMark = boardsim::GapSinceMark{along, across, heading / kDegrees, turned / kDegrees, 4.0, 60.0};
    return boardsim::RecordCsvRow("mark", s);
}

} // namespace

// Runs both ways round: each direction's mean and spread, and the
// corrections the exercise takes from the means.
TEST(UmbmarkSummaryTest, EachDirectionsMeanAndSpreadAndTheTrackCorrection)
{
    boardsim::Snapshot first;
    std::string record = boardsim::RecordCsvHeader() + boardsim::RecordCsvRow("mark", first);  // the first mark: no run
    record += SquareRow(360, -10, -0.08, 0.08) + SquareRow(359.5, -12, -0.09, 0.07) + SquareRow(360.2, -11, -0.085, 0.09);
    record += SquareRow(-360, 8, -0.07, -0.06) + SquareRow(-360, 9, -0.075, -0.065);
    record += SquareRow(90, 5, 0, 0);  // a drive that was no square
    // Rows gathered from another session repeat the column names.
    record += boardsim::RecordCsvHeader() + SquareRow(-360.1, 10, -0.072, -0.055);
    std::istringstream in(record);
    std::string error;
    const auto summary = boardsim::SummariseRecord(in, error);
    ASSERT_TRUE(summary) << error;
    EXPECT_EQ(summary->clockwise.runs, 3);
    EXPECT_EQ(summary->counterClockwise.runs, 3);
    EXPECT_NEAR(summary->clockwise.heading * kDegrees, -11.0, 1e-6);
    EXPECT_NEAR(summary->clockwise.headingSpread * kDegrees, 1.0, 1e-6);
    EXPECT_NEAR(summary->counterClockwise.heading * kDegrees, 9.0, 1e-6);
    EXPECT_NEAR(summary->counterClockwise.headingSpread * kDegrees, 1.0, 1e-6);
    EXPECT_NEAR(summary->clockwise.along, -0.085, 1e-9);
    EXPECT_NEAR(summary->clockwise.alongSpread, 0.005, 1e-9);
    ASSERT_TRUE(summary->correctedTrack);
    EXPECT_NEAR(*summary->correctedTrack, 0.34 * (1 + (20.0 / kDegrees) / (4 * std::numbers::pi)), 1e-9);
    ASSERT_TRUE(summary->wheelDifference);
    EXPECT_NEAR(*summary->wheelDifference, (-1.0 / kDegrees) * 0.34 / 4.0, 1e-9);
    EXPECT_NE(boardsim::FormatUmbmark(*summary).find("track: 0.3400 m \u2192 0.3494 m"), std::string::npos)
        << boardsim::FormatUmbmark(*summary);
    // A negative difference, and what its sign means said with it.
    EXPECT_NE(boardsim::FormatUmbmark(*summary).find("wheels differ by -0.148 %"), std::string::npos)
        << boardsim::FormatUmbmark(*summary);
    EXPECT_NE(boardsim::FormatUmbmark(*summary).find("below 0 motor 1's wheel is the larger"), std::string::npos)
        << boardsim::FormatUmbmark(*summary);
}

TEST(UmbmarkSummaryTest, RefusesWhatIsNoRecordOrMixesGeometries)
{
    const std::pair<std::string, const char*> cases[] = {
        {"a,b,c\n1,2,3\n", "no column names"},
        {boardsim::RecordCsvHeader() + SquareRow(90, 1, 0, 0), "no run"},
        {boardsim::RecordCsvHeader() + SquareRow(360, -10, 0, 0) + SquareRow(-360, 9, 0, 0, 0.349), "different geometries"},
    };
    for (const auto& [text, problem] : cases) {
        std::istringstream in(text);
        std::string error;
        EXPECT_FALSE(boardsim::SummariseRecord(in, error)) << text;
        EXPECT_NE(error.find(problem), std::string::npos) << error;
    }
}
