/*
 * Checks how ToMessage turns a service report into a window message: the number follows from the
 * kind of report and, for stick reports, from the port, while buttons and position are packed into
 * WParam and LParam.
 */
#include "joystick/JoystickMessages.h"

#include <gtest/gtest.h>

using joystick::TJoystickMessage;
using platform::JoystickReport;

namespace {

// The messages the desktop's service would have posted: X in the low word of
// lParam and Y above it, the changed buttons in bits 8-11 of wParam.
TEST(ReportMessageTest, EachReportBecomesTheMessageOfItsPort)
{
    struct Case {
        const char* name;
        JoystickReport report;
        TJoystickMessage message;
    };
    // Down 1 packs state 0x5 and changed 0x5 into 0x505. Z reports carry Z alone in LParam, lost
    // and found carry the port in WParam and no position. Y 65535 must give 0xFFFF0000 with no
    // sign bits above it.
    const Case cases[] = {
        {"move 1", {JoystickReport::Move, 0, {7, 9, 5, 0x3}}, {0x3A0, 0x3, 0x90007}},
        {"move 2", {JoystickReport::Move, 1, {65535, 0, 0, 0}}, {0x3A1, 0, 0xFFFF}},
        {"z 1", {JoystickReport::ZMove, 0, {7, 9, 65535, 0x8}}, {0x3A2, 0x8, 65535}},
        {"z 2", {JoystickReport::ZMove, 1, {7, 9, 4000, 0x2}}, {0x3A3, 0x2, 4000}},
        {"down 1", {JoystickReport::ButtonDown, 0, {7, 9, 0, 0x5}, 0x5}, {0x3B5, 0x505, 0x90007}},
        {"down 2", {JoystickReport::ButtonDown, 1, {0, 65535, 0, 0xF}, 0x8}, {0x3B6, 0x80F, 0xFFFF0000}},
        {"up 1", {JoystickReport::ButtonUp, 0, {2, 3, 0, 0x2}, 0x1}, {0x3B7, 0x102, 0x30002}},
        {"up 2", {JoystickReport::ButtonUp, 1, {2, 3, 0, 0}, 0xF}, {0x3B8, 0xF00, 0x30002}},
        {"lost 2", {JoystickReport::Lost, 1, {7, 9, 5, 1}}, {0x8010, 1, 0}},
        {"found 1", {JoystickReport::Found, 0, {}}, {0x8011, 0, 0}},
    };
    for (const Case& c : cases) {
        const TJoystickMessage m = joystick::ToMessage(c.report);
        EXPECT_EQ(m.Msg, c.message.Msg) << c.name;
        EXPECT_EQ(m.WParam, c.message.WParam) << c.name;
        EXPECT_EQ(m.LParam, c.message.LParam) << c.name;
    }
}

} // namespace
