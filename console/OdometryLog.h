#pragma once

#include "motor/OdometryRecord.h"
#include "platform/LineSink.h"

#include <functional>

namespace console {

// The console's odometry as it reckons it, published row by row (the format
// is motor::OdometryRecord's): what a simulated board follows to show the
// console's own belief, and a student's record of a drive. Writing costs the
// 100 ms step a formatted line handed to the sink, which never waits.
class TOdometryLog {
public:
    // Clock: the console's seconds since some fixed time. Writes the
    // header and the start row (the chassis's first pose).
    TOdometryLog(platform::LineSink& Sink, std::function<double()> Clock);

    // One odometry step just reckoned: the pose after it and the speeds it
    // was reckoned with.
    void Step(double X, double Y, double Heading, double ForwardSpeed, double AngularSpeed);
    // The console's "Reset": pose and speeds zeroed.
    void Reset();

    long long Ticks() const { return ticks_; }

private:
    void Write(motor::OdometryEvent Event, double X, double Y, double Heading, double ForwardSpeed,
               double AngularSpeed);

    platform::LineSink& sink_;
    std::function<double()> clock_;
    double start_ = 0.0;
    long long ticks_ = 0;
};

} // namespace console
