#include "tools/board-sim/BoardView.h"

#include "platform/Object.h"

#include <QFontMetricsF>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace boardsim {

namespace {

// Colours: the console draws its dead-reckoned path red with green heading
// marks, so the true robot uses neither.
constexpr QColor kBackground(255, 255, 255);
constexpr QColor kGrid(225, 228, 232);
constexpr QColor kOrigin(150, 155, 165);
constexpr QColor kPath(30, 90, 230);
constexpr QColor kBody(255, 214, 150);
constexpr QColor kOutline(120, 80, 30);
constexpr QColor kWheel(50, 50, 55);
constexpr QColor kCentre(0, 0, 0);
constexpr QColor kHeading(200, 0, 160);
constexpr QColor kLabelBack(255, 255, 255, 190);
constexpr QColor kLabelFrame(170, 170, 175);
constexpr QColor kText(20, 20, 25);
constexpr QColor kStop(210, 0, 0);
constexpr QColor kRun(0, 120, 40);
// The console's belief: red as in its own window, drawn dotted beside the
// true path so that where the two lie on each other both still show.
constexpr QColor kBelief(220, 30, 30);
constexpr QColor kPlotLine(220, 30, 30);
constexpr QColor kPlotAxis(150, 155, 165);
// A dot of the belief every few pixels, at whatever scale.
constexpr double kBeliefDotPixels = 4.0;
constexpr double kPlotWidth = 240.0;
constexpr double kPlotHeight = 130.0;
// A gap sample every tenth of a second of the board's time, so that a stall
// (the robot stands, the belief goes on) shows as a gap rising with time;
// a long plot thins itself out.
constexpr double kPlotStep = 0.1;
constexpr std::size_t kPlotSamples = 2000;
// Zooming: a notch of the mouse wheel or a key press.
constexpr double kZoomStep = 1.25;

constexpr double kWheelWidth = 5.0;   // px; a wheel's length is its diameter to scale
constexpr double kCentreRadius = 3.0;
constexpr double kLabelGap = 8.0;     // between a wheel and its text
constexpr double kPadding = 4.0;
constexpr double kMargin = 8.0;
// How near the window's edge the robot may come before the view follows it.
constexpr double kFollowMargin = 20.0;
// A new path point once the robot is 2 mm away from the last one (and a new
// belief point likewise): half a pixel at five times the console's scale;
// finer steps would only make the paths long.
constexpr double kPathStep = 0.002;

QString Number(double value, int decimals)
{
    // No "-0.00" for a value that rounds to nothing.
    const double shown = std::abs(value) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : value;
    return QString::number(shown, 'f', decimals);
}

QString Modes(const ViewState::Motor& motor)
{
    QStringList on;
    if (motor.freewheel)
        on << "freewheel";
    if (motor.halfStep)
        on << "half step";
    if (motor.outputLines)
        on << "output lines";
    QString text = "modes: " + (on.isEmpty() ? QString("none") : on.join(", "));
    if (motor.heldByWatchdog)
        text += "\nstopped by the watchdog";
    if (motor.stalled)
        text += "\nOUT OF STEP (stalled)";
    if (motor.lostSteps > 0)
        text += QString("\n%1 steps lost").arg(motor.lostSteps);
    return text;
}

// The size of a block of text with padding around it.
QSizeF TextBox(const QFontMetricsF& metrics, const QString& text)
{
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, 10000, 10000), Qt::AlignLeft | Qt::AlignTop, text);
    return {bounds.width() + 2 * kPadding, bounds.height() + 2 * kPadding};
}

// A heading as the window shows it: degrees within (-180, 180], so the
// truth and the belief read alike however often either has turned. Folded
// after rounding: a heading a hair above -180 reads 180 too, so one pose
// never reads two ways.
QString Heading(double radians, int decimals)
{
    const double unit = std::pow(10.0, decimals);
    double degrees = std::round(std::remainder(radians * 180.0 / std::numbers::pi, 360.0) * unit) / unit;
    if (degrees <= -180.0)
        degrees += 360.0;
    return Number(degrees, decimals);
}

