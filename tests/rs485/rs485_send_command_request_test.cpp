/*
 * Follows a raw device command from its frame to the 441-byte reply slot handed back through a
 * future. The first test sends the command over a running channel to a daemon with various faults,
 * the second calls OnResponse directly to check which replies are accepted, and the third destroys
 * a channel that still holds a request. A failure reaches the waiter as a null result, not as an
 * exception or an endless wait.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "app/runtime/channel.h"
#include "common/byte_data_holder.h"
#include "rs485/access_block_layout.h"
#include "rs485/device_com_process_access_data.h"
#include "rs485/rs485_access_request.h"
#include "rs485/rs485_send_command_request.h"
#include "rs485/rs485_test_support.h"

namespace tarn {
namespace test {
namespace {

using rs485d::DeviceFault;
using rs485d::ExchangeFault;

// A channel block as the cycles of a channel with the PCS at 1 and an
// unanswering device at 3 leave it.
std::unique_ptr<DeviceComProcessAccessData> ChannelBlock()
{
    auto block = std::make_unique<DeviceComProcessAccessData>(1, 1);
    block->WriteChannelHeader(3);
    // Both addresses are filled in, so the first test can tell that a command to device 1 leaves
    // device 3 without an address byte in what the daemon receives.
    for (int a : {1, 3}) {
        block->GetPortParamSlot(a)[0] = static_cast<unsigned char>(a);
        block->GetPortParamSlot(a)[1] = 0x03;
        block->GetDeviceSlot(a)[0] = static_cast<unsigned char>(a);
    }
    return block;
}

// Sends one command frame the way the device command does and waits.
RS485SendCommandRequest::Result SendCommand(Channel& channel, const DeviceComProcessAccessData& channelBlock,
                                            int address, const std::vector<unsigned char>& command)
{
    // The command is written into a clone, so the caller's block stays as the cycles left it.
    // Clone and sender are locals that must outlive the exchange; the blocking get() at the end
    // ensures that.
    const auto clone = channelBlock.Clone();
    if (!clone->SetCommandData(address, command.data(), static_cast<int>(command.size()))) {
        return nullptr;
    }
    RS485SendCommandRequest sender(address);
    auto future = sender.GetFuture();
    RS485AccessRequest* request = sender.CreateAccessRequest();
    request->SetAccessData(clone->GetData(), clone->GetLength());
    channel.Enqueue(request);
    return future.get();
}

TEST(RS485SendCommandRequestTest, ACommandGetsItsDevicesReplySlotOrNothing)
{
    const auto read = Command({1, 3, 0, 0x64, 0, 2});
    struct Case
    {
        const char* what;
        bool daemon;
        int deviceFault;      // -1 none, else a DeviceFault::Kind
        int exchangeFault;    // -1 none, else an ExchangeFault::Kind
        int address;          // whose slot is wanted
        std::string slot;     // first bytes of the 441, "" for an empty pointer
    };
    // A slot starts with the frame length, low byte first, and the frame begins at the fourth
    // byte: 09 00, then 00, then the nine bytes 01 03 04 0d ac 04 d2 ba 23. A silent device still
    // yields a slot, with length 0 and 04 in the third byte, whereas a failed exchange yields
    // none.
    const std::vector<Case> cases = {
        {"answered", true, -1, -1, 1, "09 00 00 01 03 04 0d ac 04 d2 ba 23 00"},
        {"silent device: its slot says so", true, static_cast<int>(DeviceFault::Kind::Silence), -1, 1,
         "00 00 04 00"},
        {"no daemon", false, -1, -1, 1, ""},
        {"daemon status word", true, -1, static_cast<int>(ExchangeFault::Kind::Status), 1, ""},
        {"daemon closes", true, -1, static_cast<int>(ExchangeFault::Kind::CloseWithoutReply), 1, ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::unique_ptr<DaemonStandIn> daemon;
        TempDir dir;
        if (c.daemon) {
            daemon = std::make_unique<DaemonStandIn>();
            if (c.deviceFault >= 0) {
                DeviceFault fault;
                fault.kind = static_cast<DeviceFault::Kind>(c.deviceFault);
                ASSERT_TRUE((*daemon)->SetDeviceFault(1, 1, fault));
            }
            // The fault has to be in place before the channel starts. MakeExchangeFault leaves the
            // count at 0, so it stays active until cleared.
            if (c.exchangeFault >= 0) {
                (*daemon)->AddExchangeFault(
                    MakeExchangeFault(static_cast<ExchangeFault::Kind>(c.exchangeFault), 5));
            }
        } else {
            DaemonStandIn::UseSocket(dir / "nobody.sock");
        }
        Channel channel(1);
        channel.Start();
        const auto block = ChannelBlock();
        const auto result = SendCommand(channel, *block, c.address, read);
        // Rows without a slot stop here: there is nothing to inspect, and in the row without a
        // daemon the pointer used below is null.
        if (c.slot.empty()) {
            EXPECT_EQ(result, nullptr) << i << " " << c.what;
            continue;
        }
        ASSERT_NE(result, nullptr) << i << " " << c.what;
        ASSERT_EQ(result->size, 441u) << i;
        // Hex text of n bytes has 3n - 1 characters, so the 38 characters of the first row give 38
        // / 3 + 1 = 13 bytes to compare.
        EXPECT_EQ(Hex(result->data, c.slot.size() / 3 + 1), c.slot) << i << " " << c.what;
        // Only the command's device was asked; the bytes stood everywhere.
        const auto records = (*daemon)->Records();
        ASSERT_EQ(records.size(), 1u) << i;
        ASSERT_EQ(records[0].slots.size(), 31u) << i;
        for (const auto& slot : records[0].slots) {
            EXPECT_EQ(slot.addressByte, slot.address == 1 ? 1 : 0) << i << " slot " << slot.address;
            EXPECT_EQ(slot.asked, slot.address == 1 && c.deviceFault < 0) << i << " slot " << slot.address;
            // The first two bytes of the command are its length prefix, which is not part of the
            // frame.
            EXPECT_EQ(std::vector<unsigned char>(slot.frame.begin(), slot.frame.end()),
                      std::vector<unsigned char>(read.begin() + 2, read.end()))
                << i << " slot " << slot.address;
        }
    }
}

TEST(RS485SendCommandRequestTest, RepliesAreTakenOnceAndOnlyForAnAddress)
{
    std::vector<unsigned char> reply(13739, 0);
    // A full reply is a 68-byte header and 31 slots of 441 bytes, 13739 in total. The slot of
    // address a starts at 68 + (a - 1) * 441, so this marks the first byte of address 31's slot,
    // offset 13298.
    reply[68 + 30 * 441] = 0x2A;
    struct Case
    {
        int address;
        int status;
        bool withReply;
        uint32_t daemonStatus;
        bool result;
        size_t received = 13739;
    };
    // A reply that ends before the address's slot does gives no slot.
    const std::vector<Case> cases = {
        {31, 0, true, 0, true}, {1, 0, true, 0, true},  {0, 0, true, 0, false},  {32, 0, true, 0, false},
        {31, 0, true, 1, false}, {31, -4, true, 0, false}, {31, 0, false, 0, false},
        {31, 0, true, 0, false, 13738}, {1, 0, true, 0, true, 68 + 441}, {1, 0, true, 0, false, 68 + 440},
        {1, 0, true, 0, false, 100},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        AccessBlockLayout::WriteLe32(reply.data() + 64, c.daemonStatus);
        RS485SendCommandRequest sender(c.address);
        auto future = sender.GetFuture();
        sender.OnResponse(c.status, c.withReply ? reply.data() : nullptr, c.withReply ? c.received : 0);
        // A second call with status 0 and the full length must change nothing, even where the
        // first one failed, because a promise can be fulfilled once.
        sender.OnResponse(0, reply.data(), reply.size());
        ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready) << i;
        const auto result = future.get();
        EXPECT_EQ(result != nullptr, c.result) << i;
        if (result) {
            EXPECT_EQ(result->size, 441u);
            // The mark shows up for address 31 and not for address 1, which proves that the slot
            // was picked by address.
            EXPECT_EQ(result->data[0], c.address == 31 ? 0x2A : 0) << i;
        }
    }
}

// A command waiting on a channel that closed before running it used to wait
// for ever.
TEST(RS485SendCommandRequestTest, AChannelThatClosesGivesTheWaiterAnEmptyPointer)
{
    DaemonStandIn daemon;
    const auto block = ChannelBlock();
    const auto command = Command({1, 3, 0, 0x64, 0, 2});
    const auto clone = block->Clone();
    ASSERT_TRUE(clone->SetCommandData(1, command.data(), static_cast<int>(command.size())));
    RS485SendCommandRequest sender(1);
    auto future = sender.GetFuture();
    {
        // The channel is never started, so the request is still queued when the scope ends and the
        // destructor has to answer it. The sender is declared outside the scope to be there for
        // that call.
        Channel channel(1);
        RS485AccessRequest* request = sender.CreateAccessRequest();
        request->SetAccessData(clone->GetData(), clone->GetLength());
        channel.Enqueue(request);
    }
    ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(future.get(), nullptr);
    // The daemon is running and named by the settings, so a request that had been sent would be
    // counted here.
    EXPECT_EQ(daemon->ExchangeCount(), 0u);
}

} // namespace
} // namespace test
} // namespace tarn
