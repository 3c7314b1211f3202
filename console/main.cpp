// The console's program entry: one application, the main window, then the
// position window, and the message loop until the main window is closed.

#include "console/ConsoleLanguage.h"
#include "console/ConsoleServices.h"
#include "console/SettingsFile.h"
#include "console/UMainForm.h"
#include "console/UPositionDisplayForm.h"
#include "platform/EmergencyStop.h"
#include "platform/FileLineSink.h"
#include "platform/NumberFormat.h"
#include "platform/dialogs/QtMessageBoxes.h"
#include "platform/forms/ProgramIcon.h"
#include "platform/forms/ProgramStart.h"
#include "platform/forms/QuitSignals.h"
#include "platform/ui/QtUiLoop.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

int main(int argc, char* argv[])
{
    // Before any thread exists, so that every thread keeps the signals
    // blocked (the serial port's workers, SDL's). Ctrl+Z too: the robot is
    // stopped before the program is.
    platform::QuitSignals quitSignals(true);
    // A crash, or Qt ending the program when its display goes away, still
    // tells the board to stand.
    platform::EmergencyStop::Install();
    // A standard error whose reader has gone (a pipe) ends no console: what
    // it prints there is lost, the robot is not.
    std::signal(SIGPIPE, SIG_IGN);

    platform::ProgramCommandLine commandLine(
        QStringLiteral("kelmaris"),
        QStringLiteral("The console of a two-wheeled teaching robot: drives its controller board on a serial line\n"
                       "(COM1 at 9600 bit/s), from sliders or a joystick, and draws the path it travelled."));
    const QCommandLineOption language(QStringLiteral("lang"),
                                      QStringLiteral("The windows' language: cs (Czech, the default) or en (English)."),
                                      QStringLiteral("language"), QStringLiteral("cs"));
    commandLine.AddOption(language);
    const QCommandLineOption odometryLog(
        QStringLiteral("odometry-log"),
        QStringLiteral("Publishes the dead reckoning to a file, a row per 100 ms step and one per Reset\n"
                       "(CSV: tick, time, event, pose, speeds); board-sim --console-odometry follows it."),
        QStringLiteral("file"));
    commandLine.AddOption(odometryLog);
    if (const auto status = commandLine.Parse(argc, argv))
        return *status;
    const QString languageCode = commandLine.Value(QStringLiteral("lang"));
    if (!console::IsConsoleLanguage(languageCode))
        return commandLine.Reject(QStringLiteral("unknown language '%1' (cs or en).").arg(languageCode));
    // Made before the windows, so that a file that cannot be written ends
    // the start with a word instead of a drive nobody records.
    std::shared_ptr<platform::FileLineSink> odometrySink;
    if (const QString path = commandLine.Value(QStringLiteral("odometry-log")); !path.isEmpty()) {
        try {
            odometrySink = std::make_shared<platform::FileLineSink>(path.toStdString());
        } catch (const std::exception& e) {
            return commandLine.Reject(QStringLiteral("the odometry log: %1").arg(QString::fromStdString(e.what())));
        }
    }
    const auto application = platform::DesktopApplication::Open(
        argc > 0 ? argv[0] : "kelmaris", "kelmaris", "run it from a desktop session, or under xvfb-run");
    if (!application)
        return 1;
    // The message boxes carry the application's title.
    QApplication::setApplicationName(QStringLiteral("Kelmaris"));
    // Closing the main window ends the program (the main window quits the
    // loop), not closing the last window.
    QApplication::setQuitOnLastWindowClosed(false);
    // The windows' designs are laid out for the classic desktop look: group
    // captions set into the frame, small check boxes, plain sliders.
    QApplication::setStyle(QStringLiteral("Windows"));
    QApplication::setWindowIcon(platform::ProgramIcon(QStringLiteral(":/icons/kelmaris.svg")));
    // Before the windows exist: their captions are set as they are built.
    const console::TConsoleLanguage consoleLanguage(languageCode);
    if (!consoleLanguage.Loaded())
        std::fprintf(stderr, "kelmaris: no catalogue for the language '%s' was found; the windows stay in Czech\n",
                     qPrintable(languageCode));

    platform::QtUiLoop loop;
    platform::QtMessageBoxes boxes;
    const console::TConsoleServices services{
        loop, boxes, platform::TFormatSettings::FromUserLocale(), console::SettingsFileName(), {}, nullptr, {},
        odometrySink,
    };

    auto mainForm = std::make_unique<console::TMainForm>(services);
    auto positionDisplay = std::make_unique<console::TPositionDisplay>(services);

    quitSignals.CloseOnSignal(*mainForm);
    quitSignals.OnSuspend = [&mainForm](platform::QuitSignals*) {
        if (mainForm)
            mainForm->Suspending();
    };
    mainForm->show();
    // A signal during the start-up's message box has closed it already.
    if (mainForm->isVisible())
        QApplication::exec();

    // The main window first: its FormDestroy may still show an error box,
    // during which the position window's timer refreshes it.
    quitSignals.OnSuspend = nullptr;
    mainForm.reset();
    positionDisplay.reset();
    return 0;
}
