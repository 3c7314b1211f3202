#include "tools/board-sim/BoardView.h"


#include "platform/ui/ManualUiLoop.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using boardsim::BoardView;
using boardsim::Geometry;
using boardsim::Snapshot;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kWidth = 640;
constexpr int kHeight = 560;

// The drawing's promises: a black dot at the centre, a magenta heading
// mark, dark wheels, a blue path, STOP in red.
const QColor kCentre(0, 0, 0);
const QColor kHeading(200, 0, 160);
const QColor kWheel(50, 50, 55);
const QColor kPath(30, 90, 230);
const QColor kStop(210, 0, 0);

int Distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// A board whose snapshot the test writes; counts how often it is read.
struct FakeBoard {
    Snapshot snapshot;
    int reads = 0;
    BoardView::SnapshotSource Source()
    {
        return [this] {
            ++reads;
            return snapshot;
        };
    }
};

class BoardViewTest : public ::testing::Test {
protected:
    std::unique_ptr<BoardView> MakeView(const Geometry& geometry = {})
    {
        auto view = std::make_unique<BoardView>(loop, geometry, board.Source());
        view->resize(kWidth, kHeight);
        view->show();
        Settle();
        return view;
    }

    // Lets Qt deliver what is pending (repaints among it).
    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    // One tick of the view's timer on the virtual clock, and its repaint.
    void Tick()
    {
        loop.Advance(33);
        Settle();
    }

    static QImage Picture(BoardView& view) { return view.grab().toImage(); }

    // The pixel of a floor point, reckoned independently of the view.
    static QPoint PixelOf(double x, double y, double alongPx = 0.0, double heading = 0.0)
    {
        return QPoint(static_cast<int>(std::floor(kWidth / 2.0 + x * 100.0 + alongPx * std::cos(heading))),
                      static_cast<int>(std::floor(kHeight / 2.0 + y * 100.0 + alongPx * std::sin(heading))));
    }

    platform::ManualUiLoop loop;
    FakeBoard board;
};

} // namespace

TEST_F(BoardViewTest, TheRobotsCentreAndHeadingMarkAreWhereThePoseSays)
{
    struct Case {
        double x, y, heading;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0}, {1.0, 0.5, kPi / 2}, {-1.5, 0.8, kPi}, {0.5, -1.0, -kPi / 2}, {-0.7, -0.4, 3 * kPi / 4},
    };
    auto view = MakeView();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " heading " << c.heading);
        board.snapshot.pose = {c.x, c.y, c.heading};
        Tick();
        const QImage image = Picture(*view);
        ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
        const QPoint centre = PixelOf(c.x, c.y);
        EXPECT_LE(Distance(image.pixelColor(centre), kCentre), 30) << centre.x() << "," << centre.y();
        // The mark runs out along the heading, and not the other way.
        for (double along : {10.0, 16.0, 22.0}) {
            const QPoint ahead = PixelOf(c.x, c.y, along, c.heading);
            EXPECT_LE(Distance(image.pixelColor(ahead), kHeading), 60) << "ahead " << along;
            const QPoint behind = PixelOf(c.x, c.y, -along, c.heading);
            EXPECT_GT(Distance(image.pixelColor(behind), kHeading), 150) << "behind " << along;
        }
    }
}

TEST_F(BoardViewTest, TheWheelsSitOnTheAxleAtTheConfiguredDistance)
{
    Geometry wide;
    wide.wheelDistance = 0.8;  // 40 px either side of the centre
    for (const Geometry& geometry : {Geometry{}, wide}) {
        SCOPED_TRACE(geometry.wheelDistance);
        board.snapshot.pose = {0.5, 0.5, kPi / 2};  // heading down: the axle runs across
        auto view = MakeView(geometry);
        const QImage image = Picture(*view);
        const double half = geometry.wheelDistance / 2.0 * 100.0;
        for (double side : {-half, half})
            EXPECT_LE(Distance(image.pixelColor(PixelOf(0.5, 0.5, side, 0.0)), kWheel), 40) << side;
        // The default wheels' place is body, not wheel, on the wide chassis.
        if (geometry.wheelDistance > 0.5) {
            EXPECT_GT(Distance(image.pixelColor(PixelOf(0.5, 0.5, 17.0, 0.0)), kWheel), 100);
        }
    }
}

