// The serial port opened and closed a thousand times on a pseudo-terminal.
// Run under AddressSanitizer (the CI's instrumented run) its leak check at
// exit covers every cycle.
#include "tests/support/PseudoTerminal.h"
#include "SoakSupport.h"

#include "platform/ui/ManualUiLoop.h"
#include "serial/CommPort.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using serial::TCommPort;
using soak::Clock;

namespace {

constexpr int Cycles = 1000;

TEST(SerialSoakTest, ThousandOpeningsAndClosingsLeaveNothingBehind)
{
    platform::ManualUiLoop loop;
    PseudoTerminal pty;
    PortLinks links;
    links.Link(1, pty.Path());
    soak::Watchdog watchdog(10s);

    auto port = std::make_unique<TCommPort>(nullptr, loop);
    port->SetComNumber(1);
    port->SetBaud(9600);
    int opened = 0;
    port->OnOpen = [&](platform::TObject*, std::int32_t) { ++opened; };

    // One opening first, so that whatever the first one sets up for good
    // (the C library's and the sanitizer's own) is counted before.
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
    port->SetOpen(false);
    const int descriptors = soak::OpenDescriptors();

    soak::Durations closes;
    for (int i = 0; i < Cycles; ++i) {
        watchdog.Step("opening " + std::to_string(i));
        port->SetOpen(true);
        ASSERT_TRUE(port->Open()) << "cycle " << i;
        // Traffic both ways on every tenth cycle, so that the threads are
        // closed with work in hand as well as idle.
        if (i % 10 == 0) {
            const std::uint8_t frame[] = {0x01, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
            ASSERT_EQ(port->PutBlock(frame, 3), 3);
            ASSERT_EQ(pty.Receive(3, 5s), std::vector<std::uint8_t>(frame, frame + 3)) << "cycle " << i;
            pty.Send({0x55});
            ASSERT_TRUE(loop.PumpUntil([&] { return port->InQueCount() == 1; }, 5s)) << "cycle " << i;
        }
        watchdog.Step("closing " + std::to_string(i));
        const Clock::time_point start = Clock::now();
        port->SetOpen(false);
        closes.Add(Clock::now() - start);
        ASSERT_FALSE(port->Open());
        // Whatever the threads handed over and the closing did not deliver
        // must not pile up from cycle to cycle.
        loop.PumpUntil([] { return false; }, 0ms);
    }
    watchdog.Step("destroying the port");
    EXPECT_EQ(soak::OpenDescriptors(), descriptors) << "descriptors left open by the closings";
    port.reset();
    EXPECT_EQ(opened, Cycles + 1);

    closes.Report("close");
    // A generous bound on a shared machine; the usual close takes a few
    // milliseconds (the report above).
    EXPECT_LT(closes.Max(), 1000.0) << "no closing may hang";
    EXPECT_LE(closes.Over(200.0), static_cast<std::size_t>(Cycles / 100)) << "closes over 200 ms";
    EXPECT_LE(soak::OpenDescriptors(), descriptors);
}

} // namespace
