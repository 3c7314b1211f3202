/*
 * Moves the screen pointer and reads its position back through Qt.
 */
#include "demo/ScreenPointer.h"

#include <QCursor>

#include <gtest/gtest.h>

TEST(ScreenPointerTest, MovesThePointerWhereTheDesktopAllowsIt)
{
    demo::MoveScreenPointer(123, 45);
    EXPECT_EQ(QCursor::pos(), QPoint(123, 45));
    // A second target shows the first match was no coincidence.
    demo::MoveScreenPointer(0, 1000);
    EXPECT_EQ(QCursor::pos(), QPoint(0, 1000));
}
