/*
 * Steps the position window through timer ticks and checks its bitmap pixel by pixel. A test
 * writes the drive's position and heading and advances the loop; the window then marks the heading
 * in green at the pen's old place, draws a red segment to the new place and moves the pen there.
 * So a mark shows up one tick after the pen arrives, and red covers it where the two overlap. Pen
 * and bitmap carry over between ticks, which makes the order of the calls in a test matter.
 */
#include "ConsoleFixture.h"

#include "console/Image.h"

#include <QPaintEvent>
#include <QRegion>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

const QRgb White = qRgb(255, 255, 255);
const QRgb Red = qRgb(255, 0, 0);
const QRgb Green = qRgb(0, 128, 0);

class PositionDisplayTest : public ConsoleFixture {
protected:
    void SetUp() override { Start(); }

    // Reads the stored bitmap, not the screen: a tick must have created it first, and x and y must
    // stay within 585 by 457.
    QRgb Pixel(int x, int y) { return display->Image1->Bitmap().pixel(x, y); }
    // Puts the chassis somewhere and lets one tick of both timers pass.
    void Tick(double x, double y, double heading = 0)
    {
        form->Drive->PositionX = x;
        form->Drive->PositionY = y;
        form->Drive->Heading = heading;
        loop.Advance(100);
    }
};

} // namespace

TEST_F(PositionDisplayTest, TheWindowHasTheDesignedClientAreaAndStartsEmpty)
{
    EXPECT_EQ(display->windowTitle().toStdString(), "Poloha robotu");
    EXPECT_EQ(display->width(), 585);
    EXPECT_EQ(display->height(), 457);
    EXPECT_EQ(display->OuterWidth(), 595);
    EXPECT_EQ(display->OuterHeight(), 490);
    EXPECT_EQ(display->Image1->geometry(), QRect(0, 0, 585, 457));
    // Half the client area, 292.5 and 228.5, ending at 292 and 228. The origin used by the ticks
    // comes from the outer size instead.
    EXPECT_EQ(display->PenX, 292);
    EXPECT_EQ(display->PenY, 228);
    EXPECT_FALSE(display->Image1->HasBitmap()) << "the picture starts empty";
    EXPECT_TRUE(display->isVisible()) << "shown by the main window's FormShow";
}

TEST_F(PositionDisplayTest, TheFirstTickDrawsFromTheImagesCentreToThePointOfTheOrigin)
{
    loop.Advance(100);
    ASSERT_TRUE(display->Image1->HasBitmap());
    EXPECT_EQ(display->Image1->Bitmap().size(), QSize(585, 457));
    EXPECT_EQ(display->PenX, 298) << "595 / 2 = 297.5, rounded to even";
    EXPECT_EQ(display->PenY, 245);
    // The red segment from (292, 228) towards (298, 245), end point excluded.
    EXPECT_EQ(Pixel(292, 228), Red);
    EXPECT_EQ(Pixel(295, 236), Red) << "its middle";
    EXPECT_EQ(Pixel(298, 244), Red);
    EXPECT_EQ(Pixel(298, 245), White);
    // The heading mark drawn before it, along x.
    EXPECT_EQ(Pixel(293, 228), Green);
    // Ten pixels from 292 end at 301; the first of them is red because the segment was drawn over
    // it.
    EXPECT_EQ(Pixel(301, 228), Green);
    EXPECT_EQ(Pixel(302, 228), White);

    // Standing still: the mark at the same place on every tick, nothing else.
    loop.Advance(100);
    // The pen now rests here, so the mark takes 298 to 307, including the end point that the first
    // tick left white.
    EXPECT_EQ(Pixel(298, 245), Green);
    EXPECT_EQ(Pixel(307, 245), Green);
    EXPECT_EQ(Pixel(308, 245), White);
}