// The grid's spacing (m) at a scale: the finest of 1 cm, 10 cm, 1 m and 10 m
// whose lines stay a good way apart.
double GridStep(double pixelsPerMetre)
{
    for (double step : {0.01, 0.1, 1.0, 10.0})
        if (step * pixelsPerMetre >= 40.0)
            return step;
    return 100.0;
}

QString Length(double metres)
{
    return metres < 1.0 ? QString("%1 cm").arg(metres * 100.0) : QString("%1 m").arg(metres);
}

QFont HeadFont(QFont font)
{
    font.setBold(true);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 1.4);
    else
        font.setPixelSize(font.pixelSize() * 7 / 5);
    return font;
}

} // namespace

ViewState ViewState::Of(const Snapshot& snapshot)
{
    ViewState state;
    for (std::size_t i = 0; i < state.motors.size(); ++i) {
        const MotorSnapshot& m = snapshot.motors[i];
        state.motors[i] = {m.period,         m.freewheel, m.halfStep, m.outputLines, m.speed, m.heldByWatchdog,
                           m.stalled,        static_cast<long>(m.lostSteps)};
    }
    state.running = snapshot.running;
    state.lineRate = snapshot.lineRate;
    state.errors = snapshot.errors;
    state.refusedLineRates = snapshot.refusedLineRates;
    state.lastRefusedLineRate = snapshot.lastRefusedLineRate;
    state.watchdogMs = snapshot.watchdogMs;
    state.watchdogTrips = snapshot.watchdogTrips;
    state.x = snapshot.pose.x;
    state.y = snapshot.pose.y;
    state.heading = snapshot.pose.heading;
    state.forward = snapshot.speed.forward;
    state.angular = snapshot.speed.angular;
    state.belief = snapshot.belief;
    state.beliefSource = snapshot.beliefSource;
    state.followsConsole = snapshot.followsConsole;
    state.sinceMark = snapshot.sinceMark;
    if (state.sinceMark)
        state.sinceMark->seconds = 0.0;
    state.travelled = snapshot.travelled;
    state.console = snapshot.console;
    return state;
}

BoardView::BoardView(platform::UiLoop& loop, const Geometry& geometry, SnapshotSource source, QWidget* parent)
    : QWidget(parent),
      geometry_(geometry),
      source_(std::move(source)),
      state_(),
      timer_(loop, RefreshMs, [this](platform::TObject*) { Refresh(); })
{
    // Everything is painted here, opaque: Qt need not clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    const Snapshot first = source_();
    state_ = ViewState::Of(first);
    time_ = first.time;
    path_.push_back({state_.x, state_.y});
    beliefPath_.push_back({state_.belief.x, state_.belief.y});
    lastDot_ = beliefPath_.back();
    plotFrom_ = time_;
    plotStep_ = kPlotStep;
    RebuildLayer();
    shown_ = GetLayout();
    timer_.SetEnabled(true);
}

BoardView::~BoardView() = default;

QSize BoardView::sizeHint() const
{
    return {640, 560};
}

double BoardView::BodyRadius() const
{
    // Inside the wheels, and never so small that it cannot be seen.
    return std::max(6.0, geometry_.wheelDistance / 2.0 * scale_ - kWheelWidth / 2.0);
}

QRect BoardView::OnWidget(const QRectF& area) const
{
    // Cut to the widget before going to whole pixels: a robot driven far
    // away lies beyond what an int holds.
    return area.intersected(QRectF(rect())).toAlignedRect();
}

bool BoardView::NearWidget(const QRectF& area) const
{
    return area.intersects(QRectF(rect()).adjusted(-kMargin, -kMargin, kMargin, kMargin));
}

