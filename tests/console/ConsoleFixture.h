#pragma once

#include "console/ConsoleServices.h"
#include "console/TrackBar.h"
#include "console/UMainForm.h"
#include "console/UPositionDisplayForm.h"
#include "platform/dialogs/RecordingMessageBoxes.h"
#include "platform/ui/ManualUiLoop.h"

#include "tests/support/FakeJoystickService.h"
#include "tests/support/ComDevice.h"
#include "tests/support/FakeSerialDevice.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestApplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Both windows on the virtual clock, with recorded message boxes, a settings
// file and a calibration file in a folder of their own, a fake serial device
// on which COM1 exists and, unless a test says otherwise, no joystick.
class ConsoleFixture : public testing::Test {
protected:
    ConsoleFixture() { TestApplication(); }
    ~ConsoleFixture() override { Stop(); }

    std::string RegistryFile() const { return dir / "Kelmaris.reg"; }
    std::string ExecutableFile() const { return dir / "kelmaris"; }
    std::string CalibrationFile() const { return dir / "kelmaris.INI"; }

    console::TConsoleServices Services()
    {
        return console::TConsoleServices{
            loop,
            boxes,
            platform::TFormatSettings{separator},
            RegistryFile(),
            [this] { return std::make_unique<ComDevice>(device, existingComs, openings); },
            joysticks,
            ExecutableFile(),
        };
    }

    // The program entry's start: the main window, the position window, the
    // main window shown.
    void Start()
    {
        form = std::make_unique<console::TMainForm>(Services());
        display = std::make_unique<console::TPositionDisplay>(Services());
        form->show();
    }

    // The end of the run: the main window first, as the program entry does.
    void Stop()
    {
        form.reset();
        display.reset();
    }

    std::string Text(const QLabel* Label) const { return Label->text().toStdString(); }
    std::string Text(const QLineEdit* Edit) const { return Edit->text().toStdString(); }

    TempDir dir;
    platform::ManualUiLoop loop;
    platform::RecordingMessageBoxes boxes;
    char separator = ',';
    FakeSerialDevice device;
    std::set<int> existingComs{1};
    std::vector<ComOpening> openings;
    std::shared_ptr<platform::JoystickService> joysticks = std::make_shared<FakeJoystickService>();
    std::unique_ptr<console::TMainForm> form;
    std::unique_ptr<console::TPositionDisplay> display;
};
