/*
 * Turns a board's snapshot into text: a short line for a person, a JSON status object, and the
 * lab's record as JSON or CSV. Each form is built from the snapshot alone by appending pieces, and
 * no state is kept between calls. Fractions in JSON and CSV go through Number, which fixes the
 * decimal point whatever the locale. What is not known becomes null in JSON and an empty field in
 * CSV. The CSV header and row are separate lists whose order must agree.
 */
#include "tools/board-sim/StatusFormat.h"

#include "platform/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace boardsim {

namespace {

// Printf into a string. The compiler does not check the arguments against a pattern passed this
// way, so types must match by hand: strings as c_str(), 64-bit counters cast for %llu. Fractions
// printed here follow the locale, so the JSON builders pass only whole numbers and words.
template <typename... Args>
std::string Format(const char* pattern, Args... args)
{
    char buffer[256];
    const int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
    // snprintf returns the length the full text would have had, so it is capped at the 255
    // characters that fit; a failure gives an empty string. A longer piece loses its tail, which
    // would break a JSON line, so pieces are kept short.
    return std::string(buffer, n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

// One character for each mode at a fixed place, so the text is three wide in every state: half
// step alone gives "-H-".
std::string Modes(const MotorSnapshot& motor)
{
    return {motor.freewheel ? 'F' : '-', motor.halfStep ? 'H' : '-', motor.outputLines ? 'O' : '-'};
}

// JSON has no infinities or NaN; they cannot arise from a checked geometry,
// but a reader should never be handed an unparsable line. Always with a
// point: the window's toolkit puts the process into the user's locale.
std::string Number(double value)
{
    // The bare JSON word, without quotes. RecordCsvRow tests for this case itself first, as it
    // wants a blank instead.
    if (!std::isfinite(value))
        return "null";
    return platform::FormatGeneral(value, 9, platform::TFormatSettings{'.'});
}

constexpr double kDegrees = 180.0 / std::numbers::pi;

// Any source other than Console reads as "board", so a value added to the enum would need a case
// of its own here.
const char* SourceName(BeliefSource source)
{
    return source == BeliefSource::Console ? "console" : "board";
}

// The heading stays in radians, unlike in the CSV row.
std::string PoseJson(const Pose& pose)
{
    return "{\"x\":" + Number(pose.x) + ",\"y\":" + Number(pose.y) + ",\"heading\":" + Number(pose.heading) + '}';
}

// null, not an object of zeros, so a reader can tell that there was no mark from a gap of nothing.
std::string SinceMarkJson(const std::optional<GapSinceMark>& since)
{
    if (!since)
        return "null";
    return "{\"seconds\":" + Number(since->seconds) + ",\"rolled\":" + Number(since->rolled) +
           ",\"turned\":" + Number(since->turned) + ",\"along\":" + Number(since->along) +
           ",\"across\":" + Number(since->across) + ",\"heading\":" + Number(since->heading) + '}';
}

// Tests whether there is a tick, not its value, so tick 0 is written as 0.
std::string TickJson(const std::optional<long long>& tick)
{
    return tick ? std::to_string(*tick) : "null";
}

// JSON's own words for use with %s; a bool printed with %d would read 1 or 0.
const char* Boolean(bool value)
{
    return value ? "true" : "false";
}

} // namespace

std::string StatusLine(const Snapshot& s)
{
    std::string line;
    for (std::size_t i = 0; i < s.motors.size(); ++i) {
        const MotorSnapshot& m = s.motors[i];
        line += Format("M%zu %d %d/s %s  ", i + 1, m.period, m.framesPerSecond, Modes(m).c_str());
    }
    // Held by the watchdog, the robot stands whatever the run switch says.
    line += s.HeldByWatchdog() ? "WDOG" : s.running ? "run" : "STOP";
    // The heading is turned from radians into whole degrees: 1.5708 reads 90.
    line += Format(" %d  x %.2f y %.2f h %.0f  err %llu", s.lineRate, s.pose.x, s.pose.y,
                   s.pose.heading * 180.0 / std::numbers::pi, static_cast<unsigned long long>(s.errors));
    // Added only once a rate has been refused, which keeps the usual line short.
    if (s.refusedLineRates > 0)
        line += Format("  rate %d refused (%llu)", s.lastRefusedLineRate.value_or(0),
                       static_cast<unsigned long long>(s.refusedLineRates));
    return line;
}

// The keys are put together by hand, each piece bringing its own commas and braces, so a new field
// must keep the commas right on both sides.
std::string JsonLine(const Snapshot& s)
{
    std::string line = "{\"time\":" + Number(s.time) + ",\"motors\":[";
    for (std::size_t i = 0; i < s.motors.size(); ++i) {
        const MotorSnapshot& m = s.motors[i];
        // A comma before each motor but the first; without motors the array is a valid [].
        if (i > 0)
            line += ',';
        // The piece stops right after "speed": because the value must come from Number; the next
        // statement completes the object and has to follow directly.
        line += Format("{\"period\":%d,\"freewheel\":%s,\"halfStep\":%s,\"outputLines\":%s,"
                       "\"frames\":%llu,\"framesPerSecond\":%d,\"heldByWatchdog\":%s,\"stalled\":%s,\"speed\":",
                       m.period, Boolean(m.freewheel), Boolean(m.halfStep), Boolean(m.outputLines),
                       static_cast<unsigned long long>(m.framesReceived), m.framesPerSecond,
                       Boolean(m.heldByWatchdog), Boolean(m.stalled));
        line += Number(m.speed) + ",\"lostSteps\":" + Number(m.lostSteps) + '}';
    }
    line += Format("],\"running\":%s,\"lineRate\":%d,", Boolean(s.running), s.lineRate);
    line += "\"x\":" + Number(s.pose.x) + ",\"y\":" + Number(s.pose.y) + ",\"heading\":" + Number(s.pose.heading);
    line += ",\"forwardSpeed\":" + Number(s.speed.forward) + ",\"angularSpeed\":" + Number(s.speed.angular);
    // Ends on a key as well; the line after it supplies the number, or null when no rate was
    // refused.
    line += Format(",\"bytes\":%llu,\"frames\":%llu,\"errors\":%llu,\"refusedLineRates\":%llu,\"lastRefusedLineRate\":",
                   static_cast<unsigned long long>(s.bytes), static_cast<unsigned long long>(s.frames),
                   static_cast<unsigned long long>(s.errors), static_cast<unsigned long long>(s.refusedLineRates));
    line += s.lastRefusedLineRate ? std::to_string(*s.lastRefusedLineRate) : "null";
    line += Format(",\"watchdogMs\":%d,\"watchdogTrips\":%llu", s.watchdogMs,
                   static_cast<unsigned long long>(s.watchdogTrips));
    line += ",\"belief\":{\"x\":" + Number(s.belief.x) + ",\"y\":" + Number(s.belief.y) +
            ",\"heading\":" + Number(s.belief.heading) + "},\"gap\":" + Number(s.gap.distance) +
            ",\"gapHeading\":" + Number(s.gap.heading) + ",\"travelled\":" + Number(s.travelled);
    // The first literal is made a std::string because two C strings cannot be joined with +.
    line += std::string(",\"beliefSource\":\"") + SourceName(s.beliefSource) + "\",\"consoleTick\":" +
            TickJson(s.consoleTick) + ",\"beliefTurned\":" + Number(s.beliefTurned) +
            ",\"sinceMark\":" + SinceMarkJson(s.sinceMark);
    line += '}';
    return line;
}

// Begins with the key "record" where a status line begins with "time", so a reader of the mixed
// stream can tell them apart. The event goes between the quotes as it stands and must be a plain
// word.
std::string RecordJsonLine(std::string_view event, const Snapshot& s)
{
    std::string line = "{\"record\":\"" + std::string(event) + "\",\"time\":" + Number(s.time);
    line += ",\"truth\":" + PoseJson(s.pose) + ",\"belief\":" + PoseJson(s.belief);
    line += std::string(",\"beliefSource\":\"") + SourceName(s.beliefSource) + "\",\"consoleTick\":" +
            TickJson(s.consoleTick);
    line += ",\"gap\":" + Number(s.gap.distance) + ",\"gapHeading\":" + Number(s.gap.heading);
    line += ",\"sinceMark\":" + SinceMarkJson(s.sinceMark);
    line += ",\"console\":{\"wheelDiameter\":" + Number(s.console.wheelDiameter) +
            ",\"wheelDistance\":" + Number(s.console.wheelDistance) + "}}";
    return line;
}

// Twenty names in the order RecordCsvRow adds its fields. SummariseRecord finds its columns by
// these names and knows the header by its first field, "event", so renaming one breaks the reading
// of records.
std::string RecordCsvHeader()
{
    return "event,time_s,belief_source,console_tick,true_x_m,true_y_m,true_heading_deg,belief_x_m,belief_y_m,"
           "belief_heading_deg,gap_m,gap_heading_deg,since_mark_s,rolled_m,turned_deg,gap_along_m,gap_across_m,"
           "gap_since_heading_deg,console_wheel_diameter_m,console_track_m\n";
}

std::string RecordCsvRow(std::string_view event, const Snapshot& s)
{
    // Empty for what is not known; a spreadsheet shows a blank, not a 0.
    const auto number = [](double value) { return std::isfinite(value) ? Number(value) : std::string(); };
    std::string row(event);
    // The comma goes before each field, as the event already stands first without one. Nothing is
    // quoted, so no field may hold a comma.
    const auto add = [&row](const std::string& field) { row += ',' + field; };
    add(number(s.time));
    add(SourceName(s.beliefSource));
    add(s.consoleTick ? std::to_string(*s.consoleTick) : std::string());
    // Truth first, then belief, as the header has them.
    for (const Pose& pose : {s.pose, s.belief}) {
        add(number(pose.x));
        add(number(pose.y));
        add(number(pose.heading * kDegrees));
    }
    add(number(s.gap.distance));
    add(number(s.gap.heading * kDegrees));
    if (s.sinceMark) {
        const GapSinceMark& m = *s.sinceMark;
        for (const double value : {m.seconds, m.rolled, m.turned * kDegrees, m.along, m.across, m.heading * kDegrees})
            add(number(value));
    } else {
        // Six commas are six empty fields, one for each value of the other branch, so the
        // console's geometry stays in columns 19 and 20.
        row += ",,,,,,";
    }
    add(number(s.console.wheelDiameter));
    add(number(s.console.wheelDistance));
    return row + '\n';
}

} // namespace boardsim
