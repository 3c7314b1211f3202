// The port component against a fake device: settings, buffers, the worker
// threads' rules and the event dispatch, including the modem-line paths that
// a pseudo-terminal cannot produce.
#include "tests/support/FakeSerialDevice.h"
#include "tests/support/ForwardingSerialDevice.h"

#include "platform/ui/ManualUiLoop.h"
#include "serial/CommPort.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::SerialLine;
using serial::TCommPort;

namespace {

constexpr std::uint32_t kAllModemLines =
    platform::MS_CTS_ON | platform::MS_DSR_ON | platform::MS_RING_ON | platform::MS_RLSD_ON;

// Runs body on a thread of its own, which is the user-interface thread of
// whatever body builds. False when body has not finished within limit: the
// thread is then left behind, so that a hang fails the test instead of
// stopping the run. Whatever body shares with the test must be held by value.
bool FinishesWithin(std::chrono::seconds limit, std::function<void()> body)
{
    auto finished = std::make_shared<std::promise<void>>();
    auto future = finished->get_future();
    std::thread([body = std::move(body), finished] {
        body();
        finished->set_value();
    }).detach();
    return future.wait_for(limit) == std::future_status::ready;
}

// A port on a fake device, for tests that run it on a thread of their own.
struct FakePort {
    platform::ManualUiLoop loop;
    FakeSerialDevice* device = nullptr;
    std::unique_ptr<TCommPort> port = std::make_unique<TCommPort>(nullptr, loop, [this] {
        auto d = std::make_unique<FakeSerialDevice>();
        device = d.get();
        return d;
    });
};

class CommPortTest : public ::testing::Test {
protected:
    CommPortTest() : port(MakePort()) {}

    // A port whose device the fixture's device points to once it opens.
    std::unique_ptr<TCommPort> MakePort()
    {
        return std::make_unique<TCommPort>(nullptr, loop, [this] {
            auto d = std::make_unique<FakeSerialDevice>();
            device = d.get();
            return d;
        });
    }

    bool Pump(const std::function<bool()>& pred) { return loop.PumpUntil(pred, 10s); }

    // Records each line event with the thread it ran on.
    void RecordLineEvents()
    {
        auto note = [this](const char* name) {
            return [this, name](platform::TObject* sender) {
                EXPECT_EQ(sender, port.get());
                EXPECT_EQ(std::this_thread::get_id(), uiThread);
                log.push_back(name);
            };
        };
        port->OnRLSDSignal = note("RLSD");
        port->OnBreakSignal = note("Break");
        port->OnCTSSignal = note("CTS");
        port->OnDSRSignal = note("DSR");
        port->OnRingSignal = note("Ring");
        port->OnTxEmptySignal = note("TxEmpty");
        port->OnErrorSignal = [this](platform::TObject* sender, std::int32_t errors) {
            EXPECT_EQ(sender, port.get());
            EXPECT_EQ(std::this_thread::get_id(), uiThread);
            log.push_back("Error" + std::to_string(errors));
        };
        port->OnRxDSignal = note("RxD");
        port->OnTxDSignal = note("TxD");
    }

    std::vector<std::uint8_t> Bytes(int n, int first = 0)
    {
        std::vector<std::uint8_t> v(static_cast<std::size_t>(n));
        std::iota(v.begin(), v.end(), static_cast<std::uint8_t>(first));
        return v;
    }

    platform::ManualUiLoop loop;
    std::thread::id uiThread = std::this_thread::get_id();
    FakeSerialDevice* device = nullptr;
    std::unique_ptr<TCommPort> port;
    std::vector<std::string> log;
};

TEST_F(CommPortTest, NewPortHasTheDefaults)
{
    EXPECT_EQ(port->ComNumber(), 2);
    EXPECT_EQ(port->BaudRate(), serial::cbr19200);
    EXPECT_EQ(port->Baud(), 19200);
    EXPECT_EQ(port->Databits(), 8);
    EXPECT_EQ(port->Parity(), serial::paNone);
    EXPECT_EQ(port->Stopbits(), serial::sb1_0);
    EXPECT_EQ(port->FlowControl(), serial::fcNone);
    EXPECT_EQ(port->InSize(), 2048);
    EXPECT_EQ(port->OutSize(), 4096);
    EXPECT_EQ(port->MonitorEvents(), 0x01FF);
    EXPECT_FALSE(port->DTR());
    EXPECT_FALSE(port->RTS());
    EXPECT_FALSE(port->Open());
    EXPECT_FALSE(port->Connected());
    EXPECT_EQ(port->InQueCount(), 0);
    EXPECT_EQ(device->OpenCount(), 0);
}

TEST_F(CommPortTest, BaudTakesTheFifteenRatesAndIgnoresOthers)
{
    const int rates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400,
                         19200, 38400, 56000, 57600, 115200, 128000, 256000};
    for (std::size_t i = 0; i < std::size(rates); ++i) {
        port->SetBaud(rates[i]);
        EXPECT_EQ(port->Baud(), rates[i]);
        EXPECT_EQ(port->BaudRate(), static_cast<serial::TBaudRate>(i));
    }
    port->SetBaud(9600);
    for (int other : {28800, 76800, 0, -9600, 9601}) {
        port->SetBaud(other);
        EXPECT_EQ(port->Baud(), 9600) << other;
    }

    port->SetOpen(true);
    const auto writes = device->SettingsWritten().size();
    port->SetBaud(28800);
    EXPECT_EQ(port->Baud(), 9600);
    EXPECT_EQ(device->SettingsWritten().size(), writes);
    EXPECT_EQ(device->Settings().baudRate, 9600);
}

TEST_F(CommPortTest, OpeningAppliesRateParityStopAndDataBitsButNotFlowControl)
{
    platform::SerialSettings initial;
    initial.baudRate = 1200;
    initial.ctsRts = true;
    initial.outX = true;
    device->SetInitialSettings(initial);

    port->SetComNumber(7);
    port->SetBaud(57600);
    port->SetParity(serial::paMark);
    port->SetStopbits(serial::sb2_0);
    port->SetDatabits(7);
    port->SetFlowControl(serial::fcNone);
    EXPECT_TRUE(device->SettingsWritten().empty()) << "nothing reaches a closed device";

    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
    EXPECT_EQ(device->LastComNumber(), 7);
    const auto writes = device->SettingsWritten();
    ASSERT_EQ(writes.size(), 4u);
    // One member per read-change-write, in the order rate, parity, stop bits, data bits.
    EXPECT_EQ(writes[0].baudRate, 57600);
    EXPECT_EQ(writes[0].parity, platform::SerialParity::None);
    EXPECT_EQ(writes[1].parity, platform::SerialParity::Mark);
    EXPECT_EQ(writes[1].stopBits, platform::SerialStopBits::One);
    EXPECT_EQ(writes[2].stopBits, platform::SerialStopBits::Two);
    EXPECT_EQ(writes[2].byteSize, 8);
    EXPECT_EQ(writes[3].byteSize, 7);
    // The device keeps the flow control it had.
    EXPECT_TRUE(writes[3].ctsRts);
    EXPECT_TRUE(writes[3].outX);
    // Neither line is driven by an opening.
    EXPECT_TRUE(device->LineCalls().empty());
}

