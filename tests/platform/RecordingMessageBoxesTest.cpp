/*
 * Checks that the message box recorder keeps the kind and text of the boxes in opening order, and
 * that its WhileOpen handler runs inside the Show call, where it may open another box.
 */
#include "platform/dialogs/RecordingMessageBoxes.h"

#include <gtest/gtest.h>

using platform::MessageBoxes;
using platform::RecordingMessageBoxes;
using Box = RecordingMessageBoxes::Box;
using Kind = RecordingMessageBoxes::Kind;

namespace {

TEST(RecordingMessageBoxesTest, RecordsEveryBoxInOrderWithItsKind)
{
    RecordingMessageBoxes boxes;
    // Boxes are shown through the base interface, while the records are read from the recorder
    // itself.
    MessageBoxes& shown = boxes;
    shown.ShowMessage("Joystick nenalezen!");
    shown.ShowError("Invalid data type for 'WheelsDiameter'");
    shown.ShowMessage("Joystick nenalezen!");
    EXPECT_EQ(boxes.Shown(), (std::vector<Box>{{Kind::Message, "Joystick nenalezen!"},
                                               {Kind::Error, "Invalid data type for 'WheelsDiameter'"},
                                               {Kind::Message, "Joystick nenalezen!"}}));
    // Filtering by kind keeps order and repeats, so the message shown before and after the error
    // comes back twice.
    EXPECT_EQ(boxes.Messages(), (std::vector<std::string>{"Joystick nenalezen!", "Joystick nenalezen!"}));
    EXPECT_EQ(boxes.Errors(), (std::vector<std::string>{"Invalid data type for 'WheelsDiameter'"}));
    boxes.Clear();
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST(RecordingMessageBoxesTest, WhileOpenRunsBeforeTheBoxReturnsAndMayOpenAnother)
{
    RecordingMessageBoxes boxes;
    std::vector<std::string> seen;
    bool returned = false;
    boxes.WhileOpen = [&](const std::string& text) {
        // The flag turns true only after ShowMessage returns, so a handler called late would fail
        // here.
        EXPECT_FALSE(returned);
        seen.push_back(text);
        if (text == "first") {
            // The handler may replace itself while it runs.
            boxes.WhileOpen = [&](const std::string& inner) { seen.push_back("inner " + inner); };
            // The replacement already applies to this call, so the nested box adds "inner nested"
            // and the first handler is not entered again.
            boxes.ShowError("nested");
        }
    };
    boxes.ShowMessage("first");
    returned = true;
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "inner nested"}));
    EXPECT_EQ(boxes.Shown(), (std::vector<Box>{{Kind::Message, "first"}, {Kind::Error, "nested"}}))
        << "recorded when opened, so the nested box comes second";
}

} // namespace
