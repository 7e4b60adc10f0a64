#include <gtest/gtest.h>

#include <Poco/AutoPtr.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime/channel.h"
#include "common/check_sum.h"
#include "rs485/access_block_layout.h"
#include "rs485/device_com_process_access_data.h"
#include "rs485/logging_info_device.h"
#include "rs485/rs485_access_request.h"
#include "rs485/rs485_device_set_port_params_utility.h"
#include "rs485/rs485_test_support.h"

namespace tarn {
namespace test {
namespace {

using rs485d::ExchangeFault;

// A safety net for the waits on the stand-in, not a timing check.
constexpr int kWaitMs = 10000;

// The serial block of channel 1 asking the fixture PCS at address 1 for
// two registers, built by the system's own classes.
std::unique_ptr<DeviceComProcessAccessData> PcsBlock()
{
    auto block = std::make_unique<DeviceComProcessAccessData>(1, 1);
    block->WriteChannelHeader(3);
    LoggingInfoDevice::Fields fields;
    fields.rs485Address = 1;
    fields.dataBitsCode = 3;
    fields.parityCode = LoggingInfoDevice::kParityNone;
    fields.responseTimeout = 1000;
    fields.comInterval = 1;
    fields.comIntervalUnit = 1;
    RS485DeviceSetPortParamsUtility::SetPortParams(block->GetPortParamSlot(1), LoggingInfoDevice(fields));
    // Slave 1, function 3, start register 0x0064 (100), count 2. The check code covers these six
    // bytes, so it is computed before it is appended, and the finished frame is 8 bytes long.
    std::vector<unsigned char> frame = {1, 3, 0, 0x64, 0, 2};
    const auto crc = CheckSum::Crc16(frame.data(), frame.size());
    frame.insert(frame.end(), crc->data, crc->data + 2);
    unsigned char* slot = block->GetDeviceSlot(1);
    slot[0] = 1;
    // The length is stored low byte first and includes the check code, so it reads 08 00 here.
    AccessBlockLayout::WriteLe16(slot + 1, static_cast<uint16_t>(frame.size()));
    std::memcpy(slot + 3, frame.data(), frame.size());
    return block;
}

// 09 00 is the frame length, 00 follows, and the other nine bytes are the frame, with register
// values 0x0dac (3500) and 0x04d2 (1234) before the check code. These twelve bytes start at byte
// 68 of the reply and end at byte 79, so the normal case expects zeros from 80.
const std::string kPcsReplySlot = "09 00 00 01 03 04 0d ac 04 d2 ba 23";

// Runs one exchange on this thread; the request is released at the end.
std::vector<RecordingCallback::Call> RunExchange(const DeviceComProcessAccessData& block, bool cancel = false)
{
    // The callback is declared outside the inner block because releasing a request can also call
    // it, as the discard test shows. Reading the calls after the release means that a size of 1
    // also rules out a second call from there.
    RecordingCallback callback;
    {
        Poco::AutoPtr<RS485AccessRequest> request(new RS485AccessRequest(&callback));
        request->SetAccessData(block.GetData(), block.GetLength());
        if (cancel) {
            request->Cancel();
        }
        request->Execute();
    }
    return callback.Calls();
}

ExchangeFault Fault(ExchangeFault::Kind kind, int value = 0)
{
    // Channel 0 leaves the fault open to the channel 1 blocks of these tests, and the last
    // argument limits it to one exchange.
    return MakeExchangeFault(kind, value, 0, 1);
}

class RS485AccessRequestTest : public ::testing::Test
{
protected:
    // The time-out is set through a static method, so the 100 ms of one test would otherwise carry
    // over into the next.
    void TearDown() override { RS485AccessRequest::SetTimeoutMsForTesting(0); }
};

TEST_F(RS485AccessRequestTest, ExchangesAgainstTheStandIn)
{
    struct Case
    {
        const char* what;
        bool daemon;
        bool faulty;
        ExchangeFault fault;
        std::vector<int> statuses;  // any of them
        // Reply slot of address 1 as hex, or "" when no reply.
        std::string slot;
        size_t zerosFrom;  // the reply is zero from here on
    };
    // A reply cut inside its first 68 bytes is a failed exchange (40 bytes give -4). One cut later
    // is delivered with the rest zero: at 100 bytes, 32 bytes of the slot of address 1 have
    // arrived, enough for its 12. A close at once can surface at different points of the exchange,
    // so two statuses are accepted. A daemon status word of 3 still gives status 0, because the
    // exchange itself worked.
    const std::vector<Case> cases = {
        {"normal", true, false, {}, {0}, kPcsReplySlot, 80},
        {"no daemon", false, false, {}, {-2}, "", 0},
        {"close at once", true, true, Fault(ExchangeFault::Kind::CloseAtOnce), {-3, -4}, "", 0},
        {"close without reply", true, true, Fault(ExchangeFault::Kind::CloseWithoutReply), {-4}, "", 0},
        {"close after 40 bytes", true, true, Fault(ExchangeFault::Kind::CloseAfter, 40), {-4}, "", 0},
        {"close after 100 bytes", true, true, Fault(ExchangeFault::Kind::CloseAfter, 100), {0},
         kPcsReplySlot, 100},
        {"daemon status word", true, true, Fault(ExchangeFault::Kind::Status, 3), {0}, "00 00 00 00 00 00 00 00", 68},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::unique_ptr<DaemonStandIn> daemon;
        if (c.daemon) {
            daemon = std::make_unique<DaemonStandIn>();
            if (c.faulty) {
                (*daemon)->AddExchangeFault(c.fault);
            }
        } else {
            TempDir dir;
            DaemonStandIn::UseSocket(dir / "nobody.sock");
        }
        const auto block = PcsBlock();
        const auto calls = RunExchange(*block);
        ASSERT_EQ(calls.size(), 1u) << i << " " << c.what;
        EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), calls[0].status), c.statuses.end())
            << i << " " << c.what << " status " << calls[0].status;
        EXPECT_EQ(calls[0].hasReply, calls[0].status == 0) << i;
        if (c.slot.empty() || !calls[0].hasReply) {
            EXPECT_TRUE(c.slot.empty()) << i << " " << c.what;
            continue;
        }
        const auto& reply = calls[0].reply;
        // Hex text of n bytes is 3n - 1 characters long, so 35 characters give 35 / 3 + 1 = 12
        // bytes to compare.
        EXPECT_EQ(Hex(reply.data() + 68, c.slot.size() / 3 + 1), c.slot) << i << " " << c.what;
        for (size_t at = c.zerosFrom; at < reply.size(); ++at) {
            ASSERT_EQ(reply[at], 0) << i << " " << c.what << " byte " << at;
        }
        if (c.fault.kind == ExchangeFault::Kind::Status) {
            EXPECT_EQ(AccessBlockLayout::ReadLe32(reply.data() + 64), 3u) << i;
        }
        // What the stand-in received is the block as built.
        const auto records = (*daemon)->Records();
        ASSERT_EQ(records.size(), 1u) << i;
        EXPECT_EQ(records[0].block, std::vector<uint8_t>(block->GetData(), block->GetData() + block->GetLength()))
            << i;
        ASSERT_NE(records[0].FindSlot(1), nullptr);
        // e8 03 is the response timeout of 1000, low byte first.
        EXPECT_EQ(Hex(records[0].FindSlot(1)->line.data(), 7), "01 03 e8 03 00 00 00") << i;
    }
}

