// The view tests' own main: one offscreen application for the whole run,
// made before the tests and gone before the program's static objects are
// torn down (Qt's device registry among them, which a static application
// would outlive).

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
