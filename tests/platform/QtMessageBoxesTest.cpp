/*
 * Opens real modal message boxes on Qt's off-screen platform and checks how they look and what
 * keeps running behind them. Showing a box blocks the test body until the box closes, so each test
 * enables a 10 ms timer first. Its handler runs while the box is open, finds the box as the active
 * modal widget, copies its properties into a SeenBox and then closes it. The expectations run
 * afterwards on that copy, when the box itself is gone.
 */
#include "platform/dialogs/QtMessageBoxes.h"
#include "platform/ui/QtUiLoop.h"
#include "platform/ui/Timer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

using platform::QtMessageBoxes;
using platform::QtUiLoop;
using platform::TObject;
using platform::TTimer;

namespace {

// What a box looked like while it was open.
struct SeenBox {
    // Asserted before the other fields, because a default can equal an expected value: NoIcon
    // would match in the first test even if no box had been found.
    bool seen = false;
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    QList<QAbstractButton*>::size_type buttons = 0;
    bool okButton = false;
    QWidget* parent = nullptr;
};

SeenBox Inspect(QMessageBox& box)
{
    SeenBox s;
    s.seen = true;
    s.text = box.text();
    s.title = box.windowTitle();
    s.icon = box.icon();
    s.format = box.textFormat();
    s.buttons = box.buttons().size();
    s.okButton = box.button(QMessageBox::Ok) != nullptr;
    s.parent = box.parentWidget();
    return s;
}

// Null when no modal widget is open or when the active one is not a QMessageBox, so handlers can
// poll it on every tick.
QMessageBox* OpenBox()
{
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

struct QtBoxFixture : ::testing::Test {
    // Runs before the first fixture is built, since QApplication picks its platform while it is
    // constructed. The final 0 keeps a value already set in the environment.
    static void SetUpTestSuite()
    {
        // No display in the test run: Qt's own off-screen platform.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }

    QtBoxFixture()
    {
        app.setApplicationName("Kelmaris");
        // A box that no test closes must not hang the run.
        QTimer::singleShot(60000, &app, [this] {
            // Lets a test tell this forced close from its own click on Ok.
            timedOut = true;
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
        });
    }

    // Declared before app, which takes argc by reference and needs argv for its whole life;
    // members are built in this order and destroyed in reverse, so loop also goes before app.
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    QtUiLoop loop;
    bool timedOut = false;
};

TEST_F(QtBoxFixture, MessageBoxLetsTimersAndHandOversRunUntilItIsClosed)
{
    QtMessageBoxes boxes;
    int ticks = 0;
    // Atomic because the worker sets it while the timer handler reads it on the UI thread.
    std::atomic<bool> handedOver{false};
    bool ranOnUiThread = false;
    std::thread worker;
    SeenBox seen;
    TTimer timer(loop, 10, [&](TObject*) {
        ++ticks;
        if (ticks == 1) {
            // A worker's blocking hand-over, as the serial threads make them.
            worker = std::thread([&] {
                loop.Synchronize([&] { ranOnUiThread = loop.IsUiThread(); });
                handedOver = true;
            });
        }
        QMessageBox* box = OpenBox();
        // Ok is clicked only after five ticks and a finished hand-over, so a box closed this way
        // shows that both got through while it was open. If either stalls, the box stays until the
        // fixture's 60 s limit.
        if (box && ticks >= 5 && handedOver && !seen.seen) {
            seen = Inspect(*box);
            box->button(QMessageBox::Ok)->click();
        }
    });
    timer.SetEnabled(true);
    const std::string text = "Nechte joystick 1 v střední poloze! Pak stiskněte tlačítko Ok.";
    boxes.ShowMessage(text);
    const int ticksAtClose = ticks;
    timer.SetEnabled(false);
    worker.join();

    EXPECT_FALSE(timedOut);
    ASSERT_TRUE(seen.seen) << "the box was never seen open";
    EXPECT_GE(ticksAtClose, 5) << "the timer ticked while the box was open";
    EXPECT_TRUE(handedOver);
    EXPECT_TRUE(ranOnUiThread);
    EXPECT_EQ(seen.text.toStdString(), text);
    EXPECT_EQ(seen.title, QString("Kelmaris"));
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_TRUE(seen.okButton);
    EXPECT_EQ(OpenBox(), nullptr) << "closed when ShowMessage returns";
}

TEST_F(QtBoxFixture, ErrorBoxShowsTheMessageAsPlainTextWithTheErrorIcon)
{
    QtMessageBoxes boxes;
    SeenBox seen;
    TTimer timer(loop, 10, [&](TObject*) {
        if (QMessageBox* box = OpenBox(); box && !seen.seen) {
            seen = Inspect(*box);
            box->button(QMessageBox::Ok)->click();
        }
    });
    timer.SetEnabled(true);
    // The tags must come back literally; under Qt::AutoText, Qt could take such text for rich
    // text.
    boxes.ShowError("Invalid data type for '<b>WheelsDiameter</b>'");
    timer.SetEnabled(false);

    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.text.toStdString(), "Invalid data type for '<b>WheelsDiameter</b>'");
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_TRUE(seen.okButton);
}

TEST_F(QtBoxFixture, BoxBelongsToAShownParentAndSurvivesItsDestruction)
{
    auto* window = new QWidget;
    QtMessageBoxes boxes(window);
    SeenBox seen;
    bool destroy = false;
    TTimer timer(loop, 10, [&](TObject*) {
        QMessageBox* box = OpenBox();
        if (!box || seen.seen)
            return;
        // Copied before the delete below, which destroys the box along with its parent window; box
        // must not be touched after that.
        seen = Inspect(*box);
        if (destroy)
            delete window;  // a handler destroys the window, its box goes with it
        else
            box->button(QMessageBox::Ok)->click();
    });
    timer.SetEnabled(true);

    boxes.ShowMessage("not on the screen yet");
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.parent, nullptr) << "a hidden window is no parent";

    window->show();
    // Clearing seen rearms the handler, which ignores boxes once one has been recorded.
    seen = {};
    destroy = true;
    boxes.ShowMessage("Joystick nenalezen!");
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.parent, window);
    EXPECT_EQ(OpenBox(), nullptr);

    seen = {};
    destroy = false;
    // Same boxes object, whose window was deleted in the previous round: the box must now open
    // without a parent.
    boxes.ShowMessage("after the window is gone");
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.parent, nullptr);
    EXPECT_FALSE(timedOut);
}

} // namespace
