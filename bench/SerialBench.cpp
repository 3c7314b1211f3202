// The serial port on a pseudo-terminal pair: latency from PutChar to the
// other end, sustained output against the design bound, bytes lost both ways,
// opening and closing times, and the CPU time of an idle open port.
//
//   serial_bench           full run (about a minute)
//   serial_bench --quick   short smoke run
#include "platform/ui/ManualUiLoop.h"
#include "serial/CommPort.h"

#include "tests/support/EnvironmentVariable.h"
#include "tests/support/Measures.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double CpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The far end of the line: the controlling side of a pseudo-terminal, made
// known as COM1 through a link in a temporary configuration home.
class FarEnd {
public:
    FarEnd()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        char name[128];
        if (master_ < 0 || ::grantpt(master_) || ::unlockpt(master_) || ::ptsname_r(master_, name, sizeof name)) {
            std::perror("pseudo-terminal");
            std::exit(1);
        }
        // Held open so that the line stays up between the port's openings.
        keep_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        std::filesystem::create_directories(home_.Path() / "Vandermolt/ports");
        std::filesystem::create_symlink(name, home_.Path() / "Vandermolt/ports/COM1");
    }
    ~FarEnd()
    {
        ::close(master_);
        ::close(keep_);
    }

    // Reads what is there, waiting at most timeoutMs for the first byte.
    int Read(std::uint8_t* buf, int n, int timeoutMs)
    {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return 0;
        const ssize_t r = ::read(master_, buf, static_cast<std::size_t>(n));
        return r > 0 ? static_cast<int>(r) : 0;
    }
    // Writes what the terminal takes, waiting at most timeoutMs for room.
    int Write(const std::uint8_t* buf, int n, int timeoutMs)
    {
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return 0;
        const ssize_t r = ::write(master_, buf, static_cast<std::size_t>(n));
        return r > 0 ? static_cast<int>(r) : 0;
    }
    void Drain()
    {
        std::uint8_t buf[4096];
        while (Read(buf, sizeof buf, 0) > 0) {
        }
    }

private:
    int master_ = -1;
    int keep_ = -1;
    TempDir home_;
    ScopedEnvironmentVariable xdg_{"XDG_CONFIG_HOME", home_.Path().string()};
};

struct Options {
    int latencySamples = 200;
    int openCloseCycles = 20;
    double throughputSeconds = 3;
    double losslessSeconds = 10;
    double idleSeconds = 10;
};

} // namespace