TEST_F(CommPortTest, LineSettingsWrittenWhileOpenReachTheDeviceAtOnce)
{
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
    struct Case {
        const char* name;
        std::function<void()> write;
        std::function<bool(const platform::SerialSettings&)> applied;
    };
    const Case cases[] = {
        {"rate", [&] { port->SetBaudRate(serial::cbr128000); },
         [](const auto& s) { return s.baudRate == 128000; }},
        {"parity odd", [&] { port->SetParity(serial::paOdd); },
         [](const auto& s) { return s.parity == platform::SerialParity::Odd; }},
        {"parity space", [&] { port->SetParity(serial::paSpace); },
         [](const auto& s) { return s.parity == platform::SerialParity::Space; }},
        {"stop 1.5", [&] { port->SetStopbits(serial::sb1_5); },
         [](const auto& s) { return s.stopBits == platform::SerialStopBits::OneAndHalf; }},
        {"data bits low byte", [&] { port->SetDatabits(0x106); },
         [](const auto& s) { return s.byteSize == 6; }},
        {"hardware flow", [&] { port->SetFlowControl(serial::fcHardware); },
         [](const auto& s) { return s.ctsRts && !s.outX && !s.inX; }},
        {"software flow", [&] { port->SetFlowControl(serial::fcSoftware); },
         [](const auto& s) { return !s.ctsRts && s.outX && s.inX; }},
        {"no flow", [&] { port->SetFlowControl(serial::fcNone); },
         [](const auto& s) { return !s.ctsRts && !s.outX && !s.inX; }},
    };
    for (const Case& c : cases) {
        c.write();
        EXPECT_TRUE(c.applied(device->Settings())) << c.name;
    }
    // The other members survive each read-change-write.
    const auto s = device->Settings();
    EXPECT_EQ(s.baudRate, 128000);
    EXPECT_EQ(s.parity, platform::SerialParity::Space);
    EXPECT_EQ(s.stopBits, platform::SerialStopBits::OneAndHalf);
    EXPECT_EQ(s.byteSize, 6);
}

TEST_F(CommPortTest, AFailedSettingKeepsThePropertyAndReachesOnOpenAsError)
{
    device->SetSettingsResult(EINVAL);
    std::vector<int> errors;
    port->OnOpen = [&](platform::TObject* sender, std::int32_t error) {
        EXPECT_EQ(sender, port.get());
        errors.push_back(error);
    };
    port->SetOpen(true);
    EXPECT_TRUE(port->Open());
    EXPECT_EQ(errors, std::vector<int>{EINVAL});
    port->SetParity(serial::paEven);
    EXPECT_EQ(port->Parity(), serial::paEven);
}

TEST_F(CommPortTest, ADeviceThatCannotBeOpenedLeavesThePortClosed)
{
    device->SetOpenResult(ENOENT);
    int opened = 0;
    port->OnOpen = [&](platform::TObject*, std::int32_t) { ++opened; };
    port->SetOpen(true);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(port->Open());
    EXPECT_FALSE(port->Connected());
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(port->PutChar(0x55), 0);
    std::uint8_t buf[4];
    EXPECT_EQ(port->GetBlock(buf, 4), 0);
    EXPECT_EQ(port->InQueCount(), 0);
    port->SetOpen(false);
    EXPECT_EQ(device->CloseCount(), 0);

    // Once the device is there, the same port opens.
    device->SetOpenResult(0);
    port->SetOpen(true);
    EXPECT_TRUE(port->Open());
    EXPECT_EQ(opened, 1);
}

TEST_F(CommPortTest, OpenTwiceOpensOnceAndCloseTwiceClosesOnce)
{
    int opened = 0;
    port->OnOpen = [&](platform::TObject*, std::int32_t error) {
        EXPECT_EQ(error, 0);
        ++opened;
    };
    port->SetOpen(true);
    port->SetOpen(true);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(device->OpenCount(), 1);
    port->SetOpen(false);
    port->SetOpen(false);
    EXPECT_EQ(device->CloseCount(), 1);
    EXPECT_FALSE(port->Open());
    EXPECT_FALSE(port->Connected());
}

TEST_F(CommPortTest, TheDeviceEventMaskIsFixedWhateverMonitorEvents)
{
    port->SetMonitorEvents(serial::C32Event(serial::evRxChar));
    port->SetOpen(true);
    port->SetOpen(false);
    EXPECT_EQ(device->EventMasks(), (std::vector<std::uint32_t>{0x01FD, 0}));
}

TEST_F(CommPortTest, FirstDispatchComesAfterOpeningInFixedOrder)
{
    device->SetModemStatus(kAllModemLines);
    RecordLineEvents();
    port->OnOpen = [&](platform::TObject*, std::int32_t) { log.push_back("Open"); };
    port->SetOpen(true);
    // The opening did not wait for the dispatch, nor deliver it.
    EXPECT_EQ(log, std::vector<std::string>{"Open"});
    ASSERT_TRUE(Pump([&] { return log.size() >= 5; }));
    EXPECT_EQ(log, (std::vector<std::string>{"Open", "RLSD", "CTS", "DSR", "Ring"}));
}

TEST_F(CommPortTest, FirstDispatchWhateverTheLevelsAndOnEveryOpening)
{
    device->SetModemStatus(0);
    RecordLineEvents();
    for (int round = 0; round < 3; ++round) {
        log.clear();
        port->SetOpen(true);
        ASSERT_TRUE(Pump([&] { return log.size() >= 4; }));
        EXPECT_EQ(log, (std::vector<std::string>{"RLSD", "CTS", "DSR", "Ring"}));
        port->SetOpen(false);
    }
}

TEST_F(CommPortTest, NoFirstDispatchWhenTheModemStatusCannotBeRead)
{
    device->SetModemStatus(std::nullopt);
    RecordLineEvents();
    port->SetOpen(true);
    device->RaiseEvent(platform::EV_TXEMPTY);
    ASSERT_TRUE(Pump([&] { return !log.empty(); }));
    EXPECT_EQ(log, std::vector<std::string>{"TxEmpty"});
}

TEST_F(CommPortTest, DispatchRaisesHandlersInFixedOrder)
{
    RecordLineEvents();
    struct Case {
        std::uint32_t mask;
        std::vector<std::string> raised;
    };
    const Case cases[] = {
        {0x01FF, {"RLSD", "Break", "CTS", "DSR", "Error0", "Ring", "TxEmpty"}},
        {platform::EV_TXEMPTY | platform::EV_RLSD, {"RLSD", "TxEmpty"}},
        {platform::EV_ERR, {"Error0"}},
        {platform::EV_RXCHAR | platform::EV_RXFLAG, {}},
        {0, {}},
    };
    for (const Case& c : cases) {
        log.clear();
        port->DispatchCommEvents(nullptr, c.mask);
        EXPECT_EQ(log, c.raised) << std::hex << c.mask;
    }
}

