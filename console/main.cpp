// The console's program entry: one application, the main window, then the
// position window, and the message loop until the main window is closed.

#include "console/ConsoleServices.h"
#include "console/UMainForm.h"
#include "console/UPositionDisplayForm.h"
#include "platform/NumberFormat.h"
#include "platform/dialogs/QtMessageBoxes.h"
#include "platform/forms/QuitSignals.h"
#include "platform/settings/Registry.h"
#include "platform/ui/QtUiLoop.h"

#include <QApplication>

#include <memory>

int main(int argc, char* argv[])
{
    // Before any thread exists, so that every thread keeps the signals
    // blocked (the serial port's workers, SDL's).
    platform::QuitSignals quitSignals;

    // The console takes no arguments: Qt sees the program's name only.
    int qtArgc = argc > 0 ? 1 : 0;
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    QApplication application(qtArgc, qtArgv);
    // The message boxes carry the application's title.
    QApplication::setApplicationName(QStringLiteral("Kelmaris"));
    // Closing the main window ends the program (the main window quits the
    // loop), not closing the last window.
    QApplication::setQuitOnLastWindowClosed(false);
    // The windows' designs are laid out for the classic desktop look: group
    // captions set into the frame, small check boxes, plain sliders.
    QApplication::setStyle(QStringLiteral("Windows"));

    platform::QtUiLoop loop;
    platform::QtMessageBoxes boxes;
    const console::TConsoleServices services{
        loop, boxes, platform::TFormatSettings::FromUserLocale(), platform::TRegistry::DefaultFileName(),
    };

    auto mainForm = std::make_unique<console::TMainForm>(services);
    auto positionDisplay = std::make_unique<console::TPositionDisplay>(services);

    quitSignals.CloseOnSignal(*mainForm);
    mainForm->show();
    // A signal during the start-up's message box has closed it already.
    if (mainForm->isVisible())
        QApplication::exec();

    // The main window first: its FormDestroy may still show an error box,
    // during which the position window's timer refreshes it.
    mainForm.reset();
    positionDisplay.reset();
    return 0;
}
