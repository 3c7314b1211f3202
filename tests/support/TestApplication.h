#pragma once

#include <QApplication>
#include <QString>

#include <cerrno>

// One application for the whole test program, on Qt's offscreen platform (no
// display needed) and in the style the windows were laid out in.
inline QApplication& TestApplication()
{
    static int argc = 1;
    static char* argv[] = {program_invocation_name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: torn down among the exit handlers it would outlive
    // the test devices Qt's test library registers with it, and Qt's own
    // globals.
    static QApplication* app = new QApplication(argc, argv);
    QApplication::setStyle(QStringLiteral("Windows"));
    return *app;
}