// A handler that frees the port ends the dispatch wherever it stands in the
// order: the handlers after it lived in the freed port and are not raised.
TEST_F(CommPortTest, AHandlerThatFreesThePortEndsTheDispatch)
{
    const std::vector<std::string> order = {"RLSD", "Break", "CTS", "DSR", "Error", "Ring"};
    for (std::size_t freer = 0; freer < order.size(); ++freer) {
        FakePort p;
        TCommPort* const port = p.port.get();
        std::vector<std::string> raised;
        const auto note = [&](const std::string& name) {
            raised.push_back(name);
            if (name == order[freer])
                p.port.reset();
        };
        port->OnRLSDSignal = [&](platform::TObject*) { note("RLSD"); };
        port->OnBreakSignal = [&](platform::TObject*) { note("Break"); };
        port->OnCTSSignal = [&](platform::TObject*) { note("CTS"); };
        port->OnDSRSignal = [&](platform::TObject*) { note("DSR"); };
        port->OnErrorSignal = [&](platform::TObject*, std::int32_t) { note("Error"); };
        port->OnRingSignal = [&](platform::TObject*) { note("Ring"); };
        port->OnTxEmptySignal = [&](platform::TObject*) { note("TxEmpty"); };
        port->DispatchCommEvents(nullptr, 0x01FF);
        EXPECT_EQ(p.port, nullptr) << order[freer];
        EXPECT_EQ(raised, std::vector<std::string>(order.begin(), order.begin() + freer + 1)) << order[freer];
    }
}

TEST_F(CommPortTest, EventsOfTheStatusThreadReachTheUiThread)
{
    RecordLineEvents();
    port->SetOpen(true);
    device->RaiseEvent(platform::EV_ERR | platform::EV_BREAK);
    ASSERT_TRUE(Pump([&] { return log.size() >= 2; }));
    EXPECT_EQ(log, (std::vector<std::string>{"Break", "Error0"}));
}

