/*
 * Reads a record in CSV, picks out the rows that are square runs and reduces them to means,
 * spreads and two corrections. SummariseRecord finds columns by name, sorts the runs by direction
 * and has Summarise average each list; the corrections come last, as they need both means.
 * FormatUmbmark then turns the result into text. Angles are held in radians and lengths in metres;
 * degrees appear only in the record and the printed text.
 */
#include "tools/board-sim/UmbmarkSummary.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string_view>
#include <vector>

namespace boardsim {

namespace {

constexpr double kDegrees = 180.0 / std::numbers::pi;
constexpr double kWholeRun = 270.0;  // degrees the belief turned

// Splits at every comma and keeps empty fields, so "a,,b" gives three. The result holds at least
// one field, which makes front() valid for the caller. Quotes have no special meaning.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = line.find(',', begin);
        // For the last field comma is npos; the count is then huge and substr stops at the end of
        // the line.
        fields.push_back(line.substr(begin, comma - begin));
        if (comma == std::string::npos)
            return fields;
        begin = comma + 1;
    }
}

// Nothing for a blank field, which is how a record marks what is not known, and for text that is
// not wholly a finite number.
std::optional<double> Value(const std::string& text)
{
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Heading in radians, the others in metres. The order matters: runs are filled by position.
struct Run {
    double heading, along, across, rolled;
};

// Needs at least one value, since it divides by their number; Summarise returns before this when
// it has none.
void MeanAndSpread(const std::vector<double>& values, double& mean, double& spread)
{
    mean = 0.0;
    for (const double v : values)
        mean += v;
    mean /= static_cast<double>(values.size());
    double squares = 0.0;
    for (const double v : values)
        squares += (v - mean) * (v - mean);
    spread = values.size() > 1 ? std::sqrt(squares / static_cast<double>(values.size() - 1)) : 0.0;
}

DirectionSummary Summarise(const std::vector<Run>& runs)
{
    DirectionSummary out;
    out.runs = static_cast<int>(runs.size());
    // Leaves zeros with a count of 0, which FormatUmbmark shows as "no runs".
    if (runs.empty())
        return out;
    std::vector<double> heading, along, across, rolled;
    for (const Run& run : runs) {
        heading.push_back(run.heading);
        along.push_back(run.along);
        across.push_back(run.across);
        rolled.push_back(run.rolled);
    }
    double ignored = 0.0;
    MeanAndSpread(heading, out.heading, out.headingSpread);
    MeanAndSpread(along, out.along, out.alongSpread);
    MeanAndSpread(across, out.across, out.acrossSpread);
    MeanAndSpread(rolled, out.rolled, ignored);
    return out;
}

} // namespace