QPointF BoardView::ToPixels(double x, double y) const
{
    return {width() / 2.0 + (x - viewX_) * scale_, height() / 2.0 + (y - viewY_) * scale_};
}

QString BoardView::MotorText(int motor) const
{
    const ViewState::Motor& m = state_.motors.at(static_cast<std::size_t>(motor));
    const double revolutions = m.speed / (std::numbers::pi * geometry_.wheelDiameter);
    return QString("M%1  period %2 \u00d7 8 \u00b5s\n%3 m/s  %4 rev/s\n%5")
        .arg(motor + 1)
        .arg(m.period)
        .arg(Number(m.speed, 3), Number(revolutions, 2), Modes(m));
}

QString BoardView::BoardText() const
{
    const bool held = state_.HeldByWatchdog();
    QString text = held ? "WATCHDOG" : state_.running ? "RUN" : "STOP";
    text += QString("\nline %1 bit/s  bytes that began no frame: %2").arg(state_.lineRate).arg(state_.errors);
    if (held)
        text += QString("\nno frame for %1 s: both motors stopped until each is sent period 0")
                    .arg(state_.watchdogMs / 1000.0);
    else if (state_.watchdogMs > 0)
        text += QString("\nwatchdog %1 s, tripped %2\u00d7").arg(state_.watchdogMs / 1000.0).arg(state_.watchdogTrips);
    if (state_.refusedLineRates > 0)
        text += QString("\nline rate %1 refused (%2\u00d7): not one both ends can follow")
                    .arg(state_.lastRefusedLineRate.value_or(0))
                    .arg(state_.refusedLineRates);
    text += QString("\nx %1 m  y %2 m  heading %3\u00b0")
                .arg(Number(state_.x, 2), Number(state_.y, 2), Heading(state_.heading, 0));
    text += QString("\nforward %1 m/s  turning %2\u00b0/s")
                .arg(Number(state_.forward, 3), Number(state_.angular * 180.0 / std::numbers::pi, 1));
    const Pose truth{state_.x, state_.y, state_.heading};
    const Gap gap = GapBetween(truth, state_.belief);
    // Where the belief comes from, said with it: the console's own numbers
    // can be compared with its readouts; the board's reckoning of them only
    // nearly.
    const QString source = state_.beliefSource == BeliefSource::Console ? "its odometry"
                           : state_.followsConsole ? "reckoned here: no odometry from the console yet"
                                                   : "reckoned here from the frames";
    text += QString("\nconsole believes (%4) x %1 m  y %2 m  heading %3\u00b0")
                .arg(Number(state_.belief.x, 2), Number(state_.belief.y, 2),
                     Heading(state_.belief.heading, 2), source);
    text += QString("\n  (wheels %1 m, track %2 m)")
                .arg(state_.console.wheelDiameter)
                .arg(state_.console.wheelDistance);
    text += QString("\ngap (truth \u2212 belief) %1 cm  heading %2\u00b0")
                .arg(Number(gap.distance * 100.0, 1), Number(gap.heading * 180.0 / std::numbers::pi, 1));
    if (const auto since = SinceMark())
        text += QString("\nsince the mark (truth \u2212 belief): along %1 cm  across %2 cm  heading %3\u00b0")
                    .arg(Number(since->along * 100.0, 1), Number(since->across * 100.0, 1),
                         Number(since->heading * 180.0 / std::numbers::pi, 1));
    return text;
}

