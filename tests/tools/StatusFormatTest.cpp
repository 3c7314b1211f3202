/*
 * Pins down the text made from a Snapshot: the JSON line, the record of a mark as JSON and CSV,
 * and the one-line terminal status. Most tests start from the fixed values of Sample and compare
 * whole strings or fragments, so a renamed key, a moved column or a changed rounding fails here.
 * No simulator runs; a default Snapshot stands for a board that has done nothing yet.
 */
#include "tools/board-sim/StatusFormat.h"

#include <gtest/gtest.h>

#include <limits>

using boardsim::Snapshot;

namespace {

Snapshot Sample()
{
    Snapshot s;
    s.time = 1.5;
    // The three switches are the opposite of motor 2's, so a formatter reading the wrong motor
    // shows up. The fields left out here keep their defaults, printed as no watchdog hold, no
    // stall and 0 lost steps.
    s.motors[0] = {1963, false, true, false, 120, 50, 0.05};
    s.motors[1] = {-1963, true, false, true, 119, 49, -0.1, true, true, 12.5};
    s.running = false;
    s.lineRate = 115200;
    s.pose = {1.25, -0.5, -1.5707963267948966};
    s.speed = {0.075, 0.25};
    s.bytes = 731;
    // Not the sum of the motors' frames, 120 + 119 = 239, so the printed total must come from this
    // field.
    s.frames = 242;
    s.errors = 3;
    s.refusedLineRates = 2;
    s.lastRefusedLineRate = 12345;
    s.watchdogMs = 500;
    s.watchdogTrips = 1;
    s.belief = {1.5, -0.25, 0.5};
    s.gap = {0.125, -0.25};
    s.travelled = 3.5;
    return s;
}

} // namespace

TEST(StatusFormatTest, JsonLineCarriesTheWholeSnapshot)
{
    // Numbers carry nine significant digits, which turns -1.5707963267948966 into -1.57079633.
    // Sample sets no console tick and no mark, so both print as null.
    EXPECT_EQ(boardsim::JsonLine(Sample()),
              "{\"time\":1.5,\"motors\":["
              "{\"period\":1963,\"freewheel\":false,\"halfStep\":true,\"outputLines\":false,"
              "\"frames\":120,\"framesPerSecond\":50,\"heldByWatchdog\":false,\"stalled\":false,\"speed\":0.05,\"lostSteps\":0},"
              "{\"period\":-1963,\"freewheel\":true,\"halfStep\":false,\"outputLines\":true,"
              "\"frames\":119,\"framesPerSecond\":49,\"heldByWatchdog\":true,\"stalled\":true,\"speed\":-0.1,\"lostSteps\":12.5}],"
              "\"running\":false,\"lineRate\":115200,\"x\":1.25,\"y\":-0.5,\"heading\":-1.57079633,"
              "\"forwardSpeed\":0.075,\"angularSpeed\":0.25,"
              "\"bytes\":731,\"frames\":242,\"errors\":3,\"refusedLineRates\":2,\"lastRefusedLineRate\":12345,"
              "\"watchdogMs\":500,\"watchdogTrips\":1,"
              "\"belief\":{\"x\":1.5,\"y\":-0.25,\"heading\":0.5},\"gap\":0.125,\"gapHeading\":-0.25,\"travelled\":3.5,"
              "\"beliefSource\":\"board\",\"consoleTick\":null,\"beliefTurned\":0,\"sinceMark\":null}");
}

