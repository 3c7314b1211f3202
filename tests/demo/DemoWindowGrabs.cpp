// Offscreen pictures of the demo's window, on a virtual stick, in the states
// a refactor could disturb: run before and after a change and compare the
// files (tools/window-grabs). Not a CTest test: a picture has no expected
// value of its own, only its twin from another build.

#include "demo/UnitDemoMain.h"
#include "platform/dialogs/RecordingMessageBoxes.h"
#include "platform/joystick/SdlJoystickService.h"
#include "platform/ui/ManualUiLoop.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualStick.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

class DemoWindowGrabs : public WithVirtualSticks<> {
protected:
    void TearDown() override { form.reset(); }

    void Create()
    {
        WriteText(dir / "pintaval.INI", "[Range]\nMaxLeftUPX=0\nMaxLeftUPy=0\nMaxrightDownx=65535\n"
                                        "MaxrightDowny=65535\nMaxZ=65535\nMinZ=0\n[Center]\nCenterX=32767\n"
                                        "CenterY=32767\n");
        form = std::make_unique<demo::TForm1>(
            demo::TForm1Services{loop, boxes, {}, service, dir / "pintaval", [](int, int) {}});
        form->show();
    }

    void Grab(const std::string& Name)
    {
        const char* folder = std::getenv("KELMARIS_GRAB_DIR");
        ASSERT_NE(folder, nullptr) << "KELMARIS_GRAB_DIR names the folder for the pictures";
        QApplication::processEvents();
        ASSERT_TRUE(form->grab().save(QString::fromStdString(std::string(folder) + "/" + Name + ".png")));
    }

    platform::ManualUiLoop loop;
    TempDir dir;
    std::shared_ptr<platform::SdlJoystickService> service = std::make_shared<platform::SdlJoystickService>(
        loop, [](const std::vector<std::string>&) { return -1; });
    platform::RecordingMessageBoxes boxes;
    std::unique_ptr<demo::TForm1> form;
};

TEST_F(DemoWindowGrabs, WithoutAStick)
{
    Create();
    Grab("demo-no-stick");
}

TEST_F(DemoWindowGrabs, AStickMovedAndPressed)
{
    VirtualStick stick(3, 4);
    stick.Axis(0, 32767);
    stick.Axis(1, 32767);
    stick.Axis(2, 0);
    Create();
    form->Button1->click();
    loop.Advance(200);
    stick.Axis(0, 50000);
    stick.Axis(1, 9000);
    stick.Axis(2, 40000);
    stick.Button(1, true);
    loop.Advance(300);
    Grab("demo-stick-moved");
}

} // namespace
