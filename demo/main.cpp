// Pintaval: the joystick demo.

#include "demo/ScreenPointer.h"
#include "demo/UnitDemoMain.h"
#include "platform/dialogs/QtMessageBoxes.h"
#include "platform/forms/QuitSignals.h"
#include "platform/ui/QtUiLoop.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Before any thread exists: every thread must inherit the blocked signals.
    platform::QuitSignals Guard;
    QApplication application(argc, argv);
    platform::QtUiLoop loop;
    // Without a parent: the window is built after them, and it is centred
    // on the desktop as the boxes are.
    platform::QtMessageBoxes boxes;

    demo::TForm1 form(demo::TForm1Services{
        loop,
        boxes,
        platform::TFormatSettings::FromUserLocale(),
        nullptr,
        {},
        &demo::MoveScreenPointer,
    });
    demo::Form1 = &form;
    Guard.CloseOnSignal(form);
    form.show();
    const int status = application.exec();
    demo::Form1 = nullptr;
    return status;
}