int main(int argc, char** argv)
{
    Options opt;
    if (argc > 1 && std::strcmp(argv[1], "--quick") == 0)
        opt = Options{30, 5, 1, 1, 1};

    FarEnd far;
    platform::ManualUiLoop loop;
    serial::TCommPort port(nullptr, loop);
    port.SetComNumber(1);
    port.SetBaud(9600);

    // --- opening and closing ---
    std::vector<double> openMs, closeMs;
    for (int i = 0; i < opt.openCloseCycles; ++i) {
        auto t0 = Clock::now();
        port.SetOpen(true);
        auto t1 = Clock::now();
        if (!port.Open()) {
            std::fprintf(stderr, "the port did not open\n");
            return 1;
        }
        // Let the workers settle into their waits, as after any opening.
        std::this_thread::sleep_for(20ms);
        auto t2 = Clock::now();
        port.SetOpen(false);
        auto t3 = Clock::now();
        openMs.push_back(Milliseconds(t1 - t0));
        closeMs.push_back(Milliseconds(t3 - t2));
    }

    port.SetOpen(true);

    // --- PutChar to the other end ---
    std::vector<double> latency;
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> phase(0, 100);
    int lost = 0;
    for (int i = 0; i < opt.latencySamples; ++i) {
        far.Drain();
        // A random phase against the write thread's 100 ms passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(phase(rng)));
        const auto t0 = Clock::now();
        port.PutChar(static_cast<std::uint8_t>(i));
        std::uint8_t b = 0;
        if (far.Read(&b, 1, 2000) != 1) {
            ++lost;
            continue;
        }
        latency.push_back(Milliseconds(Clock::now() - t0));
    }

    // --- sustained output with PutBlock ---
    // The output arrives in bursts, one per write pass. The rate is what
    // the passes within the run carried over the time between their
    // starts: the bursts from the first up to the one before the last,
    // over the time from the first burst to the last. (The time of the run
    // alone would count the pass that empties the buffer after it, or miss
    // one that came just before its end.)
    struct Burst {
        Clock::time_point at;
        long long bytes = 0;
    };
    std::vector<Burst> bursts;
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(port.OutSize()), 0x5A);
    std::atomic<bool> running{true};
    std::thread reader([&] {
        std::uint8_t buf[8192];
        while (running) {
            const int n = far.Read(buf, sizeof buf, 10);
            if (n <= 0)
                continue;
            const auto at = Clock::now();
            // Reads less than a third of a pass apart belong to one burst.
            if (bursts.empty() || at - bursts.back().at > 30ms)
                bursts.push_back({at, 0});
            bursts.back().bytes += n;
        }
    });
    const auto tp0 = Clock::now();
    long long queued = 0;
    while (Milliseconds(Clock::now() - tp0) < opt.throughputSeconds * 1000) {
        queued += port.PutBlock(chunk.data(), static_cast<int>(chunk.size()));
        std::this_thread::sleep_for(1ms);
    }
    const auto tp1 = Clock::now();
    std::this_thread::sleep_for(300ms);
    running = false;
    reader.join();
    while (!bursts.empty() && bursts.back().at > tp1)
        bursts.pop_back();
    double throughput = 0;
    if (bursts.size() >= 2) {
        long long carried = 0;
        for (std::size_t k = 0; k + 1 < bursts.size(); ++k)
            carried += bursts[k].bytes;
        throughput = static_cast<double>(carried) / (Milliseconds(bursts.back().at - bursts.front().at) / 1000);
    }
    const double bound = port.OutSize() / 0.1;

    // --- nothing lost, both ways at once ---
    far.Drain();
    running = true;
    std::atomic<bool> writing{true};
    std::atomic<long long> outReceived{0}, outErrors{0}, inSent{0};
    std::thread farReader([&] {
        std::uint8_t buf[8192];
        std::uint8_t expect = 0;
        while (running) {
            const int n = far.Read(buf, sizeof buf, 10);
            for (int k = 0; k < n; ++k, ++expect)
                if (buf[k] != expect) {
                    ++outErrors;
                    expect = buf[k];
                }
            outReceived += n;
        }
    });
    std::thread farWriter([&] {
        std::uint8_t buf[512];
        std::uint8_t next = 0;
        while (writing) {
            for (auto& b : buf)
                b = next++;
            int done = 0;
            while (writing && done < static_cast<int>(sizeof buf))
                done += far.Write(buf + done, static_cast<int>(sizeof buf) - done, 10);
            inSent += done;
            next = static_cast<std::uint8_t>(next - (static_cast<int>(sizeof buf) - done));
        }
    });
    long long outSent = 0, inReceived = 0, inErrors = 0;
    std::uint8_t outNext = 0, inExpect = 0;
    std::vector<std::uint8_t> out(1024), in(4096);
    auto exchange = [&](bool send) {
        loop.ProcessMessages();
        const int got = port.GetBlock(in.data(), static_cast<int>(in.size()));
        for (int k = 0; k < got; ++k, ++inExpect)
            if (in[static_cast<std::size_t>(k)] != inExpect) {
                ++inErrors;
                inExpect = in[static_cast<std::size_t>(k)];
            }
        inReceived += got;
        if (send) {
            std::uint8_t n = outNext;
            for (auto& b : out)
                b = n++;
            const int put = port.PutBlock(out.data(), static_cast<int>(out.size()));
            outSent += put;
            outNext = static_cast<std::uint8_t>(outNext + put);
        }
        std::this_thread::sleep_for(2ms);
    };
    const auto tl0 = Clock::now();
    while (Milliseconds(Clock::now() - tl0) < opt.losslessSeconds * 1000)
        exchange(true);
    writing = false;
    farWriter.join();
    // Let what is on its way arrive.
    std::thread tail([&] {
        std::this_thread::sleep_for(1s);
        running = false;
    });
    while (running || inReceived < inSent.load()) {
        exchange(false);
        if (Milliseconds(Clock::now() - tl0) > opt.losslessSeconds * 1000 + 5000)
            break;
    }
    tail.join();
    farReader.join();

    // --- an idle open port ---
    far.Drain();
    loop.ProcessMessages();
    std::this_thread::sleep_for(200ms);
    loop.ProcessMessages();
    const double cpu0 = CpuSeconds();
    const auto ti0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(opt.idleSeconds));
    const double idleWall = Milliseconds(Clock::now() - ti0) / 1000;
    const double idleCpu = CpuSeconds() - cpu0;
    loop.ProcessMessages();

    const auto tc0 = Clock::now();
    port.SetOpen(false);
    const double lastClose = Milliseconds(Clock::now() - tc0);

    std::printf("serial port on a pseudo-terminal pair%s\n", argc > 1 ? " (quick)" : "");
    std::printf("%-44s %12s\n", "measure", "value");
    std::printf("%-44s %9.2f ms\n", "open, median", Percentile(openMs, 50));
    std::printf("%-44s %9.2f ms\n", "open, max", Percentile(openMs, 100));
    std::printf("%-44s %9.2f ms\n", "close, median", Percentile(closeMs, 50));
    std::printf("%-44s %9.2f ms\n", "close, max", std::max(Percentile(closeMs, 100), lastClose));
    std::printf("%-44s %9.1f ms\n", "PutChar -> other end, p50", Percentile(latency, 50));
    std::printf("%-44s %9.1f ms\n", "PutChar -> other end, p99", Percentile(latency, 99));
    std::printf("%-44s %12zu\n", "  samples", latency.size());
    std::printf("%-44s %12d\n", "  bytes that never arrived", lost);
    std::printf("%-44s %9.0f B/s\n", "PutBlock sustained output", throughput);
    std::printf("%-44s %9.0f B/s\n", "  design bound (OutSize per 100 ms)", bound);
    std::printf("%-44s %12lld\n", "  queued", queued);
    std::printf("%-44s %12lld\n", "out: bytes queued", outSent);
    std::printf("%-44s %12lld\n", "out: bytes arrived", outReceived.load());
    std::printf("%-44s %12lld\n", "out: bytes lost or out of order", outSent - outReceived.load() + outErrors.load());
    std::printf("%-44s %12lld\n", "in: bytes sent", inSent.load());
    std::printf("%-44s %12lld\n", "in: bytes taken with GetBlock", inReceived);
    std::printf("%-44s %12lld\n", "in: bytes lost or out of order", inSent.load() - inReceived + inErrors);
    std::printf("%-44s %9.1f s\n", "  duration, both ways", opt.losslessSeconds);
    std::printf("%-44s %9.3f s\n", "idle open port: CPU time", idleCpu);
    std::printf("%-44s %9.3f %%\n", "idle open port: CPU share", 100.0 * idleCpu / idleWall);
    std::printf("%-44s %9.1f s\n", "  over", idleWall);

    const bool ok = lost == 0 && outSent == outReceived.load() && outErrors == 0 && inSent.load() == inReceived &&
                    inErrors == 0;
    if (!ok)
        std::printf("BYTES WERE LOST\n");
    return ok ? 0 : 1;
}