TEST_F(BoardViewTest, StopAFreewheelingWheelAndTheOtherModesShowInTheText)
{
    board.snapshot.running = false;
    board.snapshot.motors[0].freewheel = true;
    board.snapshot.motors[0].period = 1963;
    board.snapshot.motors[1].halfStep = true;
    board.snapshot.motors[1].outputLines = true;
    board.snapshot.motors[1].period = -1963;
    board.snapshot.motors[1].speed = -0.05;
    board.snapshot.lineRate = 19200;
    board.snapshot.errors = 7;
    auto view = MakeView();

    EXPECT_TRUE(view->BoardText().startsWith("STOP")) << view->BoardText().toStdString();
    EXPECT_TRUE(view->BoardText().contains("19200 bit/s")) << view->BoardText().toStdString();
    EXPECT_TRUE(view->BoardText().contains("no frame: 7")) << view->BoardText().toStdString();
    const QString first = view->MotorText(0);
    const QString second = view->MotorText(1);
    EXPECT_TRUE(first.contains("freewheel")) << first.toStdString();
    EXPECT_TRUE(first.contains("1963")) << first.toStdString();
    EXPECT_FALSE(first.contains("half step")) << first.toStdString();
    EXPECT_FALSE(second.contains("freewheel")) << second.toStdString();
    EXPECT_TRUE(second.contains("half step, output lines")) << second.toStdString();
    EXPECT_TRUE(second.contains("-0.050 m/s")) << second.toStdString();
    // STOP is really drawn, in red.
    auto redPixels = [&] {
        const QImage image = Picture(*view);
        int count = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 200; ++x)
                count += Distance(image.pixelColor(x, y), kStop) < 60 ? 1 : 0;
        return count;
    };
    EXPECT_GT(redPixels(), 20);

    board.snapshot.running = true;
    board.snapshot.motors[0].freewheel = false;
    Tick();
    EXPECT_TRUE(view->BoardText().startsWith("RUN")) << view->BoardText().toStdString();
    EXPECT_TRUE(view->MotorText(0).contains("modes: none")) << view->MotorText(0).toStdString();
    EXPECT_EQ(redPixels(), 0);
}

TEST_F(BoardViewTest, ABurstOfFramesRepaintsNoMoreOftenThanTheCap)
{
    auto view = MakeView();
    const int before = view->PaintCount();
    const int readsBefore = board.reads;
    // A second of frames, one every millisecond, each moving the robot a
    // little; Qt gets the chance to repaint after every one.
    for (int ms = 0; ms < 1000; ++ms) {
        board.snapshot.pose.x += 0.001;
        ++board.snapshot.frames;
        board.snapshot.bytes += 3;
        loop.Advance(1);
        Settle();
    }
    // About 30 pictures a second at most, and it does follow the robot.
    const int paints = view->PaintCount() - before;
    EXPECT_LE(paints, 31);
    EXPECT_GE(paints, 25);
    EXPECT_LE(board.reads - readsBefore, 31);
}

TEST_F(BoardViewTest, NothingIsRepaintedWhileNothingShownChanges)
{
    board.snapshot.motors[0].period = 1963;
    board.snapshot.motors[1].period = -1963;
    auto view = MakeView();
    const int before = view->PaintCount();
    // A console refreshing the same periods: the counters move, the picture does not.
    for (int i = 0; i < 30; ++i) {
        board.snapshot.frames += 2;
        board.snapshot.bytes += 6;
        board.snapshot.motors[0].framesReceived += 1;
        board.snapshot.motors[0].framesPerSecond = 49 + i % 2;
        board.snapshot.time += 0.033;
        board.snapshot.wakeups += 3;
        Tick();
    }
    EXPECT_EQ(view->PaintCount(), before);

    board.snapshot.errors = 1;
    Tick();
    EXPECT_GT(view->PaintCount(), before);
}