TEST_F(RS485AccessRequestTest, ASlowDaemonEndsInTheReadTimeOut)
{
    DaemonStandIn daemon;
    // The hold of 60 seconds is far longer than the 100 ms time-out, so the read gives up first.
    ExchangeFault slow = Fault(ExchangeFault::Kind::Delay, 60000);
    daemon->AddExchangeFault(slow);
    RS485AccessRequest::SetTimeoutMsForTesting(100);
    const auto calls = RunExchange(*PcsBlock());
    daemon->ReleaseDelays();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].status, -4);
    EXPECT_FALSE(calls[0].hasReply);
}

TEST_F(RS485AccessRequestTest, ACancelledRequestStillReportsFailures)
{
    {
        DaemonStandIn daemon;
        // Cancelling suppresses the call of a successful exchange but not that of a failed one.
        EXPECT_TRUE(RunExchange(*PcsBlock(), true).empty());
        EXPECT_EQ(daemon->ExchangeCount(), 1u) << "the exchange still ran";
        daemon->AddExchangeFault(Fault(ExchangeFault::Kind::CloseWithoutReply));
        const auto failed = RunExchange(*PcsBlock(), true);
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].status, -4);
    }
    TempDir dir;
    DaemonStandIn::UseSocket(dir / "nobody.sock");
    const auto calls = RunExchange(*PcsBlock(), true);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].status, -2);
}

