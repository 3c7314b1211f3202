#include "platform/forms/QuitSignals.h"

#include "tests/support/TestApplication.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>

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

bool RunUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(QuitSignalsTest, EachSignalClosesTheWindowOnceAndLaterOnesAreDropped)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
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

} // namespace