TEST_F(BoardViewTest, ThePathIsDrawnInBlueAndKeyRClearsIt)
{
    auto view = MakeView();
    // Along x to 1.5 m; the path behind the robot is left in blue.
    for (int i = 1; i <= 30; ++i) {
        board.snapshot.pose.x = 0.05 * i;
        Tick();
    }
    const QPoint onPath = PixelOf(0.6, 0.0);
    EXPECT_LE(Distance(Picture(*view).pixelColor(onPath), kPath), 40);

    QKeyEvent press(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier, "r");
    QApplication::sendEvent(view.get(), &press);
    Settle();
    EXPECT_GT(Distance(Picture(*view).pixelColor(onPath), kPath), 150);

    // It starts again from where the robot stands.
    board.snapshot.pose.heading = kPi / 2;
    for (int i = 1; i <= 10; ++i) {
        board.snapshot.pose.y = 0.05 * i;
        Tick();
    }
    EXPECT_LE(Distance(Picture(*view).pixelColor(PixelOf(1.5, 0.2)), kPath), 40);
}

TEST_F(BoardViewTest, ARobotFarOffIsFollowedWithItsTextsOnTheWindow)
{
    auto view = MakeView();
    const QPoint middle(kWidth / 2, kHeight / 2);
    for (const auto& far : {std::pair{1e7, -1e7}, std::pair{-3e5, 2e4}}) {
        SCOPED_TRACE(far.first);
        board.snapshot.pose = {far.first, far.second, 1.0};
        board.snapshot.motors[1].freewheel = !board.snapshot.motors[1].freewheel;
        Tick();
        const QImage image = Picture(*view);
        ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
        EXPECT_LE(Distance(image.pixelColor(middle), kCentre), 30) << "the view moved to the robot";
        int dark = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                dark += Distance(image.pixelColor(x, y), QColor(20, 20, 25)) < 60 ? 1 : 0;
        EXPECT_GT(dark, 100) << "its texts";
    }
    board.snapshot.pose = {0.2, 0.1, 0.0};
    Tick();
    EXPECT_LE(Distance(Picture(*view).pixelColor(middle), kCentre), 30) << "and back";
}

// A robot that drives out of the window is followed: the view moves once it
// reaches the edge, not on every step.
TEST_F(BoardViewTest, ARobotDrivingOutOfTheWindowIsFollowed)
{
    auto view = MakeView();
    board.snapshot.pose = {3.0, 0.0, 0.0};
    Tick();
    EXPECT_LE(Distance(Picture(*view).pixelColor(PixelOf(3.0, 0.0)), kCentre), 30) << "still in the window";
    board.snapshot.pose = {3.4, 0.0, 0.0};
    Tick();
    EXPECT_LE(Distance(Picture(*view).pixelColor(QPoint(kWidth / 2, kHeight / 2)), kCentre), 30)
        << "past the edge: the view moved to the robot";
    board.snapshot.pose = {3.6, 0.1, 0.0};
    Tick();
    EXPECT_LE(Distance(Picture(*view).pixelColor(QPoint(kWidth / 2 + 20, kHeight / 2 + 10)), kCentre), 30)
        << "within the window the view stays";
}

// The console's belief beside the truth: its dots in red where the belief
// went, the true path in blue where the robot went, the gap in numbers, and
// after M the gap grown since the mark in the start's own frame.
TEST_F(BoardViewTest, TheBeliefIsDrawnBesideTheTruthWithTheGapInNumbers)
{
    auto view = MakeView();
    const QColor belief(220, 30, 30);
    // The robot drives along x while the console believes it went off to -y.
    for (int i = 1; i <= 30; ++i) {
        board.snapshot.pose = {0.05 * i, 0.0, 0.0};
        board.snapshot.belief = {0.05 * i, -0.01 * i, 0.0};
        board.snapshot.travelled = 0.05 * i;
        Tick();
    }
    const QImage image = Picture(*view);
    // A dot every 4 cm of the belief: one of them lies within a few pixels.
    int red = 0;
    for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -2; dy <= 2; ++dy)
            red += Distance(image.pixelColor(PixelOf(0.5, -0.1) + QPoint(dx, dy)), belief) < 90 ? 1 : 0;
    EXPECT_GT(red, 0) << "no belief drawn at (0.5, -0.1)";
    const QPoint truth = PixelOf(0.5, 0.0);
    EXPECT_LE(Distance(image.pixelColor(truth), kPath), 60);
    EXPECT_GT(Distance(image.pixelColor(truth), belief), 150);

    // The gap shown is the distance between the poses: 0.3 m at the end.
    EXPECT_TRUE(view->BoardText().contains("gap (truth \u2212 belief) 30.0 cm  heading 0.0\u00b0"))
        << view->BoardText().toStdString();
    EXPECT_TRUE(view->BoardText().contains("console believes (reckoned here from the frames) x 1.50 m"))
        << view->BoardText().toStdString();

    // M asks for the mark; the gap since it is the source's, shown with the
    // one sign every gap has.
    int marks = 0;
    view->OnMark = [&marks](boardsim::BoardView*) { ++marks; };
    view->MarkStart();
    EXPECT_EQ(marks, 1);
    board.snapshot.belief = {1.5, 0.06, kPi / 2 + 0.1};
    board.snapshot.beliefSource = boardsim::BeliefSource::Console;
    board.snapshot.followsConsole = true;
    board.snapshot.sinceMark = boardsim::GapSinceMark{0.0, 0.1, -0.1, 1.6, 0.2, 3.0};
    Tick();
    EXPECT_TRUE(view->BoardText().contains(
        "since the mark (truth \u2212 belief): along 0.0 cm  across 10.0 cm  heading -5.7\u00b0"))
        << view->BoardText().toStdString();
    EXPECT_TRUE(view->BoardText().contains("console believes (its odometry) x 1.50 m  y 0.06 m  heading 95.73\u00b0"))
        << view->BoardText().toStdString();
}

