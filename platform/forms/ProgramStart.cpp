#include "platform/forms/ProgramStart.h"

#include "platform/Version.h"

#include <QApplication>
#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace platform {

namespace {

void PrintLine(std::FILE* Stream, const QString& Text)
{
    std::fprintf(Stream, "%s\n", Text.toLocal8Bit().constData());
}

bool IsSet(const char* Name)
{
    const char* value = std::getenv(Name);
    return value && *value;
}

std::string& FailureMessage()
{
    static std::string message;
    return message;
}

// Qt's complaints on the way to its fatal one (the display it could not
// reach, the plugin it could not load) say the same less plainly: held
// back, and shown only when the application object is made after all.
QStringList& HeldMessages()
{
    static QStringList messages;
    return messages;
}

void ExitOnFatal(QtMsgType Type, const QMessageLogContext& Context, const QString& Message)
{
    if (Type != QtFatalMsg) {
        HeldMessages() << qFormatLogMessage(Type, Context, Message);
        return;
    }
    std::fprintf(stderr, "%s\n", FailureMessage().c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

ProgramCommandLine::ProgramCommandLine(const QString& Program, const QString& Description) : program_(Program)
{
    parser_.setApplicationDescription(Description);
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Not Qt's own help option, which also offers Qt's options: the
    // programs hand Qt none of theirs.
    parser_.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                         QStringLiteral("Show this help and end.")));
    parser_.addOption(
        QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version and end.")));
}

void ProgramCommandLine::AddOption(const QCommandLineOption& Option)
{
    parser_.addOption(Option);
}

std::optional<int> ProgramCommandLine::Parse(int argc, char** argv)
{
    // The program's own name, not the path it was started by: the help
    // reads the same whichever way it was started.
    QStringList arguments{program_};
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!parser_.parse(arguments))
        return Reject(parser_.errorText());
    if (!parser_.positionalArguments().isEmpty())
        return Reject(QStringLiteral("unexpected argument '%1'.").arg(parser_.positionalArguments().constFirst()));
    if (parser_.isSet(QStringLiteral("help"))) {
        // Read before the application object exists, Qt cannot name the
        // program in its usage line.
        QString help = parser_.helpText();
        help.replace(QStringLiteral("<executable_name>"), program_);
        std::fputs(help.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parser_.isSet(QStringLiteral("version"))) {
        PrintLine(stdout, program_ + QLatin1Char(' ') + QString::fromLatin1(ProgramVersion()));
        return 0;
    }
    return std::nullopt;
}

QString ProgramCommandLine::Value(const QString& Name) const
{
    return parser_.value(Name);
}

bool ProgramCommandLine::IsSet(const QString& Name) const
{
    return parser_.isSet(Name);
}

int ProgramCommandLine::Reject(const QString& Problem) const
{
    PrintLine(stderr, program_ + QStringLiteral(": ") + Problem + QStringLiteral(" Try '") + program_ +
                          QStringLiteral(" --help'."));
    return 2;
}

std::optional<std::string> MissingDisplay()
{
    const std::string_view platform = IsSet("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    const bool x11 = IsSet("DISPLAY");
    const bool wayland = IsSet("WAYLAND_DISPLAY");
    if (platform.empty() && !x11 && !wayland)
        return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    if (platform.starts_with("xcb") && !x11)
        return "QT_QPA_PLATFORM asks for X11 and DISPLAY is not set";
    if (platform.starts_with("wayland") && !wayland)
        return "QT_QPA_PLATFORM asks for Wayland and WAYLAND_DISPLAY is not set";
    // Any other platform (offscreen, vnc, ...) is Qt's to judge.
    return std::nullopt;
}

DisplayFailureExit::DisplayFailureExit(std::string Message)
{
    FailureMessage() = std::move(Message);
    qInstallMessageHandler(ExitOnFatal);
}

DisplayFailureExit::~DisplayFailureExit()
{
    qInstallMessageHandler(nullptr);
    for (const QString& message : HeldMessages())
        PrintLine(stderr, message);
    HeldMessages().clear();
}

std::unique_ptr<DesktopApplication> DesktopApplication::Open(const std::string& Program, const std::string& Who,
                                                               const std::string& Hint)
{
    if (const auto missing = MissingDisplay()) {
        std::fprintf(stderr, "%s: no display (%s); %s\n", Who.c_str(), missing->c_str(), Hint.c_str());
        return nullptr;
    }
    const QByteArray display = qgetenv("DISPLAY");
    // Qt ends a program that cannot reach its display with an abort and a
    // hint to reinstall; nothing has been started yet, so a plain failure.
    const DisplayFailureExit displayFailure(Who + ": cannot open a window (no usable display" +
                                             (display.isEmpty() ? "" : " at DISPLAY=" + display.toStdString()) +
                                             "); " + Hint);
    return std::unique_ptr<DesktopApplication>(new DesktopApplication(Program));
}

DesktopApplication::DesktopApplication(const std::string& Program) : name_(Program)
{
    argv_[0] = name_.data();
    application_ = std::make_unique<QApplication>(argc_, argv_);
}

DesktopApplication::~DesktopApplication() = default;

} // namespace platform
