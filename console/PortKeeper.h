#pragma once

#include <string>
#include <tuple>

namespace motor {
class TDifferentialDrive;
}

namespace console {

class TConsoleModel;
class TConsoleView;

// The console's rules for the serial port the robot hangs on, without a
// window: the robot is let go of only standing (another COM, a line rate, a
// device come back), a port taken up starts it standing, a line rate that
// either end could not follow is refused, and why the port is closed is
// told once for each new reason, a line that stopped taking bytes among them. Lines for the operator go to the view's
// Notice.
class TPortKeeper {
public:
    TPortKeeper(motor::TDifferentialDrive& Drive, TConsoleModel& Model, TConsoleView& View);

    // The operator chose COM ComNumber (also the one already open): the
    // port is closed and opened on it.
    void SwitchTo(int ComNumber);
    // The operator chose a line rate. False when it is refused (the line
    // stays at the rate in force, nothing reaches the board); why is in
    // LineRateProblem().
    bool ChangeLineRate(int Rate);
    // Ten times a second: a device that came back is opened again, held
    // (tried for some five seconds while it will not open yet);
    // why the port is closed is described when it changes; what the board
    // sent is dropped.
    void Watch();

    // After the port was opened (also the start's): both motors' stops, then
    // the run/stop frame the console shows. The board may still be held, or
    // hold the periods it heard last, from whoever drove it before.
    void StartStanding();

    // Open, and its device still there.
    bool LineOpen() const;
    // Open, but the line has stopped taking bytes (its far end does not
    // read, flow control holds it): what the console sends waits.
    bool LineStalled() const { return stalled_; }
    // The status label's tooltip: why the port is closed, or what happened
    // to it last (a device back), or nothing.
    const std::string& StatusTip() const { return statusTip_; }
    // Why the last line rate chosen was refused; empty when it was taken.
    const std::string& LineRateProblem() const { return lineRateProblem_; }

private:
    // Before the port is closed, for whatever reason: the sliders at rest
    // and both motors' stop frames on the line.
    void LetGo();
    void WatchForDeviceBack();
    // The port closed and opened again on a device back, held and standing;
    // false when it would not open.
    bool TakeUpAgain();
    // One more try at a device that came back but would not open yet.
    void RetryTakingUp();
    void DescribeProblem();
    // A problem told on standard error once, until it changes; Last is
    // the one told before.
    void TellOnce(std::string& Last, const std::string& Problem);

    motor::TDifferentialDrive& drive_;
    TConsoleModel& model_;
    TConsoleView& view_;
    std::string statusTip_;
    std::string portProblem_;
    std::string lineRateProblem_;
    bool stalled_ = false;
    bool deviceGone_ = false;
    // The line was lost and its device is not taken up yet: gone and back
    // again is watched for even while the port stays closed.
    bool awaitingDevice_ = false;
    // Watches left in which a device that came back but would not open is
    // tried again: some five seconds of them, for access that comes late.
    static constexpr int ReopenTicks = 50;
    int reopenTicks_ = 0;
    std::string openedPath_;
    // Shown on the status tooltip while the port has no problem.
    std::string portNotice_;
    std::tuple<int, bool, int, bool> portProblemKey_{0, false, 0, false};
};

} // namespace console
