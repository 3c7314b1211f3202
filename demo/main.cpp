// Pintaval: the joystick demo.

#include "demo/ScreenPointer.h"
#include "demo/UnitDemoMain.h"
#include "platform/dialogs/QtMessageBoxes.h"
#include "platform/forms/ProgramIcon.h"
#include "platform/forms/ProgramStart.h"
#include "platform/forms/QuitSignals.h"
#include "platform/ui/QtUiLoop.h"

#include <QApplication>

#include <cstdio>
#include <optional>
#include <string>

int main(int argc, char* argv[])
{
    // Before any thread exists: every thread must inherit the blocked signals.
    platform::QuitSignals Guard;
    platform::TProgramCommandLine commandLine(
        QStringLiteral("pintaval"),
        QStringLiteral("The joystick demo: switches a joystick on, calibrates it, shows its positions and buttons\n"
                       "and moves the mouse pointer with it."));
    if (const auto status = commandLine.Parse(argc, argv))
        return *status;
    if (const auto missing = platform::MissingDisplay()) {
        std::fprintf(stderr, "pintaval: no display (%s); run it from a desktop session, or under xvfb-run\n",
                     missing->c_str());
        return 1;
    }

    // Qt sees the program's name only: the options are the demo's own.
    int qtArgc = argc > 0 ? 1 : 0;
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    const QByteArray display = qgetenv("DISPLAY");
    std::optional<platform::TDisplayFailureExit> displayFailure(
        std::in_place, std::string("pintaval: cannot open a window (no usable display") +
                           (display.isEmpty() ? "" : " at DISPLAY=" + display.toStdString()) +
                           "); run it from a desktop session, or under xvfb-run");
    QApplication application(qtArgc, qtArgv);
    displayFailure.reset();
    QApplication::setWindowIcon(platform::ProgramIcon(QStringLiteral(":/icons/pintaval.svg")));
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
