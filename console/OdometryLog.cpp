/*
 * Turns each odometry event into one row for the sink, stamped with the step count and the seconds
 * since construction.
 */
#include "console/OdometryLog.h"

#include <utility>

namespace console {

// start_ is read through clock_, so clock_ must stay declared before it.
TOdometryLog::TOdometryLog(platform::LineSink& Sink, std::function<double()> Clock)
    : sink_(Sink), clock_(std::move(Clock)), start_(clock_())
{
    sink_.Write(motor::OdometryLogHeader());
    Write(motor::OdometryEvent::Start, 0, 0, 0, 0, 0);
}

void TOdometryLog::Step(double X, double Y, double Heading, double ForwardSpeed, double AngularSpeed)
{
    // Counted before writing: the first step's row carries tick 1, the start row 0.
    ++ticks_;
    Write(motor::OdometryEvent::Step, X, Y, Heading, ForwardSpeed, AngularSpeed);
}

void TOdometryLog::Reset()
{
    // Tick and time run on: a reset after 30 steps carries tick 30.
    Write(motor::OdometryEvent::Reset, 0, 0, 0, 0, 0);
}

void TOdometryLog::Write(motor::OdometryEvent Event, double X, double Y, double Heading, double ForwardSpeed,
                         double AngularSpeed)
{
    motor::OdometryRecord record;
    record.Tick = ticks_;
    record.Time = clock_() - start_;
    record.Event = Event;
    record.X = X;
    record.Y = Y;
    record.Heading = Heading;
    record.ForwardSpeed = ForwardSpeed;
    record.AngularSpeed = AngularSpeed;
    sink_.Write(motor::FormatOdometryRecord(record));
}

} // namespace console