// A socket path too long for the address used to be cut to another path.
TEST_F(RS485AccessRequestTest, ASocketPathTooLongIsRefused)
{
    TempDir dir;
    // The name alone is 120 characters, over the limit whatever the length of the temporary
    // directory.
    const std::string path = dir.Path() + "/" + std::string(120, 's');
    DaemonStandIn::UseSocket(path);
    LogCapture log;
    const auto calls = RunExchange(*PcsBlock());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].status, -2);
    EXPECT_TRUE(log.Contains("[ERROR] RS485AccessRequest ComSocketPath is empty or longer than 107 characters"))
        << log.Text();
}

// Requests a job channel discarded unexecuted used to leave their waiters
// without an answer.
TEST_F(RS485AccessRequestTest, ADiscardedRequestCallsBackWithAFailure)
{
    DaemonStandIn daemon;
    RecordingCallback callback;
    const auto block = PcsBlock();
    {
        Channel channel(1);  // never started: the request stays queued
        auto* request = new RS485AccessRequest(&callback);
        request->SetAccessData(block->GetData(), block->GetLength());
        // The channel takes over the request: the test does not release it, and the end of this
        // block discards it with the channel.
        channel.Enqueue(request);
        EXPECT_TRUE(callback.Calls().empty());
    }
    auto calls = callback.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].status, -1);
    EXPECT_EQ(daemon->ExchangeCount(), 0u);

    // Released without being queued at all.
    RecordingCallback dropped;
    { Poco::AutoPtr<RS485AccessRequest> request(new RS485AccessRequest(&dropped)); }
    ASSERT_EQ(dropped.Calls().size(), 1u);
    EXPECT_EQ(dropped.Calls()[0].status, -1);

    // Run on a started channel: one call, the reply.
    RecordingCallback served;
    {
        Channel channel(1);
        channel.Start();
        auto* request = new RS485AccessRequest(&served);
        request->SetAccessData(block->GetData(), block->GetLength());
        channel.Enqueue(request);
        // This shows only that the daemon has seen the exchange; the callback may still be on its
        // way, so the calls are read after the channel is gone.
        ASSERT_TRUE(daemon->WaitForExchanges(1, kWaitMs));
    }
    calls = served.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].status, 0);
}

// Two controllers of one channel used to reach the daemon at the same time.
TEST_F(RS485AccessRequestTest, ExchangesOfOneChannelNeverOverlap)
{
    DaemonStandIn daemon;
    ExchangeFault held = Fault(ExchangeFault::Kind::Delay, 60000);
    held.channel = 1;
    daemon->AddExchangeFault(held);
    const auto block = PcsBlock();
    auto first = std::async(std::launch::async, [&] { return RunExchange(*block); });
    // The first exchange must be inside the daemon before the second starts, or either could be
    // the one held.
    ASSERT_TRUE(daemon->WaitForActive(1, 1, kWaitMs));
    auto second = std::async(std::launch::async, [&] { return RunExchange(*block); });
    // Another channel is not held up meanwhile.
    DeviceComProcessAccessData other(2, 2);
    const auto otherCalls = RunExchange(other);
    ASSERT_EQ(otherCalls.size(), 1u);
    EXPECT_EQ(otherCalls[0].status, 0);
    // The second exchange of channel 1 waits for the first to end.
    EXPECT_FALSE(daemon->WaitForAccepted(3, 200));
    // Two connections were accepted before the check above, the held one and that of channel 2, so
    // a third would have been the second exchange. The fault covers one exchange, so once the
    // first ends the second runs without a hold.
    while (first.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        daemon->ReleaseDelays();
    }
    EXPECT_EQ(first.get()[0].status, 0);
    EXPECT_EQ(second.get()[0].status, 0);
    for (const auto& record : daemon->Records()) {
        EXPECT_FALSE(record.overlap) << record.ToLine();
    }
    EXPECT_EQ(daemon->ExchangeCount(), 3u);
}

} // namespace
} // namespace test
} // namespace tarn
