#include "tools/board-sim/StatusFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace boardsim {

namespace {

template <typename... Args>
std::string Format(const char* pattern, Args... args)
{
    char buffer[256];
    const int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
    return std::string(buffer, n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

std::string Modes(const MotorSnapshot& motor)
{
    return {motor.freewheel ? 'F' : '-', motor.halfStep ? 'H' : '-', motor.outputLines ? 'O' : '-'};
}

// JSON has no infinities or NaN; they cannot arise from a checked geometry,
// but a reader should never be handed an unparsable line.
std::string Number(double value)
{
    if (!std::isfinite(value))
        return "null";
    return Format("%.9g", value);
}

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
    line += Format(" %d  x %.2f y %.2f h %.0f  err %llu", s.lineRate, s.pose.x, s.pose.y,
                   s.pose.heading * 180.0 / std::numbers::pi, static_cast<unsigned long long>(s.errors));
    if (s.refusedLineRates > 0)
        line += Format("  rate %d refused (%llu)", s.lastRefusedLineRate.value_or(0),
                       static_cast<unsigned long long>(s.refusedLineRates));
    return line;
}

std::string JsonLine(const Snapshot& s)
{
    std::string line = "{\"time\":" + Number(s.time) + ",\"motors\":[";
    for (std::size_t i = 0; i < s.motors.size(); ++i) {
        const MotorSnapshot& m = s.motors[i];
        if (i > 0)
            line += ',';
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
    line += Format(",\"bytes\":%llu,\"frames\":%llu,\"errors\":%llu,\"refusedLineRates\":%llu,\"lastRefusedLineRate\":",
                   static_cast<unsigned long long>(s.bytes), static_cast<unsigned long long>(s.frames),
                   static_cast<unsigned long long>(s.errors), static_cast<unsigned long long>(s.refusedLineRates));
    line += s.lastRefusedLineRate ? std::to_string(*s.lastRefusedLineRate) : "null";
    line += Format(",\"watchdogMs\":%d,\"watchdogTrips\":%llu", s.watchdogMs,
                   static_cast<unsigned long long>(s.watchdogTrips));
    line += ",\"belief\":{\"x\":" + Number(s.belief.x) + ",\"y\":" + Number(s.belief.y) +
            ",\"heading\":" + Number(s.belief.heading) + "},\"gap\":" + Number(s.gap.distance) +
            ",\"gapHeading\":" + Number(s.gap.heading) + ",\"travelled\":" + Number(s.travelled);
    line += '}';
    return line;
}

} // namespace boardsim
