/*
 * Draws the robot's path from stored samples. DriveMoved only copies the latest pose; Timer1Timer
 * draws from that copy, so the detail of the path depends on the timer and not on how often the
 * drive reports. PenX and PenY carry the end of the line from one tick to the next.
 */
#include "console/UPositionDisplayForm.h"

#include "console/Anchoring.h"
#include "console/Image.h"
#include "console/UMainForm.h"
#include "motor/DifferentialDrive.h"
#include "platform/Rounding.h"
#include "platform/forms/Controls.h"
#include "platform/forms/DesignWindow.h"
#include "platform/forms/GuardedHandler.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>

console::TPositionDisplay* PositionDisplay = nullptr;

namespace console {

namespace {

// Nearest pixel, halves to even; a position too far away for the pen's
// coordinates stays at their limit.
std::int32_t Pixel(double Value)
{
    const double r = platform::RoundHalfToEven(Value);
    // std::clamp would pass NaN through, and converting that to an integer is undefined.
    if (std::isnan(r))
        return 0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(r, lo, hi));
}

} // namespace

TPositionDisplay::TPositionDisplay(const TConsoleServices& Services)
    : loop_(Services.Loop), boxes_(Services.Boxes)
{
    PositionDisplay = this;
    setWindowTitle(QCoreApplication::translate("TPositionDisplay", "Poloha robotu"));
    setFont(platform::DesignFont());
    platform::PlaceDesignWindow(*this, DesignLeft, DesignTop, DesignWidth, DesignHeight);

    Image1 = platform::Place<TImage>(this, "Image1", 0, 0, 585, 457);
    TAnchoring::Anchor(*Image1, akLeft | akTop | akRight | akBottom);

    Timer1 = std::make_unique<platform::TTimer>(
        loop_, 100, platform::Guarded(boxes_, [this](platform::TObject* Sender) { Timer1Timer(Sender); }));
    Timer1->SetEnabled(true);

    // Needs Image1 in place, because the pen starts from its size.
    FormCreate(this);
}

TPositionDisplay::~TPositionDisplay()
{
    // The timer's handler holds a raw this, so the timer goes before the rest of the window.
    Timer1.reset();
    // Leaves the pointer alone if a later window has taken it over.
    if (PositionDisplay == this)
        PositionDisplay = nullptr;
}

int TPositionDisplay::OuterWidth() const
{
    return width() + platform::FrameAllowanceWidth;
}

int TPositionDisplay::OuterHeight() const
{
    return height() + platform::FrameAllowanceHeight;
}

// With the designed 585 by 457 image the pen starts at (292, 228), and the first tick draws from
// there.
void TPositionDisplay::FormCreate(platform::TObject*)
{
    PenX = Image1->width() / 2;
    PenY = Image1->height() / 2;
}

// A null sender or one of another type leaves the last pose as it was.
void TPositionDisplay::DriveMoved(platform::TObject* Sender)
{
    if (const auto* drive = dynamic_cast<const motor::TDifferentialDrive*>(Sender)) {
        RobotX = drive->PositionX;
        RobotY = drive->PositionY;
        RobotHeading = drive->Heading;
    }
}

void TPositionDisplay::Timer1Timer(platform::TObject*)
{
    // Heading mark.
    Image1->SetPenColor(QColor(0, 128, 0));
    Image1->MoveTo(PenX, PenY);
    // Starts at the previous sample's point but uses the latest heading: 0 points right, a quarter
    // turn points down.
    Image1->LineTo(Pixel(PenX + 10 * std::cos(RobotHeading)), Pixel(PenY + 10 * std::sin(RobotHeading)));
    // Path: the point of (0, 0) is the middle of the window's outer size.
    Image1->SetPenColor(QColor(255, 0, 0));
    Image1->MoveTo(PenX, PenY);
    // Computed afresh from the pose, so rounding doesn't build up: an x of 1.5 m lies 150 pixels
    // right of the middle.
    PenX = Pixel(OuterWidth() / 2.0 + RobotX * 100);
    PenY = Pixel(OuterHeight() / 2.0 + RobotY * 100);
    Image1->LineTo(PenX, PenY);

    if (MainForm)
        MainForm->DriveChanged(this);
    // Comes last, so handlers run from here find the pen already at the new point.
    loop_.ProcessMessages();
}

} // namespace console