// Headings read within (-180, 180], the truth's to the degree and the
// belief's to a hundredth, however often either has turned; a heading
// that rounds to -180 reads 180, so one pose never shows two ways.
TEST_F(BoardViewTest, HeadingsReadWithinAHalfTurnEitherWay)
{
    struct Case {
        double radians;
        const char* truth;   // whole degrees
        const char* belief;  // hundredths
    };
    const Case cases[] = {
        {0.0, "heading 0\u00b0", "heading 0.00\u00b0"},
        {kPi / 2, "heading 90\u00b0", "heading 90.00\u00b0"},
        {-kPi / 2, "heading -90\u00b0", "heading -90.00\u00b0"},
        {kPi, "heading 180\u00b0", "heading 180.00\u00b0"},
        {-kPi, "heading 180\u00b0", "heading 180.00\u00b0"},
        {3 * kPi, "heading 180\u00b0", "heading 180.00\u00b0"},
        {-kPi + 1e-7, "heading 180\u00b0", "heading 180.00\u00b0"},
        {-kPi + 0.005, "heading 180\u00b0", "heading -179.71\u00b0"},
        {kPi + 0.01, "heading -179\u00b0", "heading -179.43\u00b0"},
        {2 * kPi - 0.01, "heading -1\u00b0", "heading -0.57\u00b0"},
        {-2 * kPi + 1e-9, "heading 0\u00b0", "heading 0.00\u00b0"},
        {10 * kPi + kPi / 4, "heading 45\u00b0", "heading 45.00\u00b0"},
        {-7 * kPi / 2, "heading 90\u00b0", "heading 90.00\u00b0"},
    };
    auto view = MakeView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radians);
        board.snapshot.pose = {0.1, 0.1, c.radians};
        board.snapshot.belief = {0.1, 0.1, c.radians};
        Tick();
        const QString text = view->BoardText();
        EXPECT_TRUE(text.contains(QString("m  %1\n").arg(QString::fromUtf8(c.truth)))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString("m  %1\n").arg(QString::fromUtf8(c.belief)))) << text.toStdString();
    }
}

