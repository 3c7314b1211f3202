#pragma once

#include <QCommandLineParser>
#include <QString>

#include <memory>
#include <optional>
#include <string>

class QApplication;

namespace platform {

// The command line of a desktop program, read before any window exists:
// --help and --version print and end the program, anything unknown ends it
// with one line on standard error and status 2.
class ProgramCommandLine {
public:
    ProgramCommandLine(const QString& Program, const QString& Description);

    void AddOption(const QCommandLineOption& Option);

    // Reads argv. Returns the status to end the program with at once (0
    // after --help or --version, 2 for a command line it cannot use), or
    // nothing when the program is to start.
    std::optional<int> Parse(int argc, char** argv);

    QString Value(const QString& Name) const;
    bool IsSet(const QString& Name) const;

    // The one line that ends a command line the program cannot use.
    int Reject(const QString& Problem) const;

private:
    QString program_;
    QCommandLineParser parser_;
};

// Why a window cannot be opened here, judged before Qt is asked to: no
// display is set, or the one that QT_QPA_PLATFORM asks for is missing;
// nothing where Qt has to judge (offscreen and the like).
std::optional<std::string> MissingDisplay();

// While it lives, Qt failing to reach its display (which Qt ends with an
// abort and a hint to reinstall) ends the program with one line and status 1
// instead. Held while the application object is made, when nothing has been
// started that would need cleaning up.
class DisplayFailureExit {
public:
    explicit DisplayFailureExit(std::string Message);
    ~DisplayFailureExit();
    DisplayFailureExit(const DisplayFailureExit&) = delete;
    DisplayFailureExit& operator=(const DisplayFailureExit&) = delete;
};

// The application object of a desktop program that reads its command line
// itself (Qt sees the program's name only), made only where a window can be
// opened. Otherwise Open says why in one line on standard error,
// "<Who>: no display (...); <Hint>" or "<Who>: cannot open a window (...);
// <Hint>", and returns nothing: the program ends with status 1.
class DesktopApplication {
public:
    static std::unique_ptr<DesktopApplication> Open(const std::string& Program, const std::string& Who,
                                                     const std::string& Hint);
    ~DesktopApplication();
    DesktopApplication(const DesktopApplication&) = delete;
    DesktopApplication& operator=(const DesktopApplication&) = delete;

private:
    explicit DesktopApplication(const std::string& Program);

    // QApplication keeps a reference to its argument count and the array.
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> application_;
};

} // namespace platform