BoardView::Layout BoardView::GetLayout() const
{
    Layout out;
    const Pose pose{state_.x, state_.y, state_.heading};
    out.centre = ToPixels(pose.x, pose.y);
    const QPointF forward(std::cos(pose.heading), std::sin(pose.heading));
    const double BodyRadius = this->BodyRadius();
    out.headingTip = out.centre + forward * std::max(25.0, BodyRadius + 12.0);

    const QFontMetricsF metrics(font());
    // The arrowhead reaches a little to the sides of the tip.
    QRectF area = QRectF(out.centre, out.headingTip).normalized().adjusted(-6, -6, 6, 6);
    area = area.united(QRectF(out.centre - QPointF(BodyRadius, BodyRadius), QSizeF(2 * BodyRadius, 2 * BodyRadius)));
    const double wheelReach = std::hypot(geometry_.wheelDiameter * scale_, kWheelWidth) / 2.0;
    for (int i = 0; i < 2; ++i) {
        const Point wheel = WheelPosition(pose, geometry_, i);
        out.wheels[i] = ToPixels(wheel.x, wheel.y);
        area = area.united(QRectF(out.wheels[i] - QPointF(wheelReach, wheelReach),
                                  QSizeF(2 * wheelReach, 2 * wheelReach)));

        // Only the motor's number rides beside its wheel, outside it along
        // the axle, small enough to leave the paths around it in sight; what
        // the motor is told stands in the corner below.
        const QPointF axle = QPointF(-forward.y(), forward.x()) * (i == 0 ? 1.0 : -1.0);
        const double tag = metrics.height() + 2.0;
        const QPointF at = out.wheels[i] + axle * (kWheelWidth / 2.0 + 3.0 + tag / 2.0);
        out.tags[i] = QRectF(at - QPointF(tag / 2.0, tag / 2.0), QSizeF(tag, tag));
        area = area.united(out.tags[i]);
    }
    out.robotArea = OnWidget(area.adjusted(-3, -3, 3, 3));

    const QStringList lines = BoardText().split('\n');
    const QSizeF head = TextBox(QFontMetricsF(HeadFont(font())), lines.front());
    const QSizeF rest = TextBox(metrics, lines.mid(1).join('\n'));
    out.boardArea = QRectF(kMargin, kMargin, std::max(head.width(), rest.width()), head.height() + rest.height() - kPadding)
                        .toAlignedRect()
                        .adjusted(-1, -1, 1, 1);

    // The motors' boxes side by side in the bottom left corner, above the key line.
    const double bottom = height() - kMargin - metrics.height() - 4.0;
    double left = kMargin;
    QRectF motors;
    for (int i = 0; i < 2; ++i) {
        const QSizeF size = TextBox(metrics, MotorText(i));
        out.motorBoxes[i] = QRectF(QPointF(left, bottom - size.height()), size);
        left += size.width() + kMargin;
        motors = motors.united(out.motorBoxes[i]);
    }
    out.motorArea = motors.toAlignedRect().adjusted(-1, -1, 1, 1);
    return out;
}

void BoardView::Refresh()
{
    // Texts and places are taken from state_, so swap it in before laying out.
    const Snapshot snapshot = source_();
    const ViewState next = ViewState::Of(snapshot);
    if (next == state_)
        return;
    time_ = snapshot.time;
    const QString oldBoard = BoardText();
    const QString oldMotors = MotorText(0) + MotorText(1);
    const QRect oldBelief = OnWidget(BeliefArea());
    state_ = next;
    // A robot that drives out of the window, or under one of the boxes in
    // its corners, would be lost to the eye: the view moves so that it
    // stands at the centre again, and all is drawn anew. (Not for the boxes
    // where the centre is under them too: a window too small, or zoomed so
    // far in that the robot fills it.)
    const QPointF robot = ToPixels(state_.x, state_.y);
    const Layout now = GetLayout();
    const QPointF middle(width() / 2.0, height() / 2.0);
    if (std::isfinite(state_.x) && std::isfinite(state_.y) &&
        (!QRectF(rect()).adjusted(kFollowMargin, kFollowMargin, -kFollowMargin, -kFollowMargin).contains(robot) ||
         (UnderTheBoxes(now, {}) && !UnderTheBoxes(now, middle - now.centre)))) {
        viewX_ = state_.x;
        viewY_ = state_.y;
        RebuildLayer();
        shown_ = GetLayout();
        update();
        return;
    }
    QRegion dirty = QRegion(shown_.robotArea).united(now.robotArea);
    dirty = dirty.united(ExtendPath(state_.x, state_.y));
    dirty = dirty.united(ExtendBeliefPath(state_.belief.x, state_.belief.y));
    dirty = dirty.united(oldBelief).united(OnWidget(BeliefArea()));
    if (plot_.empty() || time_ - plotFrom_ >= plot_.back().time + plotStep_) {
        AddPlotSample(time_ - plotFrom_, GapBetween({state_.x, state_.y, state_.heading}, state_.belief).distance);
        dirty = dirty.united(PlotArea());
    }
    if (BoardText() != oldBoard)
        dirty = dirty.united(shown_.boardArea).united(now.boardArea);
    if (MotorText(0) + MotorText(1) != oldMotors)
        dirty = dirty.united(shown_.motorArea).united(now.motorArea);
    shown_ = now;
    update(dirty);
}