TEST_F(PositionDisplayTest, PositionsAreDrawnAtAHundredPixelsPerMetreWithYDownwards)
{
    loop.Advance(100);
    Tick(1, 0);
    // 298 + 1 * 100; the half metre in y below gives 245 + 50 = 295.
    EXPECT_EQ(display->PenX, 398);
    EXPECT_EQ(display->PenY, 245);
    EXPECT_EQ(Pixel(350, 245), Red);
    EXPECT_EQ(Pixel(397, 245), Red);
    Tick(1, 0.5);
    EXPECT_EQ(display->PenY, 295);
    EXPECT_EQ(Pixel(398, 270), Red);
    EXPECT_EQ(Pixel(398, 294), Red);
    // Heading π/2: the mark points 10 pixels straight down.
    Tick(1, 0.5, std::numbers::pi / 2);
    for (int dy = 0; dy < 10; ++dy)
        EXPECT_EQ(Pixel(398, 295 + dy), Green) << dy;
    EXPECT_EQ(Pixel(398, 305), White);
    // The tick that brought the pen here put its heading 0 mark at the old place, (398, 245), so
    // nothing lies to the right.
    EXPECT_EQ(Pixel(399, 295), White);
}

TEST_F(PositionDisplayTest, AfterResetTheNextTickDrawsStraightBackToTheOrigin)
{
    form->TrackBar3->setValue(100);
    loop.Advance(1000);  // about 0.3 m along x
    const int x = display->PenX;
    ASSERT_GT(x, 320);
    form->Button4->click();
    loop.Advance(100);
    EXPECT_EQ(display->PenX, 298);
    EXPECT_EQ(display->PenY, 245);
    EXPECT_EQ(Pixel((x + 298) / 2, 245), Red);
    EXPECT_EQ(Pixel(299, 245), Red) << "the line back ends next to the origin";
}

TEST_F(PositionDisplayTest, AResizeMovesTheOriginByHalfTheChangeAndKeepsTheBitmap)
{
    loop.Advance(100);
    display->resize(585 + 40, 457 + 20);
    EXPECT_EQ(display->Image1->size(), QSize(625, 477)) << "the image follows all four sides";
    loop.Advance(100);
    // 298 + 40 / 2, and 245 + 20 / 2 below. The segment between the two origins has its middle at
    // (308, 250).
    EXPECT_EQ(display->PenX, 318);
    EXPECT_EQ(display->PenY, 255);
    EXPECT_EQ(Pixel(308, 250), Red) << "the connecting segment";
    EXPECT_EQ(display->Image1->Bitmap().size(), QSize(585, 457));
}

TEST_F(PositionDisplayTest, PositionsOutsideTheBitmapAreClippedAndThePathComesBack)
{
    loop.Advance(100);
    Tick(5, 0);  // 798 pixels: outside
    EXPECT_EQ(display->PenX, 798);
    EXPECT_EQ(Pixel(584, 245), Red) << "drawn up to the edge";
    Tick(5, -4);  // entirely outside
    // About 1e9 pixels each way, which still fits a 32-bit int but is far too long to walk pixel
    // by pixel.
    Tick(1e7, 1e7);  // far away: still one clipped segment, no hang
    Tick(0, 0.5);  // back inside
    EXPECT_EQ(display->PenX, 298);
    EXPECT_EQ(display->PenY, 295);
    // The line arrives at almost 45 degrees, so the last pixel before the excluded end point (298,
    // 295) is one right and one down.
    EXPECT_EQ(Pixel(299, 296), Red) << "the visible end of the line from far away";
    EXPECT_EQ(Pixel(298, 295), White) << "its end point";
    Tick(0, 0.5);
    EXPECT_EQ(Pixel(298, 295), Green) << "the path goes on from there";
}

namespace {

// The areas a widget is asked to paint.
class PaintRecorder : public QObject {
public:
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::Paint)
            areas.push_back(static_cast<QPaintEvent*>(Event)->rect());
        // False lets the widget still handle the event; true would swallow the painting being
        // observed.
        return false;
    }
    std::vector<QRect> areas;
};

} // namespace

