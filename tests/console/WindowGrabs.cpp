// Offscreen pictures of the console's windows in the states a refactor
// could disturb: run before and after a change and compare the files
// (tools/window-grabs). Not a CTest test: a picture has no expected value
// of its own, only its twin from another build.

#include "tests/console/ConsoleFixture.h"

#include <QPixmap>

#include <cstdlib>

namespace {

class WindowGrabs : public ConsoleFixture {
protected:
    void Grab(QWidget& Window, const std::string& Name)
    {
        const char* folder = std::getenv("KELMARIS_GRAB_DIR");
        ASSERT_NE(folder, nullptr) << "KELMARIS_GRAB_DIR names the folder for the pictures";
        loop.Advance(0);
        QApplication::processEvents();
        ASSERT_TRUE(Window.grab().save(QString::fromStdString(std::string(folder) + "/" + Name + ".png")));
    }
};

TEST_F(WindowGrabs, AtTheStart)
{
    Start();
    Grab(*form, "console-start");
    Grab(*display, "position-start");
}

TEST_F(WindowGrabs, DrivingAlongACurve)
{
    Start();
    form->Button3->click();
    form->TrackBar1->setValue(40);
    form->TrackBar2->setValue(-25);
    form->TrackBar3->setValue(50);
    form->TrackBar4->setValue(-30);
    loop.Advance(3000);
    Grab(*form, "console-driving");
    Grab(*display, "position-driving");
    form->Button3->click();
    form->CheckBox1->click();
    form->CheckBox5->click();
    Grab(*form, "console-held");
}

TEST_F(WindowGrabs, WithAStickReporting)
{
    Start();
    form->CheckBox8->click();
    form->Joystickex1JoyMove(form->Joystickex1.get(), 120, -80, 1, false);
    loop.Advance(300);
    Grab(*form, "console-stick");
}

TEST_F(WindowGrabs, WithoutThePort)
{
    existingComs.clear();
    Start();
    Grab(*form, "console-no-port");
}

} // namespace
