// Binding a window's handler to a control: the control as sender, an error
// in the handler shown in the error box.
#include "platform/forms/GuardedHandler.h"

#include "platform/Object.h"
#include "platform/dialogs/RecordingMessageBoxes.h"

#include "tests/support/TestApplication.h"

#include <QObject>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A control whose change is an event member, as the console's slider has.
class Slider : public QObject {
public:
    std::function<void(Slider* Sender)> OnChange;
};

class Window : public QObject {
public:
    void Changed(QObject* Sender)
    {
        senders.push_back(Sender);
        if (fail)
            throw std::runtime_error("Invalid value");
    }

    std::vector<QObject*> senders;
    bool fail = false;
};

} // namespace

TEST(BindTest, TheHandlerGetsItsControlAsSenderAndItsErrorGoesToTheErrorBox)
{
    TestApplication();
    platform::RecordingMessageBoxes boxes;
    Window window;
    QPushButton button;
    Slider slider;
    platform::Bind(boxes, &window, &button, &QPushButton::clicked, &Window::Changed);
    platform::Bind(boxes, &window, &slider, &Slider::OnChange, &Window::Changed);

    button.click();
    platform::Raise(slider.OnChange, &slider);
    EXPECT_EQ(window.senders, (std::vector<QObject*>{&button, &slider}));
    EXPECT_TRUE(boxes.Shown().empty());

    window.fail = true;
    button.click();
    platform::Raise(slider.OnChange, &slider);
    EXPECT_EQ(boxes.Errors(), (std::vector<std::string>{"Invalid value", "Invalid value"}));
}
