// The console measured as a class would use it, against the simulated
// board's end of the line (a pseudo-terminal published as COM1), in one
// table, each figure beside its design bound or a peer measured in the same
// run:
//   - wire fidelity: the built program (offscreen) for 30 s: period frames
//     per second per motor against the ideal 50.0, bytes that began no
//     frame, the longest gap between two frames of one motor;
//   - idle cost of that run (both windows, port open, no joystick): CPU and
//     peak RSS beside a bare Qt program with the same timers and threads
//     (idle_floor), run at the same time;
//   - start-up (process start to the first frame) and close (SIGTERM to
//     exit, settings written), beside the floor's start to its first tick
//     and its close;
//   - operator-to-wire and joystick-to-wire latency: the windows in this
//     process, a slider moved or a virtual stick moved, until the new period
//     is decoded off the line; p50, p99 and max over 120 changes against the
//     design bound;
//   - start + close of the built program on a settings file and on a
//     calibration file of 100 kB, 1 MB and 5 MB;
//   - the serial port's own figures (serial_bench): throughput against its
//     design bound and bytes lost.
//
//   console_bench           full run (about three minutes)
//   console_bench --quick   short smoke run
//   console_bench --files   the large-file rows alone
#include "console/ConsoleServices.h"
#include "console/TrackBar.h"
#include "console/UMainForm.h"
#include "console/UPositionDisplayForm.h"
#include "platform/dialogs/RecordingMessageBoxes.h"
#include "platform/settings/Registry.h"
#include "platform/ui/QtUiLoop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/Measures.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireTap.h"

#include <QApplication>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using probe::Clock;
using probe::WireFrame;

namespace {

struct Options {
    bool quick = false;
    std::chrono::seconds window{30};  // wire fidelity and idle cost
    int changes = 120;                 // per latency
};

std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The table: each row a figure, its bound or peer, and whether it holds.
class Table {
public:
    void Section(const std::string& title) { rows_.push_back({title, "", "", ""}); }
    void Add(const std::string& measure, const std::string& value, const std::string& peer, bool holds,
             bool judged = true)
    {
        rows_.push_back({"  " + measure, value, peer, judged ? (holds ? "ok" : "OVER") : ""});
        if (judged && !holds)
            short_.push_back(measure + ": " + value + " (bound or peer: " + peer + ")");
    }
    // A figure that only a fault gets wrong (a lost or malformed byte, a
    // settings file not written): the run fails with it, also a short one,
    // whose timings mean little but whose faults are faults all the same.
    void Require(const std::string& measure, const std::string& value, const std::string& expected, bool holds)
    {
        rows_.push_back({"  " + measure, value, expected, holds ? "ok" : "FAULT"});
        if (!holds)
            faults_.push_back(measure + ": " + value + " (expected " + expected + ")");
    }
    bool Faulty() const { return !faults_.empty(); }
    void Print() const
    {
        std::printf("\n%-46s %16s   %-34s %s\n", "measure", "value", "bound or peer (same run)", "");
        std::printf("%s\n", std::string(104, '-').c_str());
        for (const auto& r : rows_)
            std::printf("%-46s %16s   %-34s %s\n", r[0].c_str(), r[1].c_str(), r[2].c_str(), r[3].c_str());
        std::printf("%s\n", std::string(104, '-').c_str());
        if (short_.empty())
            std::printf("every figure within its bound or beside its peer\n");
        for (const std::string& s : short_)
            std::printf("short of its bound: %s\n", s.c_str());
        for (const std::string& f : faults_)
            std::printf("FAULT: %s\n", f.c_str());
    }

private:
    std::vector<std::array<std::string, 4>> rows_;
    std::vector<std::string> short_;
    std::vector<std::string> faults_;
};

// A configuration home of the run's own, made the process's.
class Home {
public:
    const std::filesystem::path& Path() const { return folder_.Path(); }
    std::string SettingsFile() const { return folder_ / "Vandermolt/Kelmaris.reg"; }

private:
    TempDir folder_;
    ScopedEnvironmentVariable xdg_{"XDG_CONFIG_HOME", folder_.Path().string()};
};

// A home with a copy of the built console beside the run's files (so that
// its calibration file lands there too), and the environment it runs in.
class ProgramHome : public Home {
public:
    ProgramHome() { std::filesystem::copy_file(KELMARIS_PROGRAM, program_); }
    const std::string& Program() const { return program_; }
    const std::vector<std::string>& Environment() const { return environment_; }

private:
    const std::string program_ = (Path() / "kelmaris").string();
    const std::vector<std::string> environment_{"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + Path().string()};
};

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "console_bench: %s\n", what.c_str());
    std::exit(1);
}