bool BoardView::UnderTheBoxes(const Layout& at, const QPointF& shift) const
{
    const QRect robot = at.robotArea.translated(shift.toPoint());
    return robot.intersects(at.boardArea) || robot.intersects(at.motorArea) || robot.intersects(PlotArea());
}

QRect BoardView::ExtendPath(double x, double y)
{
    const Point last = path_.back();
    if (std::hypot(x - last.x, y - last.y) < kPathStep)
        return {};
    const Point next{x, y};
    path_.push_back(next);
    QPainter painter(&layer_);
    DrawSegment(painter, last, next);
    return OnWidget(QRectF(ToPixels(last.x, last.y), ToPixels(x, y)).normalized().adjusted(-3, -3, 3, 3));
}

QRect BoardView::ExtendBeliefPath(double x, double y)
{
    const Point last = beliefPath_.back();
    if (std::hypot(x - last.x, y - last.y) < kPathStep)
        return {};
    beliefPath_.push_back({x, y});
    if (std::hypot(x - lastDot_.x, y - lastDot_.y) * scale_ < kBeliefDotPixels)
        return {};
    lastDot_ = {x, y};
    QPainter painter(&layer_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBelief);
    const QPointF at = ToPixels(x, y);
    if (!NearWidget(QRectF(at, at).adjusted(-3, -3, 3, 3)))
        return {};
    painter.drawEllipse(at, 1.6, 1.6);
    return OnWidget(QRectF(at, at).adjusted(-3, -3, 3, 3));
}

QRectF BoardView::BeliefArea() const
{
    const QPointF centre = ToPixels(state_.belief.x, state_.belief.y);
    const double reach = BodyRadius() + 14.0;
    return QRectF(centre - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach));
}