// The scale: the wheel zooms about the pointer (the floor point under it
// stays), + and - about the robot, 0 goes back to 100 px a metre, and
// neither way goes past 10 or 5000 px a metre.
TEST_F(BoardViewTest, ZoomKeepsThePointUnderThePointerAndItsBounds)
{
    board.snapshot.pose = {1.0, 0.5, 0.0};  // at (420, 330)
    auto view = MakeView();
    const auto key = [&](Qt::Key which, const char* text) {
        QKeyEvent press(QEvent::KeyPress, which, Qt::NoModifier, text);
        QApplication::sendEvent(view.get(), &press);
        Settle();
    };
    const auto wheel = [&](QPointF at, int delta) {
        QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &event);
        Settle();
    };
    const auto robotAt = [&](QPointF pixel) {
        return Distance(Picture(*view).pixelColor(pixel.toPoint()), kCentre) <= 30;
    };

    // A notch in about a point up left of the robot: the robot moves away
    // from it by the factor.
    const QPointF pointer(100, 100);
    wheel(pointer, 120);
    EXPECT_DOUBLE_EQ(view->Scale(), 125.0);
    EXPECT_TRUE(robotAt(pointer + (QPointF(420, 330) - pointer) * 1.25)) << "the floor under the pointer stayed";
    // Back out a notch about the same point: all where it was.
    wheel(pointer, -120);
    EXPECT_DOUBLE_EQ(view->Scale(), 100.0);
    EXPECT_TRUE(robotAt(QPointF(420, 330)));

    struct Step {
        Qt::Key key;
        const char* text;
        int times;
        double scale;
    };
    const Step steps[] = {
        {Qt::Key_Plus, "+", 1, 125.0},
        {Qt::Key_Plus, "+", 2, 195.3125},
        {Qt::Key_0, "0", 1, 100.0},
        {Qt::Key_Minus, "-", 1, 80.0},
        {Qt::Key_Minus, "-", 30, 10.0},
        {Qt::Key_0, "0", 1, 100.0},
        {Qt::Key_Equal, "=", 60, 5000.0},
        {Qt::Key_0, "0", 1, 100.0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.text << " x" << step.times);
        for (int i = 0; i < step.times; ++i)
            key(step.key, step.text);
        EXPECT_DOUBLE_EQ(view->Scale(), step.scale);
        // The keys zoom about the robot: it stays where it stood.
        EXPECT_TRUE(robotAt(QPointF(420, 330)));
    }
    wheel(pointer, -120 * 40);
    EXPECT_DOUBLE_EQ(view->Scale(), 10.0);
}

// The plot takes a sample a tenth of a second; at 2000 it keeps every
// other one and samples half as often from then on, so an hour's plot costs
// what a few minutes' does; R starts it afresh.
TEST_F(BoardViewTest, ALongPlotThinsItselfAndRStartsItAfresh)
{
    auto view = MakeView();
    int tick = 0;
    const auto drive = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            ++tick;
            board.snapshot.time = tick * 0.15;  // more than a sample's step each tick
            board.snapshot.pose.x = (tick % 100) * 0.001;
            loop.Advance(33);  // the view's refresh; what it paints is no matter here
        }
        Settle();
    };
    drive(1999);
    EXPECT_EQ(view->PlotSamples(), 1999u);
    drive(1);
    EXPECT_EQ(view->PlotSamples(), 1000u) << "every other sample kept";
    drive(200);
    EXPECT_EQ(view->PlotSamples(), 1100u) << "a sample every 0.2 s from then on";

    QKeyEvent press(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier, "r");
    QApplication::sendEvent(view.get(), &press);
    Settle();
    EXPECT_EQ(view->PlotSamples(), 0u);
    drive(10);
    EXPECT_EQ(view->PlotSamples(), 10u) << "a sample a tenth of a second again";
}

// The boxes in the corners (the board's text, the motors', the plot) never
// hide the robot: one driven under any of them is followed as one driven
// out of the window is; one clear of them is left where it is.
TEST_F(BoardViewTest, TheRobotIsNeverHiddenUnderTheBoxes)
{
    struct Case {
        const char* under;
        double x, y;
        bool followed;
    };
    const Case cases[] = {
        {"the motors' boxes", -2.0, 1.8, true},
        {"the motors' boxes, deep", -2.5, 2.2, true},
        {"the board's box", -2.5, -2.4, true},
        {"the plot", 2.5, 2.0, true},
        {"nothing", -1.0, 0.8, false},
        {"nothing", 1.5, -0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.under << " at " << c.x << ", " << c.y);
        board.snapshot.pose = {0.0, 0.0, 0.0};
        auto view = MakeView();
        // Driven there in one step within the window.
        board.snapshot.pose = {c.x, c.y, 0.0};
        Tick();
        const QImage image = Picture(*view);
        const QPoint where = c.followed ? QPoint(kWidth / 2, kHeight / 2) : PixelOf(c.x, c.y);
        EXPECT_LE(Distance(image.pixelColor(where), kCentre), 30) << where.x() << "," << where.y();
    }
}