std::optional<UmbmarkSummary> SummariseRecord(std::istream& record, std::string& error)
{
    static const char* const kNeeded[] = {"turned_deg",       "gap_along_m",        "gap_across_m",
                                          "gap_since_heading_deg", "rolled_m", "console_track_m",
                                          "console_wheel_diameter_m"};
    // From a column's name to its place in the row. It stays empty until a header is read, which
    // is how a row before any header is noticed.
    std::map<std::string, std::size_t> column;
    std::vector<Run> clockwise, counterClockwise;
    UmbmarkSummary summary;
    std::optional<std::pair<double, double>> geometry;
    std::string line;
    while (std::getline(record, line)) {
        // A file with CR LF ends would otherwise leave the CR on the last field, and
        // RecordCsvHeader's last name, console_track_m, would not be found.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        const std::vector<std::string> fields = Fields(line);
        if (fields.front() == "event") {
            // Column names: a file gathered from several sessions repeats them.
            column.clear();
            for (std::size_t i = 0; i < fields.size(); ++i)
                column[fields[i]] = i;
            // Checking every name here lets field() below use at() without it throwing.
            for (const char* name : kNeeded)
                if (!column.count(name)) {
                    error = std::string("not a board-sim record: no column ") + name;
                    return std::nullopt;
                }
            continue;
        }
        if (column.empty()) {
            error = "not a board-sim record: no column names before the first row";
            return std::nullopt;
        }
        // Counts each row of data, also those passed over as no run.
        ++summary.rowsRead;
        const auto field = [&](const char* name) -> std::optional<double> {
            const std::size_t i = column.at(name);
            // A row cut short gives nothing for its missing fields and so does not count as a run.
            return i < fields.size() ? Value(fields[i]) : std::nullopt;
        };
        const auto turned = field("turned_deg");
        const auto heading = field("gap_since_heading_deg");
        const auto along = field("gap_along_m");
        const auto across = field("gap_across_m");
        const auto rolled = field("rolled_m");
        const auto track = field("console_track_m");
        const auto diameter = field("console_wheel_diameter_m");
        // The first mark, or a drive that was no square: not a run.
        if (!turned || !heading || !along || !across || !rolled || !track || !diameter ||
            std::abs(*turned) < kWholeRun)
            continue;
        // An exact comparison is enough, as the same text gives the same double. Only rows that
        // are runs get this far, so other drives may have another geometry.
        if (geometry && (geometry->first != *track || geometry->second != *diameter)) {
            error = "the runs were reckoned with different geometries (a track of " + std::to_string(geometry->first) +
                    " m and of " + std::to_string(*track) + " m): summarise each in a record of its own";
            return std::nullopt;
        }
        geometry = std::pair(*track, *diameter);
        (*turned > 0 ? clockwise : counterClockwise)
            .push_back({*heading / kDegrees, *along, *across, *rolled});
    }
    // The geometry is set by runs alone, so its absence also means that there was none.
    if (!geometry) {
        error = "no run in the record: a run is the drive between two marks (or a mark and the end) over at least "
                "270 degrees of turning";
        return std::nullopt;
    }
    summary.track = geometry->first;
    summary.wheelDiameter = geometry->second;
    summary.clockwise = Summarise(clockwise);
    summary.counterClockwise = Summarise(counterClockwise);
    // Each correction combines both directions, so with only one of them both stay unset.
    if (!clockwise.empty() && !counterClockwise.empty()) {
        const double cw = summary.clockwise.heading;
        const double ccw = summary.counterClockwise.heading;
        // With a track of 0.34 m, -0.03 rad clockwise and +0.03 counter-clockwise, 0.06 / 4 pi is
        // 0.00477 and the track becomes 0.3416 m.
        summary.correctedTrack = summary.track * (1.0 + (ccw - cw) / (4.0 * std::numbers::pi));
        // The mean distance of both ways over four sides: 4.2 m and 3.8 m rolled give a side of 1
        // m.
        const double side = (summary.clockwise.rolled + summary.counterClockwise.rolled) / 2.0 / 4.0;
        // Guards the division. With a side of 1 m, a track of 0.34 m and gaps of 0.02 rad both
        // ways, the difference is 0.0017, printed as +0.170 %.
        if (side > 0.0)
            summary.wheelDifference = (cw + ccw) / 2.0 * summary.track / (4.0 * side);
    }
    return summary;
}

std::string FormatUmbmark(const UmbmarkSummary& s)
{
    std::string out;
    char line[256];
    std::snprintf(line, sizeof line, "console's geometry: wheels %.4g m, track %.4g m; gaps are truth less belief\n",
                  s.wheelDiameter, s.track);
    out += line;
    // Pointers spare copying the summaries. Both pairs must have the same type to form one list.
    for (const auto& [name, d] : {std::pair{"clockwise", &s.clockwise}, std::pair{"counter-clockwise", &s.counterClockwise}}) {
        if (d->runs == 0) {
            std::snprintf(line, sizeof line, "%-18s no runs\n", name);
        } else {
            // The last figure is the straight distance of the mean gap: 3 cm along and 4 cm across
            // put the centre 5 cm off.
            std::snprintf(line, sizeof line,
                          "%-18s %d run%s: heading %+.2f\u00b0 \u00b1 %.2f\u00b0  along %+.1f \u00b1 %.1f cm  "
                          "across %+.1f \u00b1 %.1f cm  (centre %.1f cm off)\n",
                          name, d->runs, d->runs == 1 ? "" : "s", d->heading * kDegrees, d->headingSpread * kDegrees,
                          d->along * 100, d->alongSpread * 100, d->across * 100, d->acrossSpread * 100,
                          std::hypot(d->along, d->across) * 100);
        }
        out += line;
    }
    if (s.correctedTrack) {
        std::snprintf(line, sizeof line, "track: %.4f m \u2192 %.4f m  (b \u00d7 (1 + (\u03b8ccw \u2212 \u03b8cw) / 4\u03c0))\n",
                      s.track, *s.correctedTrack);
        out += line;
    } else {
        out += "track: needs runs both ways round\n";
    }
    // Can be missing although the track was corrected, when the runs rolled no distance; no line
    // is printed then.
    if (s.wheelDifference) {
        std::snprintf(line, sizeof line, "wheels differ by %+.3f %% of their diameter ((\u03b8cw + \u03b8ccw) / 2 \u00d7 b / 4L; "
                      "below 0 motor 1's wheel is the larger, above 0 motor 2's)\n",
                      *s.wheelDifference * 100);
        out += line;
    }
    // One direction with fewer than five runs is enough for the note, also when it has none.
    if (s.clockwise.runs < 5 || s.counterClockwise.runs < 5)
        out += "(five runs each way round make the means worth trusting; a single run also carries the slip)\n";
    return out;
}

} // namespace boardsim
