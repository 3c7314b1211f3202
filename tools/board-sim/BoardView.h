#pragma once

#include "platform/ui/Timer.h"
#include "tools/board-sim/ConsoleBelief.h"
#include "tools/board-sim/Kinematics.h"
#include "tools/board-sim/Simulator.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace boardsim {

// The part of a snapshot the view draws. Two equal states draw the same
// picture, so the view repaints only when this changes: the counters that
// move with every frame (bytes, frames, frames per second, time) are left
// out on purpose, or a console that only refreshes its periods would keep
// the window busy.
struct ViewState {
    struct Motor {
        std::int16_t period = 0;
        bool freewheel = false;
        bool halfStep = false;
        bool outputLines = false;
        double speed = 0.0;
        bool heldByWatchdog = false;
        bool stalled = false;
        long lostSteps = 0;  // whole steps: the fraction is not worth a repaint
        bool operator==(const Motor&) const = default;
    };
    std::array<Motor, 2> motors{};
    bool running = true;
    int lineRate = 9600;
    std::uint64_t errors = 0;
    std::uint64_t refusedLineRates = 0;
    std::optional<int> lastRefusedLineRate;
    int watchdogMs = 0;
    std::uint64_t watchdogTrips = 0;
    double x = 0.0;
    double y = 0.0;
    double heading = 0.0;
    double forward = 0.0;
    double angular = 0.0;
    Pose belief;
    BeliefSource beliefSource = BeliefSource::Board;
    bool followsConsole = false;
    // Without its time since the mark, which would repaint a still window.
    std::optional<GapSinceMark> sinceMark;
    double travelled = 0.0;
    ConsoleGeometry console;
    bool operator==(const ViewState&) const = default;

    bool HeldByWatchdog() const { return motors[0].heldByWatchdog || motors[1].heldByWatchdog; }
    static ViewState Of(const Snapshot& snapshot);
};

// The simulated robot seen from above, as the simulator knows it: the
// ground truth beside the console's dead reckoning. Same scale and
// orientation as the console's position window at first (100 px per metre,
// zoomed with the mouse wheel or keys; x to the right, y downwards, the
// start at the centre until the robot leaves the window or goes under one
// of the boxes in its corners, and the view then moves to it), a light grid, the
// chassis with its two wheels and heading, the path it really took, and
// beside each wheel what its motor is told; run or STOP, the line rate and
// the bytes that began no frame in a corner.
//
// It asks its snapshot source at most every RefreshMs and repaints only the
// parts that changed, and nothing when nothing did, so an idle board costs
// next to nothing beside the console.
class BoardView : public QWidget {
public:
    static constexpr int RefreshMs = 33;  // about 30 pictures a second at most
    static constexpr double PixelsPerMetre = 100.0;  // the console's scale, and the view's at first
    static constexpr double MinPixelsPerMetre = 10.0;
    static constexpr double MaxPixelsPerMetre = 5000.0;

    using SnapshotSource = std::function<Snapshot()>;

    // The source is asked once at once and then on every tick of a timer
    // made on loop; it must outlive the view.
    BoardView(platform::UiLoop& loop, const Geometry& geometry, SnapshotSource source, QWidget* parent = nullptr);
    ~BoardView() override;

    // Forgets the paths and the plot so far; they start again where the
    // robot stands and where the console believes it stands. Key R.
    void ClearPath();
    // Asks for the present poses, true and believed, to be taken as the
    // start of a test drive (the square test; OnMark): from then on the
    // window also shows the gap that has grown since. Key M.
    void MarkStart();
    // Zooms by factor about a point of the widget, which stays over the same
    // floor point (the mouse wheel, about the pointer; the keys + and -,
    // about the robot; 0 back to the console's scale).
    void Zoom(double factor, const QPointF& about);
    double Scale() const { return scale_; }
    // Asks for the board's own reckoning of the belief to start again at 0,
    // told when the console's Reset is pressed (OnResetBelief). Key Z.
    void ResetBelief();

    // The gap grown since the mark as the source last told it (truth less
    // belief); nothing before a mark.
    using GapSinceMark = boardsim::GapSinceMark;
    std::optional<GapSinceMark> SinceMark() const { return state_.sinceMark; }

    // What is written beside the wheel of a motor (0 or 1), and in the corner.
    QString MotorText(int motor) const;
    QString BoardText() const;

    // Paint events handled so far; the cost of the window in one number.
    int PaintCount() const { return paintCount_; }
    // The gap's samples the plot holds now; the cost of the plot in one number.
    std::size_t PlotSamples() const { return plot_.size(); }

    QSize sizeHint() const override;

    // The window was closed (by hand, or on a stop signal).
    std::function<void(BoardView* Sender)> OnClose;
    // M and Z: what they ask for is the simulator's to do.
    std::function<void(BoardView* Sender)> OnMark;
    std::function<void(BoardView* Sender)> OnResetBelief;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Where everything of the current state goes on the widget.
    struct Layout {
        QPointF centre;
        std::array<QPointF, 2> wheels;
        QPointF headingTip;
        std::array<QRectF, 2> tags;  // the motor's number beside its wheel
        QRect robotArea;  // all of the robot and its tags
        QRect boardArea;  // the corner box
        std::array<QRectF, 2> motorBoxes;  // what each motor is told, in the corner below
        QRect motorArea;
    };

    void Refresh();
    Layout GetLayout() const;
    // Whether the robot, moved by shift, would stand under one of the boxes
    // in the corners (the board's, the motors', the plot).
    bool UnderTheBoxes(const Layout& at, const QPointF& shift) const;
    QPointF ToPixels(double x, double y) const;
    double BodyRadius() const;
    QRect OnWidget(const QRectF& area) const;
    bool NearWidget(const QRectF& area) const;
    // Adds the robot's position to the path; the dirty rectangle of the new segment.
    QRect ExtendPath(double x, double y);
    QRect ExtendBeliefPath(double x, double y);
    QRect PlotArea() const;
    void DrawPlot(QPainter& painter) const;
    void DrawBelief(QPainter& painter) const;
    QRectF BeliefArea() const;
    void RebuildLayer();
    void DrawSegment(QPainter& painter, const Point& from, const Point& to) const;

    const Geometry geometry_;
    SnapshotSource source_;
    ViewState state_;
    // The floor point at the window's centre: the start, until the robot
    // drives out of the window or under a box; the view then moves to it.
    double viewX_ = 0.0;
    double viewY_ = 0.0;
    Layout shown_;
    std::vector<Point> path_;  // metres
    std::vector<Point> beliefPath_;
    struct GapSample {
        double time;
        double gap;
    };
    void AddPlotSample(double time, double gap);
    std::vector<GapSample> plot_;  // seconds since the last clear, gap in metres
    double plotFrom_ = 0.0;        // the board's time at the clear
    double plotStep_ = 0.0;        // seconds between samples: longer as the plot grows long
    double time_ = 0.0;            // the board's time at the last refresh
    double scale_ = PixelsPerMetre;
    Point lastDot_;  // the belief's last dot drawn
    QImage layer_;             // the grid and the path, drawn once and kept
    int paintCount_ = 0;
    platform::TTimer timer_;
};

} // namespace boardsim
