#include "platform/forms/QuitSignals.h"

#include "platform/dialogs/QtMessageBoxes.h"

#include "tests/support/QtEvents.h"
#include "tests/support/TestApplication.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

// Counts closes; the close event is what a close button sends.
class Window : public QWidget {
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        QWidget::closeEvent(event);
    }
};

// Every signal whose default would end the program on the spot (Ctrl+\,
// SIGUSR1, SIGALRM, the real-time ones ...) is a quit: none ends this test.
TEST(QuitSignalsTest, EachSignalClosesTheWindowOnceAndLaterOnesAreDropped)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
                             SIGPWR, SIGXCPU, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX}) {
        SCOPED_TRACE(signal);
        TestApplication();
        platform::QuitSignals guard;
        ASSERT_TRUE(guard.Active());
        Window window;
        window.show();
        guard.CloseOnSignal(window);

        raise(signal);
        ASSERT_TRUE(RunUntil([&] { return window.closes > 0; }));
        EXPECT_FALSE(window.isVisible());

        // A second signal while the program is closing neither closes again
        // nor ends the process (it is blocked, so its default action is off).
        window.show();
        raise(signal);
        ASSERT_TRUE(RunUntil([&] { return guard.Received() == 2; }));
        EXPECT_EQ(window.closes, 1);
        EXPECT_TRUE(window.isVisible());
    }
}

TEST(QuitSignalsTest, AModalBoxInFrontIsClosedFirst)
{
    TestApplication();
    platform::QuitSignals guard;
    Window window;
    window.show();
    guard.CloseOnSignal(window);

    QTimer::singleShot(0, [] { raise(SIGTERM); });
    QMessageBox box(QMessageBox::Information, "t", "modal", QMessageBox::Ok, &window);
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, &box, &QMessageBox::accept);
    failsafe.start(10000);
    box.exec();  // returns only once the signal has closed it

    EXPECT_TRUE(failsafe.isActive()) << "the box was closed by the fail-safe, not by the signal";
    ASSERT_TRUE(RunUntil([&] { return window.closes > 0; }));
    EXPECT_EQ(window.closes, 1);
}

// A box opened by a handler that runs inside another box (a timer's, a
// joystick report's): one signal closes both, the inner one first, and then
// the window, so the program ends without anyone pressing OK.
TEST(QuitSignalsTest, OneSignalClosesABoxOpenedInsideAnotherAndThenTheWindow)
{
    TestApplication();
    platform::QuitSignals guard;
    Window window;
    window.show();
    guard.CloseOnSignal(window);

    QMessageBox outer(QMessageBox::Information, "t", "outer", QMessageBox::Ok, &window);
    QMessageBox inner(QMessageBox::Information, "t", "inner", QMessageBox::Ok, &window);
    int failsafeFired = 0;
    QTimer failsafe;
    QObject::connect(&failsafe, &QTimer::timeout, [&] {
        ++failsafeFired;
        while (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    failsafe.start(10000);
    bool innerClosed = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [] { raise(SIGTERM); });
        inner.exec();
        innerClosed = true;
    });
    outer.exec();

    EXPECT_TRUE(innerClosed);
    EXPECT_EQ(failsafeFired, 0) << "a box stayed open until the fail-safe closed it";
    ASSERT_TRUE(RunUntil([&] { return window.closes > 0; }));
    EXPECT_EQ(window.closes, 1);
    EXPECT_EQ(guard.Received(), 1);
}

// A signal while the main window is still being built, its start-up box
// open: the box closes at once as if OK were pressed, a box that would open
// after it does not, and the window, once it is there, closes as soon as the
// loop runs. Nothing waits for a second signal.
TEST(QuitSignalsTest, ASignalDuringTheStartUpBoxIsTakenAtOnceAndNoLaterBoxOpens)
{
    TestApplication();
    {
        platform::QuitSignals guard;
        platform::QtMessageBoxes boxes;
        // Closes whatever box is still open after ten seconds, again and
        // again, so that a box that never closes fails the test instead of
        // hanging it.
        int failsafeFired = 0;
        QTimer failsafe;
        QObject::connect(&failsafe, &QTimer::timeout, [&] {
            ++failsafeFired;
            while (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        failsafe.start(10000);

        QTimer signal;
        signal.setSingleShot(true);
        QObject::connect(&signal, &QTimer::timeout, [] { raise(SIGTERM); });
        signal.start(0);
        boxes.ShowError("Invalid data type for 'WheelsDiameter'");  // returns once the box is closed
        EXPECT_EQ(failsafeFired, 0) << "the start-up box waited for the fail-safe";
        EXPECT_TRUE(platform::QuitSignals::Requested());

        boxes.ShowMessage("Joystick nenalezen!");
        testing::internal::CaptureStderr();
        boxes.ShowError("Failed to set data for 'WheelsDistance'");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(failsafeFired, 0) << "a box opened after the signal";
        EXPECT_EQ(said, "Failed to set data for 'WheelsDistance'\n") << "an error is not lost without a word";

        Window window;
        guard.CloseOnSignal(window);
        window.show();
        ASSERT_TRUE(RunUntil([&] { return window.closes > 0; }));
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(guard.Received(), 1);
    }
    EXPECT_FALSE(platform::QuitSignals::Requested()) << "a quit belongs to the guard that took it";
}

} // namespace