void BoardView::DrawBelief(QPainter& painter) const
{
    // Where the console believes the robot is: its outline and heading, thin.
    const QPointF centre = ToPixels(state_.belief.x, state_.belief.y);
    if (!NearWidget(QRectF(centre, centre).adjusted(-500, -500, 500, 500)))
        return;
    const QPointF forward(std::cos(state_.belief.heading), std::sin(state_.belief.heading));
    painter.setPen(QPen(kBelief, 1.5, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, BodyRadius(), BodyRadius());
    painter.setPen(QPen(kBelief, 2.0));
    painter.drawLine(centre, centre + forward * (BodyRadius() + 10.0));
}

QRect BoardView::PlotArea() const
{
    return QRectF(width() - kMargin - kPlotWidth, height() - kMargin - kPlotHeight - 16, kPlotWidth, kPlotHeight)
        .toAlignedRect()
        .adjusted(-1, -1, 1, 1);
}

void BoardView::AddPlotSample(double time, double gap)
{
    plot_.push_back({time, gap});
    if (plot_.size() < kPlotSamples)
        return;
    // Every other sample goes, and they come half as often from now on: a
    // plot of hours costs what one of minutes does.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < plot_.size(); i += 2)
        plot_[kept++] = plot_[i];
    plot_.resize(kept);
    plotStep_ *= 2.0;
}

void BoardView::DrawPlot(QPainter& painter) const
{
    // The gap (cm) against the board's time (s) since the last clear, both
    // axes scaled to what there is; the texts keep to the margins around
    // the axes, clear of the title and of each other.
    const QRectF box = QRectF(PlotArea()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(kLabelFrame, 1.0));
    painter.setBrush(kLabelBack);
    painter.drawRoundedRect(box, 3, 3);
    double maxGap = 0.01;
    double maxTime = 10.0;
    for (const GapSample& sample : plot_) {
        maxGap = std::max(maxGap, sample.gap);
        maxTime = std::max(maxTime, sample.time);
    }
    const QFontMetricsF metrics(font());
    const double line = metrics.height();
    const QString top = Number(maxGap * 100.0, maxGap < 0.1 ? 1 : 0);
    const QString end = Number(maxTime, 0) + " s";
    const double labelWidth = std::max(metrics.horizontalAdvance(top), metrics.horizontalAdvance("0")) + 4.0;
    const QRectF title(box.left() + kPadding, box.top() + 2, box.width() - 2 * kPadding, line);
    // The top label is centred on the top of the axis, so the axis starts half a line below the title.
    const QRectF area(box.left() + kPadding + labelWidth, title.bottom() + line / 2.0 + 2,
                      box.width() - 2 * kPadding - labelWidth - 4, 0.0);
    const QRectF plotArea(area.topLeft(), QPointF(area.right(), box.bottom() - line - 2));
    painter.setPen(QPen(kPlotAxis, 1.0));
    painter.drawLine(plotArea.bottomLeft(), plotArea.bottomRight());
    painter.drawLine(plotArea.bottomLeft(), plotArea.topLeft());
    painter.setPen(kText);
    painter.drawText(title, Qt::AlignLeft | Qt::AlignTop, "gap (cm) against time (s)");
    painter.drawText(QRectF(box.left() + kPadding, plotArea.top() - line / 2.0, labelWidth - 4.0, line),
                     Qt::AlignRight | Qt::AlignVCenter, top);
    painter.drawText(QRectF(box.left() + kPadding, plotArea.bottom() - line / 2.0, labelWidth - 4.0, line),
                     Qt::AlignRight | Qt::AlignVCenter, "0");
    painter.drawText(QRectF(plotArea.right() - 80, plotArea.bottom() + 1, 80, line), Qt::AlignRight | Qt::AlignTop,
                     end);
    if (plot_.size() < 2)
        return;
    QPolygonF points;
    for (const GapSample& sample : plot_)
        points << QPointF(plotArea.left() + sample.time / maxTime * plotArea.width(),
                          plotArea.bottom() - sample.gap / maxGap * plotArea.height());
    painter.setPen(QPen(kPlotLine, 1.5));
    painter.drawPolyline(points);
}

void BoardView::MarkStart()
{
    platform::Raise(OnMark, this);
    Refresh();
}

void BoardView::ResetBelief()
{
    platform::Raise(OnResetBelief, this);
    Refresh();
}

void BoardView::DrawSegment(QPainter& painter, const Point& from, const Point& to) const
{
    // Far off the window nothing shows, and the rasteriser is best spared
    // coordinates in the millions.
    // (Widened: a level or upright segment has a rectangle with no area.)
    if (!NearWidget(QRectF(ToPixels(from.x, from.y), ToPixels(to.x, to.y)).normalized().adjusted(-2, -2, 2, 2)))
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kPath, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(ToPixels(from.x, from.y), ToPixels(to.x, to.y));
}

void BoardView::RebuildLayer()
{
    const qreal ratio = devicePixelRatioF();
    layer_ = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer_.setDevicePixelRatio(ratio);
    layer_.fill(kBackground);
    QPainter painter(&layer_);

    // Lines through the origin, out to the edges: every metre at the
    // console's scale, finer or coarser zoomed.
    const QPointF origin = ToPixels(0.0, 0.0);
    painter.setPen(QPen(kGrid, 1.0));
    const double spacing = GridStep(scale_) * scale_;
    const double left = std::floor(-origin.x() / spacing);
    const double right = std::ceil((width() - origin.x()) / spacing);
    const double top = std::floor(-origin.y() / spacing);
    const double bottom = std::ceil((height() - origin.y()) / spacing);
    for (double i = left; i <= right; ++i) {
        const double x = origin.x() + i * spacing;
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
    for (double j = top; j <= bottom; ++j) {
        const double y = origin.y() + j * spacing;
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kOrigin, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(origin, 6.0, 6.0);
    painter.drawLine(origin - QPointF(10, 0), origin + QPointF(10, 0));
    painter.drawLine(origin - QPointF(0, 10), origin + QPointF(0, 10));

    for (std::size_t i = 1; i < path_.size(); ++i)
        DrawSegment(painter, path_[i - 1], path_[i]);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBelief);
    for (std::size_t i = 0; i < beliefPath_.size(); ++i) {
        const Point& dot = beliefPath_[i];
        if (i > 0 && std::hypot(dot.x - lastDot_.x, dot.y - lastDot_.y) * scale_ < kBeliefDotPixels)
            continue;
        lastDot_ = dot;
        const QPointF at = ToPixels(dot.x, dot.y);
        if (NearWidget(QRectF(at, at).adjusted(-3, -3, 3, 3)))
            painter.drawEllipse(at, 1.6, 1.6);
    }
}

void BoardView::ClearPath()
{
    path_.assign(1, Point{state_.x, state_.y});
    beliefPath_.assign(1, Point{state_.belief.x, state_.belief.y});
    plot_.clear();
    plotFrom_ = time_;
    plotStep_ = kPlotStep;
    RebuildLayer();
    update();
}

void BoardView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The origin stays at the centre, so everything moves: draw it all anew.
    RebuildLayer();
    shown_ = GetLayout();
    update();
}

void BoardView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_R && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        ClearPath();
        return;
    }
    if (event->key() == Qt::Key_M && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        MarkStart();
        return;
    }
    if (event->key() == Qt::Key_Z && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        ResetBelief();
        return;
    }
    // + and - (= and _ on the same keys, the keypad's too) zoom about the
    // robot, 0 goes back to the console's scale.
    const QPointF robot = ToPixels(state_.x, state_.y);
    const QPointF about = rect().contains(robot.toPoint()) ? robot : QPointF(rect().center());
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        Zoom(kZoomStep, about);
        return;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        Zoom(1.0 / kZoomStep, about);
        return;
    case Qt::Key_0:
        Zoom(PixelsPerMetre / scale_, about);
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void BoardView::wheelEvent(QWheelEvent* event)
{
    // A notch (120) zooms one step; a touchpad's finer steps in proportion.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0.0) {
        QWidget::wheelEvent(event);
        return;
    }
    Zoom(std::pow(kZoomStep, notches), event->position());
    event->accept();
}