// The record's row of a mark: the time, both poses, where the belief came
// from and the gaps since the mark before, in the JSON stream (SI units)
// and in the student's CSV (headings in degrees, units in the names).
TEST(StatusFormatTest, AMarksRowCarriesBothPosesAndTheGapsSinceTheMark)
{
    Snapshot s = Sample();
    s.beliefSource = boardsim::BeliefSource::Console;
    s.consoleTick = 412;
    // The order here is along, across, heading, turned, rolled, seconds; the outputs put seconds,
    // rolled and turned first.
    s.sinceMark = boardsim::GapSinceMark{-0.05, 0.02, -0.1, 6.3, 4.0, 61.5};
    EXPECT_EQ(boardsim::RecordJsonLine("mark", s),
              "{\"record\":\"mark\",\"time\":1.5,\"truth\":{\"x\":1.25,\"y\":-0.5,\"heading\":-1.57079633},"
              "\"belief\":{\"x\":1.5,\"y\":-0.25,\"heading\":0.5},\"beliefSource\":\"console\",\"consoleTick\":412,"
              "\"gap\":0.125,\"gapHeading\":-0.25,"
              "\"sinceMark\":{\"seconds\":61.5,\"rolled\":4,\"turned\":6.3,\"along\":-0.05,\"across\":0.02,\"heading\":-0.1},"
              "\"console\":{\"wheelDiameter\":0.1,\"wheelDistance\":0.34}}");
    EXPECT_EQ(boardsim::RecordCsvHeader(),
              "event,time_s,belief_source,console_tick,true_x_m,true_y_m,true_heading_deg,belief_x_m,belief_y_m,"
              "belief_heading_deg,gap_m,gap_heading_deg,since_mark_s,rolled_m,turned_deg,gap_along_m,gap_across_m,"
              "gap_since_heading_deg,console_wheel_diameter_m,console_track_m\n");
    // Radians become degrees without wrapping: 6.3 turned gives 360.963411, more than a full
    // circle. Unlike the JSON record, the row ends with its own newline.
    EXPECT_EQ(boardsim::RecordCsvRow("mark", s),
              "mark,1.5,console,412,1.25,-0.5,-90,1.5,-0.25,28.6478898,0.125,-14.3239449,61.5,4,360.963411,-0.05,0.02,"
              "-5.72957795,0.1,0.34\n");
    // The first mark has no mark before it: those fields stay empty.
    s.sinceMark.reset();
    // The tick goes as well, so its field is empty too, while the commas remain and keep the later
    // columns under their headers.
    s.consoleTick.reset();
    s.beliefSource = boardsim::BeliefSource::Board;
    EXPECT_EQ(boardsim::RecordCsvRow("mark", s),
              "mark,1.5,board,,1.25,-0.5,-90,1.5,-0.25,28.6478898,0.125,-14.3239449,,,,,,,0.1,0.34\n");
}

TEST(StatusFormatTest, JsonLineStaysParsable)
{
    Snapshot s;
    // JSON has no literal for NaN or infinity, so such values must come out as null.
    s.pose.x = std::numeric_limits<double>::quiet_NaN();
    s.speed.angular = std::numeric_limits<double>::infinity();
    const std::string line = boardsim::JsonLine(s);
    EXPECT_NE(line.find("\"x\":null"), std::string::npos) << line;
    EXPECT_NE(line.find("\"angularSpeed\":null"), std::string::npos) << line;
    EXPECT_NE(line.find("\"lastRefusedLineRate\":null"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(StatusFormatTest, StatusLineShowsEveryReadout)
{
    const std::string line = boardsim::StatusLine(Sample());
    // Switches print as F, H and O in that order, with a dash for one that is off. Motor 2 is held
    // by the watchdog, so WDOG stands in the state's place although running is false too.
    for (const char* part : {"M1 1963 50/s -H-", "M2 -1963 49/s F-O", "WDOG 115200  x", "x 1.25 y -0.50 h -90 ",
                             "err 3", "rate 12345 refused (2)"})
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
    for (char c : line)
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "not plain ASCII: " << line;

    Snapshot halted = Sample();
    // With no motor held by the watchdog, running being false is what shows, as STOP.
    halted.motors[1].heldByWatchdog = false;
    EXPECT_NE(boardsim::StatusLine(halted).find("STOP 115200  x"), std::string::npos) << boardsim::StatusLine(halted);

    const std::string plain = boardsim::StatusLine(Snapshot{});
    EXPECT_NE(plain.find("run 9600  x"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("refused"), std::string::npos) << plain;
    // Driving in an ordinary state, it fits an 80-column terminal.
    Snapshot busy;
    busy.motors[0] = {-1963, true, true, true, 1, 50, 0};
    busy.motors[1] = {-1963, true, true, true, 1, 50, 0};
    busy.lineRate = 115200;
    busy.pose = {-1.5, -2.5, -3.0};
    // Strictly under 80 leaves the last column free, with negative periods and all switches on to
    // lengthen the line.
    EXPECT_LT(boardsim::StatusLine(busy).size(), 80u) << boardsim::StatusLine(busy);
}
