/*
 * Turns odometry records into comma-separated rows and back, with no state kept between calls.
 * Angles are radians in a record and degrees in a row, so the writer multiplies and the reader
 * divides by one factor. The reader splits a line at its commas, checks the field count and the
 * event word, then converts the numbers; a failure at any stage yields nothing.
 */
#include "motor/OdometryRecord.h"

#include "platform/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

namespace motor {

namespace {

constexpr double kDegrees = 180.0 / std::numbers::pi;

// Always a point: the console runs in the user's locale, and a decimal
// comma would split a row's columns. Ten significant digits: below a
// nanometre on a classroom floor, and a row a person can still read.
std::string Number(double Value)
{
    // Infinities of either sign become nan too, so the row keeps its eight fields.
    if (!std::isfinite(Value))
        return "nan";
    return platform::FormatGeneral(Value, 10, platform::TFormatSettings{'.'});
}

const char* EventName(OdometryEvent Event)
{
    switch (Event) {
    case OdometryEvent::Start: return "start";
    case OdometryEvent::Step: return "step";
    case OdometryEvent::Reset: return "reset";
    }
    return "step";
}

template <typename T>
bool Parse(std::string_view Text, T& Value)
{
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    // The number must fill the whole field: "0.5m" stops at the m and is refused.
    return !Text.empty() && error == std::errc() && end == Text.data() + Text.size();
}

} // namespace

std::string OdometryLogHeader()
{
    return "# Kelmaris odometry: the console's dead reckoning, a row per 100 ms step and one per Reset\n"
           "tick,time_s,event,x_m,y_m,heading_deg,forward_m_s,angular_deg_s\n";
}

std::string FormatOdometryRecord(const OdometryRecord& Record)
{
    std::string row = std::to_string(Record.Tick);
    for (const std::string& field :
         {Number(Record.Time), std::string(EventName(Record.Event)), Number(Record.X), Number(Record.Y),
          Number(Record.Heading * kDegrees), Number(Record.ForwardSpeed), Number(Record.AngularSpeed * kDegrees)})
        row += ',' + field;
    return row + '\n';
}

std::optional<OdometryRecord> ParseOdometryRecord(std::string_view Line)
{
    while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r'))
        Line.remove_suffix(1);
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t comma = Line.find(',');
        // With no comma left, substr takes the rest, so a trailing comma yields an empty last
        // field.
        fields.push_back(Line.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        Line.remove_prefix(comma + 1);
    }
    // The log's opening comment has one comma, so two fields, and ends here; the column names make
    // eight and fail at the event word.
    if (fields.size() != 8)
        return std::nullopt;
    OdometryRecord record;
    if (fields[2] == "start")
        record.Event = OdometryEvent::Start;
    else if (fields[2] == "step")
        record.Event = OdometryEvent::Step;
    else if (fields[2] == "reset")
        record.Event = OdometryEvent::Reset;
    else
        return std::nullopt;
    double heading = 0.0;
    double angular = 0.0;
    if (!Parse(fields[0], record.Tick) || !Parse(fields[1], record.Time) || !Parse(fields[3], record.X) ||
        !Parse(fields[4], record.Y) || !Parse(fields[5], heading) || !Parse(fields[6], record.ForwardSpeed) ||
        !Parse(fields[7], angular))
        return std::nullopt;
    record.Heading = heading / kDegrees;
    record.AngularSpeed = angular / kDegrees;
    // from_chars accepts "nan", so a row with an undefined pose is refused only here; an undefined
    // speed passes.
    if (!std::isfinite(record.X) || !std::isfinite(record.Y) || !std::isfinite(record.Heading))
        return std::nullopt;
    return record;
}

} // namespace motor