TEST_F(CommPortTest, LineEventsWithoutAHandlerNeitherHoldTheStatusThreadNorComeLater)
{
    for (const bool takenAway : {false, true}) {
        SCOPED_TRACE(takenAway ? "handlers assigned and taken away again" : "no handler ever");
        port = MakePort();
        log.clear();
        if (takenAway) {
            RecordLineEvents();
            port->OnRLSDSignal = nullptr;
            port->OnBreakSignal = nullptr;
            port->OnCTSSignal = nullptr;
            port->OnDSRSignal = nullptr;
            port->OnRingSignal = nullptr;
            port->OnTxEmptySignal = nullptr;
            port->OnErrorSignal = nullptr;
        }
        // Nobody delivers hand-overs here: a status thread waiting in one
        // would not read CTS rising, and the held byte would never go out.
        device->SetModemStatus(0);
        port->SetFlowControl(serial::fcHardware);
        port->SetOpen(true);
        ASSERT_EQ(port->PutChar(0x42), 1);
        device->SetModemStatus(platform::MS_CTS_ON);
        device->RaiseEvent(platform::EV_CTS);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (device->Sent().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(device->Sent(), std::vector<std::uint8_t>{0x42});

        // Handlers assigned now get what comes from now on, and nothing older.
        RecordLineEvents();
        device->RaiseEvent(platform::EV_RLSD);
        ASSERT_TRUE(Pump([&] { return std::ranges::count(log, std::string("RLSD")) > 0; }));
        EXPECT_EQ(std::ranges::count(log, std::string("CTS")), 0);
        port->SetOpen(false);
    }
}

TEST_F(CommPortTest, DtrAndRtsDriveTheLinesOnlyWhileOpen)
{
    int dtrSignals = 0;
    port->OnDTRSignal = [&](platform::TObject* sender) {
        EXPECT_EQ(sender, port.get());
        EXPECT_EQ(std::this_thread::get_id(), uiThread);
        ++dtrSignals;
    };
    port->SetDTR(true);
    port->SetRTS(true);
    EXPECT_TRUE(port->DTR());
    EXPECT_EQ(dtrSignals, 0);
    EXPECT_TRUE(device->LineCalls().empty());

    port->SetOpen(true);
    EXPECT_TRUE(device->LineCalls().empty());
    port->SetDTR(true);
    port->SetDTR(false);
    port->SetRTS(false);
    EXPECT_EQ(dtrSignals, 2);
    using Call = std::pair<SerialLine, bool>;
    EXPECT_EQ(device->LineCalls(),
              (std::vector<Call>{{SerialLine::DTR, true}, {SerialLine::DTR, false}, {SerialLine::RTS, false}}));

    port->SetDTR(true);
    port->SetRTS(true);
    port->SetOpen(false);
    EXPECT_FALSE(port->DTR());
    EXPECT_TRUE(port->RTS());
    const auto calls = device->LineCalls().size();
    port->SetDTR(true);
    EXPECT_EQ(dtrSignals, 3);
    EXPECT_EQ(device->LineCalls().size(), calls);
}

TEST_F(CommPortTest, PutCharBytesAreWrittenInBatches)
{
    port->SetOpen(true);
    const auto data = Bytes(50, 1);
    for (std::uint8_t b : data)
        ASSERT_EQ(port->PutChar(b), 1);
    ASSERT_TRUE(Pump([&] { return device->Sent().size() == data.size(); }));
    EXPECT_EQ(device->Sent(), data);
    // Queued in a burst, the fifty bytes need far fewer writes than bytes.
    EXPECT_LT(device->WriteCalls(), 10);
}

TEST_F(CommPortTest, AFullOutputBufferTakesWhatFits)
{
    device->SetWriteMode(FakeSerialDevice::WriteMode::Fail, 0);
    port->SetOpen(true);
    const auto data = Bytes(5000);
    EXPECT_EQ(port->PutBlock(data.data(), 5000), 4096);
    EXPECT_EQ(port->PutChar(1), 0);
    EXPECT_EQ(port->PutBlock(data.data(), -3), 0);
    // The device takes nothing; the writes keep being tried and keep the bytes.
    ASSERT_TRUE(Pump([&] { return device->WriteCalls() >= 2; }));
    EXPECT_EQ(port->PutChar(1), 0);

    // Once the device takes bytes again they go out once each, in order.
    device->SetWriteMode(FakeSerialDevice::WriteMode::Accept);
    ASSERT_TRUE(Pump([&] { return device->Sent().size() >= 4096; }));
    EXPECT_EQ(device->Sent(), std::vector<std::uint8_t>(data.begin(), data.begin() + 4096));
}

TEST_F(CommPortTest, APartialWriteKeepsTheRestInFrontInOrder)
{
    device->SetWriteMode(FakeSerialDevice::WriteMode::Fail, 3);
    port->SetOpen(true);
    const auto first = Bytes(10, 0);
    ASSERT_EQ(port->PutBlock(first.data(), 10), 10);
    ASSERT_TRUE(Pump([&] { return device->Sent().size() >= 3; }));
    const auto later = Bytes(5, 100);
    device->SetWriteMode(FakeSerialDevice::WriteMode::Accept);
    ASSERT_EQ(port->PutBlock(later.data(), 5), 5);
    ASSERT_TRUE(Pump([&] { return device->Sent().size() >= 15; }));
    std::vector<std::uint8_t> expected = first;
    expected.insert(expected.end(), later.begin(), later.end());
    // Bytes the driver took are not offered again.
    EXPECT_EQ(device->Sent(), expected);
}

TEST_F(CommPortTest, FlowControlHoldsOutputWhileCtsWasLastReadLow)
{
    struct Case {
        serial::TFlowControl flow;
        bool flows;
    };
    for (const Case c : {Case{serial::fcHardware, false}, Case{serial::fcSoftware, false}, Case{serial::fcNone, true}}) {
        // Declared before the port: its closing may still deliver the handler.
        int txEmpty = 0;
        auto devicePort = std::make_unique<TCommPort>(nullptr, loop, [this] {
            auto d = std::make_unique<FakeSerialDevice>();
            device = d.get();
            return d;
        });
        device->SetModemStatus(platform::MS_DSR_ON);  // CTS low
        devicePort->SetFlowControl(c.flow);
        devicePort->SetOpen(true);
        ASSERT_EQ(devicePort->PutChar(0x42), 1);
        // Let several write passes go by; they are marked by a later event
        // that the status thread hands over only after it has run.
        devicePort->OnTxEmptySignal = [&](platform::TObject*) { ++txEmpty; };
        for (int pass = 0; pass < 3; ++pass) {
            std::this_thread::sleep_for(150ms);
            device->RaiseEvent(platform::EV_TXEMPTY);
            ASSERT_TRUE(Pump([&] { return txEmpty > pass; }));
        }
        EXPECT_EQ(device->Sent().size(), c.flows ? 1u : 0u) << int(c.flow);

        // CTS rises: the status thread reads it after the event and output flows.
        device->SetModemStatus(platform::MS_CTS_ON);
        device->RaiseEvent(platform::EV_CTS);
        EXPECT_TRUE(Pump([&] { return device->Sent().size() == 1; })) << int(c.flow);
    }
}

TEST_F(CommPortTest, ReceivedBytesFillTheInputBufferAndGetBlockTakesTheOldest)
{
    std::vector<std::uint16_t> counts;
    port->SetOnTriggerAvail([&](platform::TObject* sender, std::uint16_t count) {
        EXPECT_EQ(sender, port.get());
        EXPECT_EQ(std::this_thread::get_id(), uiThread);
        counts.push_back(count);
    });
    port->SetOpen(true);
    device->Receive({'a', 'b', 'c', 'd', 'e', 'f'});
    device->RaiseEvent(platform::EV_RXCHAR);
    ASSERT_TRUE(Pump([&] { return port->InQueCount() == 6; }));
    // Raised again and again while the bytes stay, with the whole count.
    ASSERT_TRUE(Pump([&] { return counts.size() >= 2 && counts.back() == 6; }));

    std::uint8_t buf[16] = {};
    EXPECT_EQ(port->GetBlock(buf, 4), 4);
    EXPECT_EQ(std::string(buf, buf + 4), "abcd");
    EXPECT_EQ(port->InQueCount(), 2);
    EXPECT_EQ(port->GetBlock(buf, 16), 2);
    EXPECT_EQ(std::string(buf, buf + 2), "ef");
    EXPECT_EQ(port->InQueCount(), 0);
    EXPECT_EQ(port->GetBlock(buf, 16), 0);
    EXPECT_EQ(port->GetBlock(buf, -1), 0);

    device->Receive({'g'});
    counts.clear();
    ASSERT_TRUE(Pump([&] { return !counts.empty(); }));
    EXPECT_EQ(counts.front(), 1);
    // Closed here, while the handler's state still lives: closing delivers
    // the hand-overs still pending.
    port->SetOpen(false);
}

TEST_F(CommPortTest, AFullInputBufferLeavesTheRestWithTheDriver)
{
    port->SetInSize(4);
    port->SetOpen(true);
    device->Receive({1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(Pump([&] { return port->InQueCount() == 4; }));
    EXPECT_EQ(device->PendingReceived(), 2);
    std::uint8_t buf[8];
    ASSERT_EQ(port->GetBlock(buf, 8), 4);
    ASSERT_TRUE(Pump([&] { return port->InQueCount() == 2; }));
    ASSERT_EQ(port->GetBlock(buf, 8), 2);
    EXPECT_EQ(buf[0], 5);
    EXPECT_EQ(buf[1], 6);
}

TEST_F(CommPortTest, TriggerAvailCountIsTruncatedTo16Bits)
{
    port->SetInSize(70000);
    std::vector<std::uint16_t> counts;
    port->SetOnTriggerAvail([&](platform::TObject*, std::uint16_t count) { counts.push_back(count); });
    port->SetOpen(true);
    device->Receive(std::vector<std::uint8_t>(70000, 7));
    ASSERT_TRUE(Pump([&] { return port->InQueCount() == 70000 && !counts.empty() && counts.back() == 70000 % 65536; }));
    port->SetOpen(false);  // while the handler's state still lives
}

TEST_F(CommPortTest, BufferSizesWrittenWhileOpenWaitForTheNextOpening)
{
    device->SetWriteMode(FakeSerialDevice::WriteMode::Fail, 0);
    port->SetOutSize(10);
    port->SetOpen(true);
    port->SetOutSize(20);
    EXPECT_EQ(port->OutSize(), 20);
    const auto data = Bytes(30);
    EXPECT_EQ(port->PutBlock(data.data(), 30), 10);
    port->SetOpen(false);
    port->SetOpen(true);
    EXPECT_EQ(port->PutBlock(data.data(), 30), 20);

    // A buffer needs room for a byte: smaller sizes are not taken.
    for (int bad : {0, -1}) {
        port->SetOutSize(bad);
        port->SetInSize(bad);
    }
    EXPECT_EQ(port->OutSize(), 20);
    EXPECT_EQ(port->InSize(), 2048);
}

TEST_F(CommPortTest, ClosingDiscardsQueuedAndReceivedBytes)
{
    device->SetWriteMode(FakeSerialDevice::WriteMode::Fail, 0);
    port->SetOpen(true);
    device->Receive({1, 2, 3});
    ASSERT_TRUE(Pump([&] { return port->InQueCount() == 3; }));
    ASSERT_EQ(port->PutChar(9), 1);
    port->SetOpen(false);
    EXPECT_EQ(port->InQueCount(), 0);
    device->SetWriteMode(FakeSerialDevice::WriteMode::Accept);
    port->SetOpen(true);
    EXPECT_EQ(port->InQueCount(), 0);
    EXPECT_EQ(port->OutSize(), 4096);
    const auto data = Bytes(4096);
    // The whole buffer is free again: the old byte is gone.
    EXPECT_EQ(port->PutBlock(data.data(), 4096), 4096);
}

TEST_F(CommPortTest, ClosingWhileAHandOverIsPendingRunsItAndCompletes)
{
    std::atomic<int> handled{0};
    port->SetOnTriggerAvail([&](platform::TObject*, std::uint16_t) { ++handled; });
    port->SetOpen(true);
    device->Receive({1, 2, 3});
    // Nobody delivers: the read thread gets stuck in its hand-over.
    while (port->InQueCount() == 0)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(handled.load(), 0);
    port->SetOpen(false);
    EXPECT_GE(handled.load(), 1);
    EXPECT_FALSE(port->Open());
    EXPECT_EQ(device->CloseCount(), 1);
}

TEST_F(CommPortTest, AHeldWriteDoesNotHoldUpPutChar)
{
    device->SetWriteMode(FakeSerialDevice::WriteMode::Hold);
    port->SetOpen(true);
    ASSERT_EQ(port->PutChar(1), 1);
    while (!device->WriteBlocked())
        std::this_thread::sleep_for(1ms);
    // Were the output lock held through the write, this would wait for the
    // line, and the user-interface thread with it.
    auto queued = std::async(std::launch::async, [&] { return port->PutChar(2); });
    const bool returned = queued.wait_for(5s) == std::future_status::ready;
    if (!returned)
        port->SetOpen(false);  // cancels the write, so that the test can end
    ASSERT_TRUE(returned);
    EXPECT_EQ(queued.get(), 1);

    device->SetWriteMode(FakeSerialDevice::WriteMode::Accept);
    ASSERT_TRUE(Pump([&] { return device->Sent().size() == 2; }));
    EXPECT_EQ(device->Sent(), (std::vector<std::uint8_t>{1, 2}));
}

TEST_F(CommPortTest, AHandlerThatThrowsEndsOnlyItsThread)
{
    device->SetModemStatus(0);
    bool thrown = false;
    port->OnRLSDSignal = [&](platform::TObject*) {
        thrown = true;
        throw std::runtime_error("handler failed");
    };
    port->SetOpen(true);
    // The status thread dies in its first dispatch; the others go on.
    ASSERT_TRUE(Pump([&] { return thrown; }));
    ASSERT_EQ(port->PutChar(5), 1);
    ASSERT_TRUE(Pump([&] { return device->Sent().size() == 1; }));
    device->Receive({8});
    ASSERT_TRUE(Pump([&] { return port->InQueCount() == 1; }));
    port->SetOpen(false);
    EXPECT_FALSE(port->Open());
}

TEST_F(CommPortTest, HandlersMayCloseAndReopenWhileAClosingDeliversThem)
{
    int reentered = 0;
    port->SetOnTriggerAvail([&](platform::TObject*, std::uint16_t) {
        if (reentered++ == 0) {
            port->SetOpen(false);
            port->SetOpen(true);
        }
    });
    port->SetOpen(true);
    device->Receive({1});
    while (port->InQueCount() == 0)
        std::this_thread::sleep_for(1ms);
    port->SetOpen(false);
    EXPECT_GE(reentered, 1);
    EXPECT_FALSE(port->Open());
    EXPECT_EQ(device->OpenCount(), 1);
    EXPECT_EQ(device->CloseCount(), 1);
}

TEST_F(CommPortTest, ManyOpeningsAndClosings)
{
    device->SetModemStatus(kAllModemLines);
    int rings = 0;
    port->OnRingSignal = [&](platform::TObject*) { ++rings; };
    for (int i = 0; i < 100; ++i) {
        port->SetOpen(true);
        ASSERT_TRUE(port->Open());
        ASSERT_EQ(port->PutChar(static_cast<std::uint8_t>(i)), 1);
        port->SetOpen(false);
        ASSERT_FALSE(port->Open());
    }
    EXPECT_EQ(device->OpenCount(), 100);
    EXPECT_EQ(device->CloseCount(), 100);
    // Every opening's first dispatch ran, inside its closing at the latest.
    EXPECT_EQ(rings, 100);
}

// A copy of an event (one that a caller keeps, or the one a raise runs the
// handler from) is the caller's own: clearing it leaves the port's handler
// heard.
TEST_F(CommPortTest, ClearingACopyOfAnEventLeavesThePortsHandlerInForce)
{
    device->SetModemStatus(kAllModemLines);
    int rings = 0;
    port->OnRingSignal = [&](platform::TObject*) { ++rings; };
    {
        auto kept = port->OnRingSignal;
        kept = nullptr;
        auto other = kept;
        other = port->OnRingSignal;
        other = nullptr;
    }
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
    port->SetOpen(false);
    EXPECT_EQ(rings, 1) << "the opening's first dispatch";
}

TEST_F(CommPortTest, TheReaderGoesOnWhileTheUiThreadIsBusy)
{
    port->SetOpen(true);
    // From here the test thread is a user-interface thread that is busy
    // (the line-rate change sleeps a second): it delivers nothing.
    const auto arrives = [&](int count) {
        for (int i = 0; i < 1000 && port->InQueCount() != count; ++i)
            std::this_thread::sleep_for(10ms);
        return port->InQueCount() == count;
    };
    device->Receive({1, 2, 3});
    ASSERT_TRUE(arrives(3));
    // With no handler, no read step waits for the user-interface thread.
    device->Receive({4, 5, 6});
    EXPECT_TRUE(arrives(6));

    // A handler assigned later hears of the bytes waiting.
    std::vector<std::uint16_t> counts;
    port->SetOnTriggerAvail([&](platform::TObject*, std::uint16_t count) { counts.push_back(count); });
    EXPECT_TRUE(port->OnTriggerAvail());
    ASSERT_TRUE(Pump([&] { return !counts.empty(); }));
    EXPECT_EQ(counts.back(), 6);
    port->SetOpen(false);  // while the handler's state still lives
}

TEST(CommPortHandlerTest, AHandlerThatClosesOrFreesItsPortReturns)
{
    enum class Source { TriggerAvail, RLSDSignal };
    enum class Action { Close, Free, CloseAndReopen };
    struct Case {
        const char* name;
        Source source;
        Action action;
    };
    const Case cases[] = {
        {"OnTriggerAvail closes", Source::TriggerAvail, Action::Close},
        {"OnTriggerAvail frees", Source::TriggerAvail, Action::Free},
        {"OnTriggerAvail closes and reopens", Source::TriggerAvail, Action::CloseAndReopen},
        {"OnRLSDSignal closes", Source::RLSDSignal, Action::Close},
        {"OnRLSDSignal frees", Source::RLSDSignal, Action::Free},
        {"OnRLSDSignal closes and reopens", Source::RLSDSignal, Action::CloseAndReopen},
    };
    for (const Case& c : cases) {
        struct Outcome {
            bool handled = false;
            bool freed = false;
            bool open = false;
            int openings = 0;
            int closings = 0;
        };
        auto outcome = std::make_shared<Outcome>();
        const bool returned = FinishesWithin(30s, [c, outcome] {
            FakePort p;
            p.device->SetModemStatus(c.source == Source::RLSDSignal ? std::optional<std::uint32_t>(0) : std::nullopt);
            int calls = 0;
            const auto act = [&] {
                if (calls++ > 0)
                    return;
                switch (c.action) {
                case Action::Close: p.port->SetOpen(false); break;
                case Action::Free: p.port.reset(); break;
                case Action::CloseAndReopen:
                    p.port->SetOpen(false);
                    p.port->SetOpen(true);
                    break;
                }
            };
            if (c.source == Source::TriggerAvail)
                p.port->SetOnTriggerAvail([&](platform::TObject*, std::uint16_t) { act(); });
            else
                p.port->OnRLSDSignal = [&](platform::TObject*) { act(); };
            p.port->SetOpen(true);
            if (c.source == Source::TriggerAvail)
                p.device->Receive({1});
            // Delivered by the loop, as the message loop delivers it.
            outcome->handled = p.loop.PumpUntil([&] { return calls > 0; }, 10s);
            outcome->freed = !p.port;
            if (p.port) {
                outcome->open = p.port->Open();
                outcome->openings = p.device->OpenCount();
                outcome->closings = p.device->CloseCount();
                p.port.reset();
            }
        });
        ASSERT_TRUE(returned) << c.name << ": the handler never returned";
        EXPECT_TRUE(outcome->handled) << c.name;
        switch (c.action) {
        case Action::Close:
            EXPECT_FALSE(outcome->open) << c.name;
            EXPECT_EQ(outcome->closings, 1) << c.name;
            break;
        case Action::Free: EXPECT_TRUE(outcome->freed) << c.name; break;
        case Action::CloseAndReopen:
            EXPECT_TRUE(outcome->open) << c.name;
            EXPECT_EQ(outcome->openings, 2) << c.name;
            EXPECT_EQ(outcome->closings, 1) << c.name;
            break;
        }
    }
}

// A handler that a closing delivers while it waits for a worker may free the
// port too: the closing it interrupted ends without touching the port again.
TEST(CommPortHandlerTest, AHandlerRunInsideAClosingMayFreeThePort)
{
    enum class Closer { Owner, RLSDSignal };
    struct Case {
        const char* name;
        Closer closer;
    };
    const Case cases[] = {
        {"the owner closes, a pending OnTriggerAvail frees", Closer::Owner},
        {"OnRLSDSignal closes, a pending OnTriggerAvail frees", Closer::RLSDSignal},
    };
    for (const Case& c : cases) {
        struct Outcome {
            int triggers = 0;
            bool freed = false;
        };
        auto outcome = std::make_shared<Outcome>();
        const bool returned = FinishesWithin(30s, [c, outcome] {
            FakePort p;
            p.device->SetModemStatus(c.closer == Closer::RLSDSignal ? std::optional<std::uint32_t>(0) : std::nullopt);
            const auto readerIsHandingOver = [&] {
                // The read thread has read the byte and then waits in its
                // hand-over: nobody delivers it yet.
                for (int i = 0; i < 1000 && p.port->InQueCount() == 0; ++i)
                    std::this_thread::sleep_for(5ms);
                std::this_thread::sleep_for(50ms);
            };
            p.port->SetOnTriggerAvail([&](platform::TObject*, std::uint16_t) {
                if (outcome->triggers++ == 0)
                    p.port.reset();
            });
            int rlsd = 0;
            if (c.closer == Closer::RLSDSignal) {
                p.port->OnRLSDSignal = [&](platform::TObject*) {
                    if (rlsd++ > 0)
                        return;
                    readerIsHandingOver();
                    p.port->SetOpen(false);
                };
            }
            p.device->Receive({1});
            p.port->SetOpen(true);
            if (c.closer == Closer::Owner) {
                readerIsHandingOver();
                p.port->SetOpen(false);
            } else {
                p.loop.PumpUntil([&] { return rlsd > 0; }, 10s);
            }
            outcome->freed = !p.port;
        });
        ASSERT_TRUE(returned) << c.name << ": the closing never returned";
        // The status thread may hand the bytes over once more, inside the
        // freeing port's own closing.
        EXPECT_GE(outcome->triggers, 1) << c.name;
        EXPECT_TRUE(outcome->freed) << c.name;
    }
}

// The read thread may hand over a read that it finished only after the
// closing has waited for the write thread: then the closing waits for the
// read thread when the handler frees the port, and must end there too.
TEST(CommPortHandlerTest, AHandlerRunWhileTheClosingWaitsForTheReaderMayFreeThePort)
{
    // Holds the read thread in the device until the closing has seen the
    // write thread end (its second look at the driver's queues), and a
    // moment longer, so that the read's hand-over arrives in the wait that
    // follows for the read thread. Owned by the test: it outlives the port.
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool released = false;
        std::atomic<bool> reading{false};
        std::atomic<int> closingLooks{0};
        std::atomic<bool> writingEnded{false};
        std::thread::id uiThread;
    };
    class HeldReads final : public ForwardingSerialDevice {
    public:
        HeldReads(FakeSerialDevice& Inner, std::shared_ptr<Gate> G) : ForwardingSerialDevice(Inner), gate_(std::move(G)) {}
        int Read(std::uint8_t* data, int n, int& got) override
        {
            gate_->reading = true;
            std::unique_lock lock(gate_->mutex);
            gate_->cv.wait(lock, [this] { return gate_->released; });
            return ForwardingSerialDevice::Read(data, n, got);
        }
        int Queues(platform::SerialQueues& queues) override
        {
            if (std::this_thread::get_id() == gate_->uiThread && gate_->reading && ++gate_->closingLooks == 2)
                gate_->writingEnded = true;
            return ForwardingSerialDevice::Queues(queues);
        }

    private:
        std::shared_ptr<Gate> gate_;
    };

    auto freed = std::make_shared<std::atomic<bool>>(false);
    const bool returned = FinishesWithin(30s, [freed] {
        auto gate = std::make_shared<Gate>();
        gate->uiThread = std::this_thread::get_id();
        std::thread opener([gate] {
            for (int i = 0; i < 2000 && !gate->writingEnded; ++i)
                std::this_thread::sleep_for(5ms);
            std::this_thread::sleep_for(50ms);
            std::lock_guard lock(gate->mutex);
            gate->released = true;
            gate->cv.notify_all();
        });
        platform::ManualUiLoop loop;
        FakeSerialDevice inner;
        auto port = std::make_unique<TCommPort>(nullptr, loop, [&] { return std::make_unique<HeldReads>(inner, gate); });
        int triggers = 0;
        port->SetOnTriggerAvail([&](platform::TObject*, std::uint16_t) {
            if (triggers++ == 0)
                port.reset();
        });
        port->SetOpen(true);
        inner.Receive({1});
        for (int i = 0; i < 1000 && !gate->reading; ++i)
            std::this_thread::sleep_for(5ms);
        port->SetOpen(false);
        opener.join();
        *freed = !port;
    });
    ASSERT_TRUE(returned) << "the closing never returned";
    EXPECT_TRUE(*freed);
}

TEST_F(CommPortTest, ClosingLetsTheLineSendWhatTheDriverHolds)
{
    // 120 bytes a second, as 1200 Bd with ten bits a character: the
    // 240 bytes need two seconds.
    port->SetBaud(1200);
    device->SetLineRate(120);
    port->SetOpen(true);
    const auto data = Bytes(240, 1);
    ASSERT_EQ(port->PutBlock(data.data(), 240), 240);
    ASSERT_TRUE(Pump([&] { return device->Taken() == 240; }));
    ASSERT_LT(device->Sent().size(), data.size()) << "the line was to be still sending";
    port->SetOpen(false);
    EXPECT_EQ(device->Sent(), data);
    EXPECT_EQ(device->DiscardedAtClose(), 0);
}

// On a line that stops sending (the device reports what it still holds),
// a slow rate gets no more than one write pass of what it carries, and the
// refresh frames waiting to go out, in the buffer and in the driver
// together, never hold more than a second of the line's traffic. Whole
// frames only, and the one-off frames always find room.
TEST(CommPortPacingTest, ASlowLineGetsWhatItCarriesAndRefreshFramesASecondOfItAtMost)
{
    struct Case {
        int baud;
        int perPass;  // the most the driver is handed while nothing leaves
        int second;   // what the line carries in a second, 8N1
    };
    const Case cases[] = {{1200, 12, 120}, {2400, 24, 240}, {9600, 960, 960}, {115200, 4032, 11520}};
    for (const Case& c : cases) {
        SCOPED_TRACE("at " + std::to_string(c.baud) + " Bd");
        FakePort p;
        p.port->SetBaud(c.baud);
        p.port->SetOpen(true);
        p.device->SetLineRate(0);
        const std::uint8_t frame[3] = {0x01, 0x34, 0x12};
        const int limit = std::min(c.second, 4096 - 64);
        int accepted = 0;
        // Forty write passes' worth of refresh at the console's pace.
        for (int tick = 0; tick < 200; ++tick) {
            for (int i = 0; i < 10; ++i) {
                const int n = p.port->PutRefreshFrame(frame, 3);
                ASSERT_TRUE(n == 0 || n == 3) << "a whole frame or nothing";
                accepted += n;
            }
            if (tick % 50 == 0)
                p.loop.PumpUntil([] { return false; }, 120ms);
            ASSERT_LE(p.port->OutQueCount() + p.device->Taken(), limit) << "tick " << tick;
        }
        EXPECT_EQ(p.device->Taken(), std::min(c.perPass, limit));
        EXPECT_GE(accepted, limit - 3) << "filled up to the bound";
        const std::uint8_t mode[2] = {0x02, 0x01};
        EXPECT_EQ(p.port->PutFrame(mode, 2), 2) << "room for a one-off frame";
    }
}

// Refresh frames refused on what the driver held are taken again once the
// driver has sent it, with nothing else queued meanwhile: the write thread
// keeps asking the driver while it holds anything, and no figure left from
// an earlier pass keeps them out for good.
TEST(CommPortPacingTest, RefreshFramesGoAgainOnceTheDriverHasSentItsBacklog)
{
    FakePort p;
    p.port->SetBaud(4800);  // 480 bytes a second, all handed over in a pass
    p.port->SetOpen(true);
    p.device->SetLineRate(0);
    const std::uint8_t frame[3] = {0x01, 0x34, 0x12};
    while (p.port->PutRefreshFrame(frame, 3) == 3) {
    }
    ASSERT_TRUE(p.loop.PumpUntil([&] { return p.port->OutQueCount() == 0; }, 10s));
    ASSERT_EQ(p.port->PutRefreshFrame(frame, 3), 0) << "the driver's backlog is a second of the line";

    p.device->SetLineRate(1e6);
    bool accepted = false;
    for (int i = 0; i < 500 && !accepted; ++i) {
        accepted = p.port->PutRefreshFrame(frame, 3) == 3;
        if (!accepted)
            p.loop.PumpUntil([] { return false; }, 20ms);
    }
    EXPECT_TRUE(accepted) << "still refused on the backlog the driver no longer holds";
}

// A pass the line's pace cuts short ends at a frame's end; loose bytes
// (PutBlock) may be cut anywhere.
TEST(CommPortPacingTest, APacedPassEndsAtAFramesEnd)
{
    FakePort p;
    p.port->SetBaud(2400);  // 24 bytes a pass
    p.port->SetOpen(true);
    p.device->SetLineRate(0);
    const std::uint8_t mode[2] = {0x02, 0x01};
    const std::uint8_t period[3] = {0x01, 0x34, 0x12};
    ASSERT_EQ(p.port->PutFrame(mode, 2), 2);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(p.port->PutFrame(period, 3), 3);
    ASSERT_TRUE(p.loop.PumpUntil([&] { return p.device->Taken() > 0; }, 10s));
    p.loop.PumpUntil([] { return false; }, 250ms);
    EXPECT_EQ(p.device->Taken(), 2 + 7 * 3) << "whole frames only";

    FakePort loose;
    loose.port->SetBaud(2400);
    loose.port->SetOpen(true);
    loose.device->SetLineRate(0);
    const std::vector<std::uint8_t> block(40, 0x55);
    ASSERT_EQ(loose.port->PutBlock(block.data(), 40), 40);
    ASSERT_TRUE(loose.loop.PumpUntil([&] { return loose.device->Taken() > 0; }, 10s));
    loose.loop.PumpUntil([] { return false; }, 250ms);
    EXPECT_EQ(loose.device->Taken(), 24);
}

// Flush lets what is queued reach the device before a closing drops it,
// and gives up within a bound on a line that cannot take it.
TEST(CommPortFlushTest, QueuedBytesGoOutOrTheWaitEndsWithinItsBound)
{
    enum class Line { Sends, WriteHeld, CtsLow };
    struct Case {
        const char* name;
        Line line;
        bool handedOver;
    };
    const Case cases[] = {
        {"the line sends", Line::Sends, true},
        // 4000 bytes at 1200 Bd would need over half a minute: the wait
        // stops at its bound.
        {"a write that never ends", Line::WriteHeld, false},
        {"RTS/CTS holds the line", Line::CtsLow, false},
    };
    for (const Case& c : cases) {
        struct Outcome {
            bool flushed = true;
            int taken = 0;
        };
        auto outcome = std::make_shared<Outcome>();
        const bool returned = FinishesWithin(30s, [c, outcome] {
            FakePort p;
            p.device->SetModemStatus(platform::MS_CTS_ON);
            p.port->SetBaud(1200);
            p.port->SetOpen(true);
            if (c.line == Line::WriteHeld)
                p.device->SetWriteMode(FakeSerialDevice::WriteMode::Hold);
            if (c.line == Line::CtsLow) {
                p.port->SetFlowControl(serial::fcHardware);
                p.device->SetModemStatus(0);
            }
            const std::vector<std::uint8_t> data(c.line == Line::Sends ? 100 : 4000, 0x55);
            p.port->PutBlock(data.data(), static_cast<int>(data.size()));
            outcome->flushed = p.port->Flush();
            outcome->taken = p.device->Taken();
            p.port->SetOpen(false);
        });
        ASSERT_TRUE(returned) << c.name << ": Flush did not end";
        EXPECT_EQ(outcome->flushed, c.handedOver) << c.name;
        if (c.handedOver) {
            EXPECT_EQ(outcome->taken, 100) << c.name;
        }
    }
}

TEST(CommPortClosingTest, ClosingEndsWhenTheLineCannotSend)
{
    enum class Stall { DriverQueue, Write };
    struct Case {
        const char* name;
        int baud;
        serial::TFlowControl flow;
        Stall stall;
        int count;
        bool ctsDrops;
    };
    // Without flow control the bytes get the time they need at the line's
    // rate, plus a margin: a fast line makes that short. At 4800 Bd the
    // sixteen thousand bytes would need over half a minute; a line that
    // RTS/CTS holds ends the wait at once. (Below 4800 Bd the driver is
    // never handed more than the line carries in a pass.)
    const Case cases[] = {
        {"driver queue stands, no flow control", 115200, serial::fcNone, Stall::DriverQueue, 100, false},
        {"write held, no flow control", 115200, serial::fcNone, Stall::Write, 100, false},
        {"driver queue stands, CTS drops", 4800, serial::fcHardware, Stall::DriverQueue, 16000, true},
        {"write held, CTS drops", 4800, serial::fcHardware, Stall::Write, 16000, true},
    };
    for (const Case& c : cases) {
        struct Outcome {
            bool queued = false;
            bool closed = false;
            std::size_t sent = 0;
        };
        auto outcome = std::make_shared<Outcome>();
        const bool returned = FinishesWithin(30s, [c, outcome] {
            FakePort p;
            p.device->SetModemStatus(platform::MS_CTS_ON);
            if (c.stall == Stall::DriverQueue)
                p.device->SetLineRate(0);
            else
                p.device->SetWriteMode(FakeSerialDevice::WriteMode::Hold);
            p.port->SetBaud(c.baud);
            p.port->SetOutSize(std::max(c.count, 4096));
            p.port->SetOpen(true);
            p.port->SetFlowControl(c.flow);
            const std::vector<std::uint8_t> data(static_cast<std::size_t>(c.count), 0x55);
            p.port->PutBlock(data.data(), c.count);
            outcome->queued = p.loop.PumpUntil(
                [&] { return c.stall == Stall::Write ? p.device->WriteBlocked() : p.device->Taken() == c.count; }, 10s);
            if (c.ctsDrops)
                p.device->SetModemStatus(0);
            p.port->SetOpen(false);
            outcome->closed = !p.port->Open() && p.device->CloseCount() == 1;
            outcome->sent = p.device->Sent().size();
        });
        ASSERT_TRUE(returned) << c.name << ": the closing did not end";
        EXPECT_TRUE(outcome->queued) << c.name;
        EXPECT_TRUE(outcome->closed) << c.name;
        EXPECT_EQ(outcome->sent, 0u) << c.name;
    }
}

} // namespace

// A closing cuts a frame when the device took only its start (a write that
// failed part-way, or that the closing cancelled) or drops its queue from
// the middle of one (a line that held it until the closing gave up). The
// far end has read the start: the rest goes first at the next opening of
// the same COM, so that the far end reads that frame whole and not
// completed by the next frame's bytes. Another COM's far end never saw the
// start and does not get the rest.
TEST_F(CommPortTest, AFrameCutAtAClosingIsFinishedByTheNextOpeningOfTheSameComOnly)
{
    struct Case {
        const char* name;
        bool writeFails;  // else the driver's queue is dropped
        bool sameCom;
    };
    const Case cases[] = {{"failed write, same COM", true, true},
                          {"failed write, another COM", true, false},
                          {"dropped queue, same COM", false, true},
                          {"dropped queue, another COM", false, false}};
    const std::vector<std::uint8_t> a{0x01, 0x34, 0x12}, b{0x06, 0x78, 0x56}, next{0x01, 0x00, 0x00};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port->SetComNumber(2);
        port->SetBaud(9600);
        port->SetOpen(true);
        ASSERT_TRUE(port->Open());
        const std::size_t start = device->Sent().size();
        const int taken = device->Taken();
        if (c.writeFails) {
            device->SetWriteMode(FakeSerialDevice::WriteMode::Fail, 1);
            ASSERT_EQ(port->PutFrame(a.data(), 3), 3);
            ASSERT_TRUE(Pump([&] { return device->Taken() >= taken + 1; }));
        } else {
            device->SetLineRate(10);
            ASSERT_EQ(port->PutFrame(a.data(), 3), 3);
            ASSERT_EQ(port->PutFrame(b.data(), 3), 3);
            ASSERT_TRUE(Pump([&] { return device->Sent().size() >= start + 1; }));
            device->SetLineRate(0);
        }
        port->SetOpen(false);
        ASSERT_EQ(device->Sent().size(), start + 1) << "the far end read the first byte only";
        device->SetWriteMode(FakeSerialDevice::WriteMode::Accept);
        device->SetLineRate(1e9);

        port->SetComNumber(c.sameCom ? 2 : 3);
        port->SetOpen(true);
        ASSERT_TRUE(port->Open());
        ASSERT_EQ(port->PutFrame(next.data(), 3), 3);
        ASSERT_TRUE(Pump([&] { return port->OutQueCount() == 0 && device->Sent().size() >= start + 4; }));
        std::vector<std::uint8_t> expected = c.sameCom ? a : std::vector<std::uint8_t>{a[0]};
        expected.insert(expected.end(), next.begin(), next.end());
        const auto sent = device->Sent();
        EXPECT_EQ(std::vector<std::uint8_t>(sent.begin() + static_cast<std::ptrdiff_t>(start), sent.end()), expected);
        port->SetOpen(false);
    }
}