void BoardView::Zoom(double factor, const QPointF& about)
{
    const double scale = std::clamp(scale_ * factor, MinPixelsPerMetre, MaxPixelsPerMetre);
    if (!std::isfinite(scale) || scale == scale_)
        return;
    // The floor point under about stays there.
    const double x = viewX_ + (about.x() - width() / 2.0) / scale_;
    const double y = viewY_ + (about.y() - height() / 2.0) / scale_;
    scale_ = scale;
    viewX_ = x - (about.x() - width() / 2.0) / scale_;
    viewY_ = y - (about.y() - height() / 2.0) / scale_;
    RebuildLayer();
    shown_ = GetLayout();
    update();
}

void BoardView::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    platform::Raise(OnClose, this);
}

void BoardView::paintEvent(QPaintEvent*)
{
    ++paintCount_;
    QPainter painter(this);  // clipped to what was asked to be repainted
    painter.drawImage(QPointF(0, 0), layer_);
    painter.setRenderHint(QPainter::Antialiasing);
    const Layout& at = shown_;
    const QPointF forward(std::cos(state_.heading), std::sin(state_.heading));
    const QPointF across(-forward.y(), forward.x());

    DrawBelief(painter);

    // The body, then the wheels on it: each as long as its diameter, across
    // the axle, at its place; then the heading, a line from the centre with
    // an arrowhead. A robot driven far off is left out; its texts, kept on
    // the window, still tell where it went.
    if (NearWidget(QRectF(at.centre, at.centre).adjusted(-500, -500, 500, 500))) {
        const double radius = BodyRadius();
        painter.setPen(QPen(kOutline, 1.0));
        painter.setBrush(kBody);
        painter.drawEllipse(at.centre, radius, radius);
        const double halfLength = std::max(2.0, geometry_.wheelDiameter * scale_ / 2.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kWheel);
        for (const QPointF& wheel : at.wheels) {
            const QPointF a = forward * halfLength;
            const QPointF b = across * (kWheelWidth / 2.0);
            painter.drawPolygon(QPolygonF({wheel + a + b, wheel + a - b, wheel - a - b, wheel - a + b}));
        }

        painter.setPen(QPen(kHeading, 3.0, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(at.centre, at.headingTip - forward * 4.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kHeading);
        painter.drawPolygon(QPolygonF({at.headingTip, at.headingTip - forward * 8.0 + across * 5.0,
                                       at.headingTip - forward * 8.0 - across * 5.0}));
        painter.setBrush(kCentre);
        painter.drawEllipse(at.centre, kCentreRadius, kCentreRadius);
    }

    // Each motor's number beside its wheel, and what it is told in the corner.
    for (int i = 0; i < 2; ++i) {
        painter.setPen(QPen(kLabelFrame, 1.0));
        painter.setBrush(kLabelBack);
        painter.drawEllipse(at.tags[i]);
        painter.drawRoundedRect(at.motorBoxes[i], 3, 3);
        painter.setPen(kText);
        painter.drawText(at.tags[i], Qt::AlignCenter, QString::number(i + 1));
        painter.drawText(at.motorBoxes[i].adjusted(kPadding, kPadding, -kPadding, -kPadding),
                         Qt::AlignLeft | Qt::AlignTop, MotorText(i));
    }

    // The board in the corner: run or STOP large, the rest below.
    const QStringList lines = BoardText().split('\n');
    painter.setPen(QPen(kLabelFrame, 1.0));
    painter.setBrush(kLabelBack);
    const QRectF box = QRectF(at.boardArea).adjusted(1, 1, -1, -1);
    painter.drawRoundedRect(box, 3, 3);
    const QFont head = HeadFont(font());
    const QRectF headBox = box.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    painter.setFont(head);
    painter.setPen(state_.running && !state_.HeldByWatchdog() ? kRun : kStop);
    painter.drawText(headBox, Qt::AlignLeft | Qt::AlignTop, lines.front());
    painter.setFont(font());
    painter.setPen(kText);
    const double below = TextBox(QFontMetricsF(head), lines.front()).height() - kPadding;
    painter.drawText(headBox.adjusted(0, below, 0, 0), Qt::AlignLeft | Qt::AlignTop, lines.mid(1).join('\n'));

    DrawPlot(painter);

    painter.setPen(kOrigin);
    painter.drawText(QRectF(kMargin, 0, width() - 2 * kMargin, height() - kMargin), Qt::AlignLeft | Qt::AlignBottom,
                     QString("grid %1 \u00b7 blue: truth, red: belief \u00b7 R clears \u00b7 M marks \u00b7 "
                             "Z: Reset \u00b7 zoom: wheel, + \u2212 0")
                         .arg(Length(GridStep(scale_))));
}

} // namespace boardsim