bool IsPeriod(const WireFrame& f, int motor)
{
    return f.frame.kind == boardsim::FrameKind::StepPeriod && f.frame.motor == motor;
}

// Starts the console until its first frame, then closes it with SIGTERM: it
// writes its settings and calibration file on the way out.
void RunOnceToWriteItsFiles(const std::string& program, const std::vector<std::string>& env, probe::WireTap& tap)
{
    ChildProcess first(program, env);
    if (!tap.WaitFor(tap.FrameCount(), [](const WireFrame& f) { return IsPeriod(f, 0); }, 30s))
        Fail("the console put no frame on the line");
    first.Signal(SIGTERM);
    const auto status = first.Wait(30s);
    if (!status)
        Fail("the console did not end on SIGTERM");
    if (*status != 0)
        Fail("the console's first run ended with status " + std::to_string(*status));
}

bool TwelveValuesReadable(const std::string& file)
{
    try {
        platform::TRegistry r(file);
        if (!r.OpenKey(console::TMainForm::SettingsKey, false))
            return false;
        for (const char* name : {"WheelsDiameter", "WheelsDistance", "WheelsMinRevolutions", "WheelsMaxRevolutions",
                                 "MoveSpeedMin", "MoveSpeedMax", "RotateSpeedMin", "RotateSpeedMax"})
            r.ReadFloat(name);
        for (const char* name : {"JoystickCalibrationMinX", "JoystickCalibrationMinY", "JoystickCalibrationMaxX",
                                 "JoystickCalibrationMaxY"})
            r.ReadInteger(name);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Processor time of each thread of a process, in nanoseconds
// (/proc/<pid>/task/<tid>/schedstat). /proc/<pid>/stat counts in clock
// ticks of 10 ms, a tenth of what an idle floor takes in 30 s.
using ThreadTimes = std::map<std::string, std::uint64_t>;

ThreadTimes ThreadCpu(pid_t Pid)
{
    ThreadTimes times;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        std::uint64_t ns = 0;
        if (in >> ns)
            times[task.path().filename().string()] = ns;
    }
    return times;
}

// What the threads took from Before to After; a thread that ended in
// between takes its time with it (none of the idle programs ends one).
double CpuSecondsBetween(const ThreadTimes& Before, const ThreadTimes& After)
{
    std::uint64_t ns = 0;
    for (const auto& [tid, t] : After) {
        const auto b = Before.find(tid);
        ns += b == Before.end() ? t : t - std::min(t, b->second);
    }
    return static_cast<double>(ns) / 1e9;
}

// ---------------------------------------------------------------------------
// The built program: wire fidelity, idle cost, start-up and close.

void MeasureProgram(const Options& opt, Table& table)
{
    const ProgramHome home;
    probe::WireTap tap(1);
    const std::string& program = home.Program();
    const std::vector<std::string>& env = home.Environment();

    // The first start creates the settings; the one measured finds them.
    RunOnceToWriteItsFiles(program, env, tap);

    std::size_t from = tap.FrameCount();
    const Clock::time_point spawned = Clock::now();
    ChildProcess kelmaris(program, env);
    const auto firstFrame = tap.WaitFor(from, [](const WireFrame& f) { return IsPeriod(f, 0) || IsPeriod(f, 1); }, 30s);
    if (!firstFrame)
        Fail("the console put no frame on the line");
    const double startup = Milliseconds(firstFrame->at - spawned);

    const Clock::time_point floorSpawned = Clock::now();
    ChildProcess floor(IDLE_FLOOR_PROGRAM, {"QT_QPA_PLATFORM=offscreen"});
    double floorStartup = -1;
    while (Clock::now() - floorSpawned < 30s) {
        if (floor.Output().find("tick") != std::string::npos) {
            floorStartup = Milliseconds(Clock::now() - floorSpawned);
            break;
        }
        std::this_thread::sleep_for(1ms);
    }

    // Past the start-up's own work, both idle.
    std::this_thread::sleep_for(opt.quick ? 500ms : 2s);
    const std::size_t first = tap.FrameCount();
    const ThreadTimes cpu0 = ThreadCpu(kelmaris.Pid());
    const ThreadTimes floorCpu0 = ThreadCpu(floor.Pid());
    const Clock::time_point t0 = Clock::now();
    std::this_thread::sleep_for(opt.window);
    const Clock::time_point t1 = Clock::now();
    const double cpu = CpuSecondsBetween(cpu0, ThreadCpu(kelmaris.Pid()));
    const double floorCpu = CpuSecondsBetween(floorCpu0, ThreadCpu(floor.Pid()));
    const double rss = static_cast<double>(kelmaris.PeakRssKiB()) / 1024.0;
    const double floorRss = static_cast<double>(floor.PeakRssKiB()) / 1024.0;
    const double seconds = std::chrono::duration<double>(t1 - t0).count();

    const std::vector<WireFrame> frames = tap.Frames(first);
    double rate[2] = {0, 0};
    double gap[2] = {0, 0};
    for (int m = 0; m < 2; ++m) {
        std::optional<Clock::time_point> last;
        int count = 0;
        for (const WireFrame& f : frames) {
            if (!IsPeriod(f, m) || f.at > t1)
                continue;
            if (last)
                gap[m] = std::max(gap[m], Milliseconds(f.at - *last));
            last = f.at;
            if (f.at >= t0)
                ++count;
        }
        rate[m] = count / seconds;
    }

    const auto mtime = [&] {
        std::error_code ec;
        return std::filesystem::last_write_time(home.SettingsFile(), ec);
    };
    // A console that died during the window put fewer frames on the line;
    // that is a fault, not a slow rate.
    if (!kelmaris.Running())
        Fail("the console ended by itself during the run, status " + std::to_string(*kelmaris.Wait(0ms)));
    if (!floor.Running())
        Fail("the floor program ended by itself during the run");
    const auto before = mtime();
    const Clock::time_point term = Clock::now();
    kelmaris.Signal(SIGTERM);
    const auto status = kelmaris.Wait(30s);
    if (!status)
        Fail("the console did not end within 30 s of SIGTERM");
    if (*status != 0)
        Fail("the console ended with status " + std::to_string(*status) + " on SIGTERM");
    const double close = Milliseconds(Clock::now() - term);
    const bool written = status && *status == 0 && mtime() > before && TwelveValuesReadable(home.SettingsFile());
    const Clock::time_point floorTerm = Clock::now();
    floor.Signal(SIGTERM);
    const auto floorStatus = floor.Wait(30s);
    const double floorClose = Milliseconds(Clock::now() - floorTerm);

    table.Section("wire fidelity: built console, offscreen, " + Format("%.0f s", seconds));
    for (int m = 0; m < 2; ++m)
        table.Add("motor " + std::to_string(m + 1) + " period frames per second", Format("%.2f /s", rate[m]),
                  "50.00 /s ideal", std::abs(rate[m] - 50.0) <= 0.5);
    table.Require("bytes that began no frame", std::to_string(tap.ErrorBytes()), "0", tap.ErrorBytes() == 0);
    // The write thread hands the line what has gathered once per 100 ms:
    // frames come in bursts, so the gap between two of one motor is about a
    // pass, plus a frame's 3.1 ms on the line.
    for (int m = 0; m < 2; ++m)
        table.Add("longest gap, motor " + std::to_string(m + 1), Format("%.1f ms", gap[m]),
                  "103.1 ms (write pass + frame)", gap[m] <= 103.1);

    table.Section("idle cost: both windows, port open, no joystick");
    table.Add("CPU, share of one core", Format("%.2f %%", 100 * cpu / seconds),
              Format("floor %.2f %%", 100 * floorCpu / seconds) + Format(" (x%.2f, goal 1.2)", floorCpu > 0 ? cpu / floorCpu : 0),
              cpu <= 1.2 * floorCpu);
    table.Add("peak RSS", Format("%.1f MiB", rss), Format("floor %.1f MiB", floorRss) + Format(" (x%.2f, goal 1.3)", rss / floorRss),
              rss <= 1.3 * floorRss);

    table.Section("start-up and close");
    table.Add("start-up: process start to first frame", Format("%.0f ms", startup),
              Format("floor to first tick %.0f ms", floorStartup), true, false);
    table.Add("close: SIGTERM to exit", Format("%.0f ms", close), Format("floor %.0f ms", floorClose), true, false);
    table.Require("settings written at close", written ? "yes" : "NO", "yes", written);
    if (!floorStatus)
        Fail("the floor program did not end on SIGTERM");
}

// ---------------------------------------------------------------------------
// The built program on large settings and calibration files: each accessor
// parses its file once and writes it once, so start and close grow with the
// file's size, not with its square.

void MeasureLargeFiles(Table& table)
{
    table.Section("start + close on a large file (blank lines added)");
    struct Case {
        const char* file;
        std::size_t bytes;
        const char* size;
    };
    const Case cases[] = {{"settings", 100'000, "100 kB"},   {"settings", 1'000'000, "1 MB"},
                          {"settings", 5'000'000, "5 MB"},    {"calibration", 100'000, "100 kB"},
                          {"calibration", 1'000'000, "1 MB"}, {"calibration", 5'000'000, "5 MB"}};
    for (const Case& c : cases) {
        const ProgramHome home;
        probe::WireTap tap(1);
        const std::string& program = home.Program();
        const std::vector<std::string>& env = home.Environment();
        // A first run writes both files; the blank lines go after what it wrote.
        RunOnceToWriteItsFiles(program, env, tap);
        const std::string file = std::string(c.file) == "settings" ? home.SettingsFile() : program + ".INI";
        {
            std::ofstream out(file, std::ios::binary | std::ios::app);
            out << std::string(c.bytes, '\n');
        }
        const std::size_t from = tap.FrameCount();
        const Clock::time_point spawned = Clock::now();
        ChildProcess kelmaris(program, env);
        const auto firstFrame = tap.WaitFor(from, [](const WireFrame& f) { return IsPeriod(f, 0) || IsPeriod(f, 1); }, 120s);
        if (!firstFrame)
            Fail("the console put no frame on the line");
        const double start = Milliseconds(firstFrame->at - spawned);
        const Clock::time_point term = Clock::now();
        kelmaris.Signal(SIGTERM);
        const auto status = kelmaris.Wait(120s);
        const double close = Milliseconds(Clock::now() - term);
        const std::string measure = std::string(c.file) + " file " + c.size;
        std::error_code ec;
        const bool kept = status == std::optional<int>(0) && std::filesystem::file_size(file, ec) >= c.bytes &&
                          TwelveValuesReadable(home.SettingsFile());
        table.Require(measure + ": written and kept", kept ? "yes" : "NO", "yes", kept);
        table.Add(measure + ": start + close", Format("%.0f ms", start + close),
                  Format("1000 ms (start %.0f", start) + Format(" + close %.0f)", close), start + close <= 1000);
    }
}

// ---------------------------------------------------------------------------
// The windows in this process: operator-to-wire and joystick-to-wire.

void Pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void PumpFor(std::chrono::milliseconds d)
{
    const Clock::time_point until = Clock::now() + d;
    while (Clock::now() < until)
        Pump();
}

void AddLatency(Table& table, const std::string& what, const std::vector<double>& ms, double bound,
                const std::string& boundText)
{
    table.Add(what + ", p50", Format("%.1f ms", Percentile(ms, 50)), boundText, Percentile(ms, 50) <= bound);
    table.Add(what + ", p99", Format("%.1f ms", Percentile(ms, 99)), boundText, Percentile(ms, 99) <= bound);
    table.Add(what + ", max", Format("%.1f ms", Percentile(ms, 100)), boundText, Percentile(ms, 100) <= bound);
    table.Add(what + ", changes measured", std::to_string(ms.size()), "", true, false);
}

void MeasureLatencies(const Options& opt, Table& table)
{
    Home home;
    probe::WireTap tap(1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "console_bench";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Windows"));

    // A virtual stick on game port 1, before the console looks for one.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        Fail(std::string("SDL: ") + SDL_GetError());
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
    desc.naxes = 3;
    desc.nbuttons = 4;
    desc.name = "Bench stick";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    SDL_Joystick* stick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (!stick)
        Fail(std::string("no virtual stick: ") + SDL_GetError());
    for (int axis = 0; axis < 3; ++axis)
        SDL_JoystickSetVirtualAxis(stick, axis, 0);

    platform::QtUiLoop loop;
    platform::RecordingMessageBoxes boxes;
    const console::TConsoleServices services{
        loop, boxes, platform::TFormatSettings{'.'}, home.SettingsFile(), {}, nullptr, (home.Path() / "kelmaris").string(),
    };
    std::vector<double> operatorMs;
    std::vector<double> joystickMs;
    {
        auto form = std::make_unique<console::TMainForm>(services);
        auto display = std::make_unique<console::TPositionDisplay>(services);
        form->show();
        PumpFor(500ms);
        if (!form->Drive->Port->Open())
            Fail("the console's port did not open");
        if (!form->Joystickex1->Active())
            Fail("the console did not take the virtual stick");

        // A change waits for whatever of the refresh and of the write pass
        // is left: each is made at a random moment of the write thread's
        // 100 ms cycle, counted from a pass seen on the line, so that the
        // changes made shortly before a pass (the quickest, or the slowest
        // when the refresh comes after the pass) are sampled as often as
        // the rest.
        std::mt19937 random(20261216);
        std::uniform_int_distribution<int> phase(0, 99);
        const auto wire = [&](std::size_t from, const std::function<bool(const WireFrame&)>& match) {
            return tap.WaitFor(from, match, 5s, Pump);
        };
        const auto atRandomMomentOfThePass = [&] {
            const auto pass = wire(tap.FrameCount(), [](const WireFrame&) { return true; });
            if (!pass)
                Fail("the line went quiet");
            const Clock::time_point at = pass->at + std::chrono::milliseconds(phase(random));
            while (Clock::now() < at)
                Pump();
        };

        // The operator's slider: the period is set before setValue returns.
        for (int i = 0; i < opt.changes; ++i) {
            const int value = (i % 2 ? 1 : -1) * (8000 + i * 97 % 16000);
            atRandomMomentOfThePass();
            const std::size_t from = tap.FrameCount();
            const Clock::time_point t0 = Clock::now();
            form->TrackBar1->setValue(value);
            const int expected = form->Drive->Motor1->Protocol->StepPeriod;
            const auto f = wire(from, [&](const WireFrame& w) { return IsPeriod(w, 0) && w.frame.value == expected; });
            if (!f)
                Fail("the slider's period did not reach the line");
            operatorMs.push_back(Milliseconds(f->at - t0));
        }
        form->TrackBar1->setValue(0);

        // The stick: centred there first, so that full deflection drives
        // the chassis full forward and back.
        PumpFor(200ms);
        if (!form->Joystickex1->CalibrateCenter())
            Fail("the console's joystick could not be calibrated");
        for (int i = 0; i < opt.changes; ++i) {
            // The last move has settled (the stick is read every 50 ms).
            PumpFor(100ms);
            atRandomMomentOfThePass();
            const int before = form->Drive->Motor1->Protocol->StepPeriod;
            const std::size_t from = tap.FrameCount();
            const Clock::time_point t0 = Clock::now();
            SDL_JoystickSetVirtualAxis(stick, 1, i % 2 ? 32767 : -32768);
            const auto f = wire(from, [&](const WireFrame& w) { return IsPeriod(w, 0) && w.frame.value != before; });
            if (!f)
                Fail("the stick's move did not reach the line");
            joystickMs.push_back(Milliseconds(f->at - t0));
        }
        if (tap.ErrorBytes() != 0)
            Fail("bytes that began no frame while the latencies were measured");
    }
    SDL_JoystickClose(stick);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);

    table.Section("latency: the windows in this process, real port, " + std::to_string(opt.changes) + " changes each");
    // A change waits for the motor's next 20 ms refresh, then for the write
    // thread's next 100 ms pass, then takes 3.1 ms on a 9600 Bd line.
    AddLatency(table, "operator slider to wire", operatorMs, 123.1, "123.1 ms (20 + 100 + 3.1)");
    // The stick is read every 50 ms before that.
    AddLatency(table, "joystick move to wire", joystickMs, 173.1, "173.1 ms (50 + 20 + 100 + 3.1)");
}

// ---------------------------------------------------------------------------
// The serial port's own benchmark.

void MeasureSerial(const Options& opt, Table& table)
{
    ChildProcess bench(SERIAL_BENCH_PROGRAM, {}, opt.quick ? std::vector<std::string>{"--quick"}
                                                               : std::vector<std::string>{});
    const auto status = bench.Wait(600s);
    if (!status || *status != 0)
        Fail("serial_bench failed");
    std::istringstream lines(bench.Output());
    std::string line;
    const auto value = [](const std::string& l) {
        const std::size_t at = l.find_first_not_of(' ', std::min<std::size_t>(44, l.size()));
        return at == std::string::npos ? std::string() : l.substr(at);
    };
    std::string throughput, bound, outLost, inLost, p99;
    while (std::getline(lines, line)) {
        if (line.rfind("PutBlock sustained output", 0) == 0)
            throughput = value(line);
        else if (line.rfind("  design bound", 0) == 0)
            bound = value(line);
        else if (line.rfind("out: bytes lost", 0) == 0)
            outLost = value(line);
        else if (line.rfind("in: bytes lost", 0) == 0)
            inLost = value(line);
        else if (line.rfind("PutChar -> other end, p99", 0) == 0)
            p99 = value(line);
    }
    for (const std::string* v : {&throughput, &bound, &outLost, &inLost, &p99})
        if (v->empty())
            Fail("serial_bench printed a table this benchmark cannot read:\n" + bench.Output());
    table.Section("serial port (serial_bench)");
    table.Add("PutBlock sustained output", throughput, "design " + bound,
              std::atof(throughput.c_str()) >= 0.9 * std::atof(bound.c_str()));
    table.Require("bytes lost, out / in", outLost + " / " + inLost, "0 / 0",
                  std::atoi(outLost.c_str()) == 0 && std::atoi(inLost.c_str()) == 0);
    table.Add("PutChar to other end, p99", p99, "100 ms write pass", std::atof(p99.c_str()) <= 103.1);
}

} // namespace

int main(int argc, char** argv)
{
    Options opt;
    if (argc > 1 && std::strcmp(argv[1], "--quick") == 0) {
        opt.quick = true;
        opt.window = std::chrono::seconds(3);
        opt.changes = 10;
    }
    // Qt's notes about the off-screen platform would be mixed into the
    // table, the children's as well as this process's.
    ::setenv("QT_LOGGING_RULES", "default.warning=false", 1);
    const std::string runtime = (std::filesystem::temp_directory_path() / "console-bench-runtime").string();
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 0);
    Table table;
    if (argc > 1 && std::strcmp(argv[1], "--files") == 0) {
        // The large-file rows alone, for work on the settings files.
        MeasureLargeFiles(table);
        table.Print();
        return table.Faulty() ? 1 : 0;
    }
    MeasureProgram(opt, table);
    MeasureLargeFiles(table);
    MeasureLatencies(opt, table);
    MeasureSerial(opt, table);
    std::printf("console benchmark%s\n", opt.quick ? " (quick: too short for the figures to mean much)" : "");
    table.Print();
    return table.Faulty() ? 1 : 0;
}
