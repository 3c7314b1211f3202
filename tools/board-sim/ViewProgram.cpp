#include "tools/board-sim/ViewProgram.h"

#include "platform/forms/ProgramIcon.h"
#include "platform/forms/ProgramStart.h"
#include "platform/forms/QuitSignals.h"
#include "platform/ui/QtUiLoop.h"
#include "tools/board-sim/BoardView.h"
#include "tools/board-sim/RecordFile.h"
#include "tools/board-sim/Simulator.h"
#include "tools/board-sim/StatusOutput.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>

namespace boardsim {

ViewProgram::ViewProgram(const ProgramOptions& options, const std::string& program)
    : options_(options),
      program_(program),
      simulator_(std::make_unique<Simulator>(options.simulator)),
      loop_(std::make_unique<platform::QtUiLoop>()),
      status_(options),
      record_(options.record.empty() ? nullptr : std::make_unique<RecordFile>(options.record)),
      statusTimer_(std::make_unique<QTimer>())
{
    if (!options_.quiet)
        std::fprintf(stderr, "%s: listening on %s (%s); Ctrl+C or closing the window ends\n", program_.c_str(),
                     simulator_->PortPath().c_str(), simulator_->DevicePath().c_str());

    Simulator& simulator = *simulator_;
    view_ = std::make_unique<BoardView>(*loop_, options_.simulator.geometry, [&simulator] { return simulator.GetSnapshot(); });
    view_->setWindowTitle(QString::fromStdString(program_ + " \u2014 " + simulator.PortPath().filename().string()));
    view_->resize(view_->sizeHint());
    // The console's windows take the screen's left 1000 pixels or so;
    // beside them, where there is room, both can be seen at once.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect free = screen->availableGeometry();
        if (free.right() >= 1010 + view_->width()) {
            view_->move(free.left() + 1010, free.top() + 3);
        } else {
            // A smaller screen (1366 x 768, say) has no room beside them:
            // at its right edge and kept above them, the robot stays in
            // sight wherever the operator clicks.
            view_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
            view_->move(std::max(free.left(), free.right() + 1 - view_->frameGeometry().width()), free.top() + 3);
        }
    }
    // Whatever other windows there are, this one's close ends the program.
    view_->OnClose = [](BoardView*) { QCoreApplication::quit(); };
    view_->OnMark = [this](BoardView*) { Record("mark", simulator_->Mark()); };
    view_->OnResetBelief = [this](BoardView*) { simulator_->ResetBelief(); };
    view_->show();

    QObject::connect(statusTimer_.get(), &QTimer::timeout, [this] {
        if (!status_.Write(simulator_->GetSnapshot()))
            view_->close();
    });
    statusTimer_->start(options_.intervalMs);
}

ViewProgram::~ViewProgram() = default;

int ViewProgram::Run()
{
    // Closing the window, by hand or on a stop signal, ends the loop.
    QApplication::exec();
    statusTimer_->stop();
    simulator_->Stop();
    // The last word is the board's state at the end (a console's closing
    // stop included), not the one of the last tick before it; the record's
    // last row is that state too.
    const Snapshot last = simulator_->GetSnapshot();
    Record("end", last);
    status_.Write(last);
    status_.Finish();
    if (!options_.quiet)
        std::fprintf(stderr, "%s: stopped\n", program_.c_str());
    return 0;
}

void ViewProgram::Record(std::string_view event, const Snapshot& snapshot)
{
    status_.WriteRecord(event, snapshot);
    if (record_ && !record_->Write(event, snapshot))
        std::fprintf(stderr, "%s: the record %s could not be written\n", program_.c_str(), options_.record.c_str());
}

int RunWithView(const ProgramOptions& options, const std::string& program)
{
    // Before the simulator's thread exists, so it inherits the mask.
    platform::QuitSignals stopSignals;
    if (!stopSignals.Active()) {
        std::perror("board-sim: cannot take the stop signals");
        return 1;
    }
    // A reader of our output that goes away ends us through a failed write.
    std::signal(SIGPIPE, SIG_IGN);

    const auto application = platform::DesktopApplication::Open(
        program, program + ": --view", "run it on a desktop, under xvfb-run, or without --view");
    if (!application)
        return 1;
    QApplication::setWindowIcon(platform::ProgramIcon(QStringLiteral(":/icons/kelmaris.svg")));

    try {
        ViewProgram viewProgram(options, program);
        stopSignals.CloseOnSignal(viewProgram.View());
        return viewProgram.Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
        return 1;
    }
}

} // namespace boardsim