TEST_F(PositionDisplayTest, OnlyThePixelsThatChangeAreRepainted)
{
    Tick(0, 0);
    Tick(0, 0);
    // Delivers the paint events queued by the first two ticks, which would otherwise be recorded
    // as repaints of a standing robot.
    QApplication::processEvents();
    PaintRecorder paints;
    display->Image1->installEventFilter(&paints);

    Tick(0, 0);
    Tick(0, 0);
    QApplication::processEvents();
    EXPECT_TRUE(paints.areas.empty()) << "a robot standing still repaints nothing";

    Tick(0.1, 0);  // ten pixels to the right of (298, 245)
    QApplication::processEvents();
    ASSERT_FALSE(paints.areas.empty());
    // Ten pixels of segment from 298 and ten for a mark from 308 allow columns 298 to 317, in one
    // row.
    for (const QRect& area : paints.areas)
        EXPECT_TRUE(QRect(298, 245, 20, 1).contains(area))
            << "painted " << area.x() << ", " << area.y() << " " << area.width() << " x "
            << area.height() << ": more than the new segment and its mark";
    EXPECT_EQ(Pixel(300, 245), Red);
    EXPECT_EQ(Pixel(307, 245), Red);

    // A part repainted alone shows the bitmap's pixels at their own place.
    const QRect part(296, 243, 24, 5);
    QImage shown(display->Image1->size(), QImage::Format_RGB32);
    // Black is not a colour of the drawing, so a pixel left unpainted fails the comparison.
    shown.fill(Qt::black);
    // The region's top left corner lands at the given offset, so passing the part's own corner
    // keeps coordinates equal in both images.
    display->Image1->render(&shown, part.topLeft(), QRegion(part));
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x)
            ASSERT_EQ(shown.pixel(x, y), Pixel(x, y)) << "at " << x << ", " << y;
}

TEST_F(PositionDisplayTest, TheFirstDrawingRepaintsTheWholeNewBitmap)
{
    // Until then the window's own background shows where the picture is.
    QApplication::processEvents();
    PaintRecorder paints;
    display->Image1->installEventFilter(&paints);

    Tick(0, 0);
    QApplication::processEvents();
    // Painting may arrive in several pieces, so it is their union that has to cover the bitmap.
    QRegion painted;
    for (const QRect& area : paints.areas)
        painted += area;
    const QRegion bitmap(QRect(QPoint(0, 0), display->Image1->Bitmap().size()));
    EXPECT_TRUE(bitmap.subtracted(painted).isEmpty())
        << "the white bitmap is shown whole, not only the pixels of its first lines";
}

TEST_F(PositionDisplayTest, EachTickRefreshesTheMainWindowAndProcessesPendingCalls)
{
    form->Drive->PositionX = 0.5;
    form->Drive->PositionY = 0.25;
    int ran = 0;
    loop.Post([&] { ++ran; });
    // The handler is called directly and the loop is not advanced, so the posted call runs only if
    // the tick itself processes it.
    display->Timer1Timer(display.get());
    EXPECT_EQ(Text(form->Label30), "0,5, 0,25");
    EXPECT_EQ(ran, 1) << "pending messages processed inside the tick";
}

TEST_F(PositionDisplayTest, DriveMovedCopiesOnlyFromAChassis)
{
    form->Drive->PositionX = 2;
    form->Drive->Heading = 1;
    display->DriveMoved(display.get());
    // The window passed as sender is no chassis, so the drive's 2 is not taken over.
    EXPECT_EQ(display->RobotX, 0);
    display->DriveMoved(form->Drive.get());
    EXPECT_EQ(display->RobotX, 2);
    EXPECT_EQ(display->RobotHeading, 1);
}

TEST_F(PositionDisplayTest, ClosingThePositionWindowOnlyHidesItAndItGoesOnDrawing)
{
    display->close();
    EXPECT_FALSE(display->isVisible());
    EXPECT_TRUE(form->isVisible());
    Tick(1, 0);
    EXPECT_EQ(display->PenX, 398);
}
