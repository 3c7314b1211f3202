#pragma once

#include "console/ConsoleServices.h"
#include "platform/Object.h"
#include "platform/ui/Timer.h"

#include <QWidget>

#include <cstdint>
#include <memory>

namespace console {

class TImage;

// The position window: draws the path the chassis has travelled by dead
// reckoning, a red line from sample to sample with a short green mark in the
// direction of the heading, 100 pixels per metre, x to the right and y down.
// Its timer also refreshes the main window's readouts.
class TPositionDisplay : public QWidget, public platform::TObject {
public:
    // Builds the window and runs FormCreate; the timer runs from here on.
    explicit TPositionDisplay(const TConsoleServices& Services);
    ~TPositionDisplay() override;

    static constexpr int DesignLeft = 16;
    static constexpr int DesignTop = 3;
    static constexpr int DesignWidth = 595;
    static constexpr int DesignHeight = 490;

    TImage* Image1;
    std::unique_ptr<platform::TTimer> Timer1;
    double RobotX = 0;
    double RobotY = 0;
    double RobotHeading = 0;
    std::int32_t PenX = 0;
    std::int32_t PenY = 0;

    void FormCreate(platform::TObject* Sender);
    void DriveMoved(platform::TObject* Sender);
    void Timer1Timer(platform::TObject* Sender);

    // The window's outer size as the drawing uses it: the client area plus
    // the frame allowance.
    int OuterWidth() const;
    int OuterHeight() const;

private:
    platform::UiLoop& loop_;
    platform::MessageBoxes& boxes_;
};

} // namespace console

// The position window, from its creation to its destruction.
extern console::TPositionDisplay* PositionDisplay;
