#include "console/PortKeeper.h"

#include "console/ConsoleModel.h"
#include "motor/DifferentialDrive.h"
#include "platform/serial/LineRates.h"
#include "platform/serial/LinuxSerialDevice.h"
#include "platform/serial/PortProblem.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace console {

namespace {

// Told when it happens, not before: a pseudo-terminal whose far end reads
// has no backlog to speak of.
std::string DescribeStall(int ComNumber, bool DeviceTellsBacklog)
{
    const std::string com = "COM" + std::to_string(ComNumber);
    if (DeviceTellsBacklog)
        return com + " has stopped taking bytes: the line is held (flow control) or the adapter stalled. What the "
                     "console sends waits, and reaches the robot late if at all";
    return com + " has stopped taking bytes: its far end does not read (a simulated board or a bridge that stalled). "
                 "What the console sends waits, and reaches the robot late, behind older commands; choosing the port "
                 "again or closing the console drops what it can of them and ends with the stop";
}

} // namespace

TPortKeeper::TPortKeeper(motor::TDifferentialDrive& Drive, TConsoleModel& Model, TConsoleView& View)
    : drive_(Drive), model_(Model), view_(View)
{
}

bool TPortKeeper::LineOpen() const
{
    return drive_.Port->Open() && !drive_.Port->LineLost();
}

void TPortKeeper::SwitchTo(int ComNumber)
{
    reopenTicks_ = 0;
    awaitingDevice_ = false;
    portNotice_.clear();
    openedPath_.clear();
    LetGo();
    drive_.Port->SetOpen(false);
    drive_.Port->SetComNumber(ComNumber);
    drive_.Port->SetOpen(true);
    StartStanding();
}

bool TPortKeeper::ChangeLineRate(int Rate)
{
    if (!platform::SharedLineRate(Rate)) {
        const auto portRates = platform::PortLineRates();
        std::string why;
        if (std::ranges::find(portRates, Rate) == portRates.end())
            why = "the serial port cannot be set to it";
        if (Rate > platform::LargestAnnouncedRate)
            why += (why.empty() ? "" : ", and ") + std::string("the line-rate frame carries at most ") +
                   std::to_string(platform::LargestAnnouncedRate) + " bit/s, so the board would be told another rate";
        TellOnce(lineRateProblem_, "line rate " + std::to_string(Rate) + " Bd refused: " + why + "; the line stays at " +
                           std::to_string(drive_.Port->Baud()) + " Bd");
        return false;
    }
    TellOnce(lineRateProblem_, {});
    // The stops go out at the old rate, which the board still hears: after
    // the change nothing may reach it as garbage while it drives.
    LetGo();
    drive_.Motor1->Protocol->ChangeBaudRate(Rate);
    StartStanding();
    return true;
}

void TPortKeeper::TellOnce(std::string& Last, const std::string& Problem)
{
    if (Problem == Last)
        return;
    Last = Problem;
    if (!Problem.empty())
        view_.Notice(Problem);
}

void TPortKeeper::LetGo()
{
    // The sliders first: every refresh from now on carries period 0, so
    // nothing queued behind the stops can start the robot again.
    model_.AllToRest();
    // A stick still pushed must not take the sliders straight back.
    model_.AwaitStickAtRest();
    drive_.SendStop();
}

void TPortKeeper::StartStanding()
{
    if (!drive_.Port->Open())
        return;
    // The board behind a port just opened may still hold the periods it
    // heard last (a device that went away and came back), and knows
    // nothing of a hold pressed meanwhile.
    drive_.SendStop();
    model_.RepeatHold();
}

void TPortKeeper::Watch()
{
    WatchForDeviceBack();
    DescribeProblem();
    // The board's data is never used: take what has come and drop it.
    const int n = drive_.Port->InQueCount();
    if (n > 0) {
        std::vector<std::uint8_t> scratch(static_cast<std::size_t>(n));
        drive_.Port->GetBlock(scratch.data(), n);
    }
}

void TPortKeeper::DescribeProblem()
{
    // Described only when it changes: the description looks the device's
    // group up, which may ask a directory service.
    auto& port = *drive_.Port;
    const bool lost = port.LineLost();
    const int error = lost || port.Open() ? 0 : port.OpenError();
    stalled_ = port.LineStalled();
    const std::tuple key{port.ComNumber(), lost, error, stalled_};
    if (key == portProblemKey_)
        return;
    portProblemKey_ = key;
    std::string problem;
    if (lost)
        problem = platform::DescribeLineLost(port.ComNumber(), openedPath_);
    else if (error != 0)
        problem = platform::DescribeOpenFailure(port.ComNumber(), error);
    else if (stalled_)
        problem = DescribeStall(port.ComNumber(), port.ReportsOutputQueue());
    if (!problem.empty())
        portNotice_.clear();
    statusTip_ = problem.empty() ? portNotice_ : problem;
    TellOnce(portProblem_, problem);
}

void TPortKeeper::WatchForDeviceBack()
{
    if (reopenTicks_ > 0) {
        RetryTakingUp();
        return;
    }
    auto& port = *drive_.Port;
    const int com = port.ComNumber();
    if (!port.LineLost() && (port.Open() || !awaitingDevice_)) {
        awaitingDevice_ = false;
        deviceGone_ = false;
        // Where the port's device was found, for telling later whether the
        // same name leads to a device again (a COM link that goes with its
        // device would otherwise name the built-in port meanwhile).
        if (port.Open() && openedPath_.empty())
            openedPath_ = platform::SerialPortPath(com);
        return;
    }
    // Lost, and not taken up since (its retries given up, or stopped by the
    // device pulled out again): still waited for, to be plugged in again.
    awaitingDevice_ = true;
    // Back means gone first: a device that is still there (a terminal whose
    // far end hung up) is not opened again and again.
    const std::string path = platform::SerialPortPath(com);
    if (!platform::SerialDevicePresent(com) || (!openedPath_.empty() && path != openedPath_)) {
        deviceGone_ = true;
        return;
    }
    if (!deviceGone_)
        return;
    deviceGone_ = false;
    openedPath_.clear();
    // The device's node can come before the user may open it (a seat's
    // access list is added after the link): tried again for a while.
    if (!TakeUpAgain())
        reopenTicks_ = ReopenTicks;
}

void TPortKeeper::RetryTakingUp()
{
    auto& port = *drive_.Port;
    if (port.Open()) {
        reopenTicks_ = 0;
        return;
    }
    // Pulled out again while tried: gone, so that plugging it in again
    // takes it up.
    if (!platform::SerialDevicePresent(port.ComNumber())) {
        reopenTicks_ = 0;
        deviceGone_ = true;
        return;
    }
    --reopenTicks_;
    TakeUpAgain();
}

bool TPortKeeper::TakeUpAgain()
{
    auto& port = *drive_.Port;
    // Held before anything reaches the board, which may have kept its power
    // and the periods it heard last: only the operator releases it.
    model_.Hold();
    LetGo();
    port.SetOpen(false);
    port.SetOpen(true);
    StartStanding();
    if (!port.Open())
        return false;
    reopenTicks_ = 0;
    awaitingDevice_ = false;
    portNotice_ = platform::DescribeDeviceBack(port.ComNumber());
    view_.Notice(portNotice_);
    return true;
}

} // namespace console
