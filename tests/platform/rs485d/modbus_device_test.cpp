/*
 * Checks the simulated Modbus devices in two ways. Tables of hand-written frames pin the replies
 * over RTU and TCP, with exceptions, silence and faults. Then the same requests go to a simulated
 * device and to libmodbus, which serves an equal set of registers from a thread at the far end of
 * a socket pair, and the two replies must match byte for byte. Requests change registers that
 * later ones read, so their order matters throughout.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <modbus.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "device/protocol/modbus_peer.h"
#include "platform/rs485d/rs485d_test_support.h"
#include "rs485d/modbus_rtu_device.h"
#include "rs485d/modbus_tcp_device.h"

namespace tarn {
namespace test {
namespace {

using rs485d::DeviceFault;
using rs485d::ModbusRegisters;
using Kind = DeviceFault::Kind;

constexpr int kSlave = 5;
constexpr int kUnit = 9;
// Holding registers are placed at 100 to 109 and input registers at 200 and 201. In the frames
// below 0x64 is therefore the first holding register, 0x6d the last and 0x6e the first one
// outside.
const std::vector<uint16_t> kHolding = {3500, 1234, 2500, 2400, 0, 5000, 1, 0xE240, 0, 1};
const std::vector<uint16_t> kInput = {0x4248, 0};

// The checks are EXPECT because gtest's ASSERT macros need a function that returns void. The
// device is returned even when a check has failed.
template <typename Device>
std::unique_ptr<Device> MakeDevice(int id)
{
    auto device = std::make_unique<Device>(id);
    std::string error;
    EXPECT_TRUE(device->Registers()->Add(ModbusRegisters::Table::Holding, 100, kHolding, error)) << error;
    EXPECT_TRUE(device->Registers()->Add(ModbusRegisters::Table::Input, 200, kInput, error)) << error;
    return device;
}

// The value carries the exception code. The id is decimal text: "17" shows up as 0x11 in the
// reply.
DeviceFault Fault(Kind kind, int value = 0, const std::string& id = "")
{
    DeviceFault fault;
    fault.kind = kind;
    fault.value = value;
    fault.id = id;
    return fault;
}

// One row for both framings. RTU rows leave out the CRC; TCP rows hold the whole frame, header
// included, since that framing has no check code.
struct FrameCase
{
    const char* what;
    std::string request;  // RTU without its CRC, which the test appends
    bool faulty;
    DeviceFault fault;
    std::string reply;    // without CRC; empty: silent
};

// Rows run in order on one device, so writes show in later reads.
TEST(Rs485dModbusDeviceTest, RtuRequestsAndReplies)
{
    // The count is checked before the range: 126 registers from 100 would also run past the end,
    // yet the reply is exception 3, not 2. The broadcast to slave 0 is carried out in silence and
    // leaves 0x2a in register 100, which the fault rows and the checks after the loop read back.
    const std::vector<FrameCase> cases = {
        {"read holding", "05 03 00 64 00 02", false, {}, "05 03 04 0d ac 04 d2"},
        {"read input", "05 04 00 c8 00 02", false, {}, "05 04 04 42 48 00 00"},
        {"read past the registers", "05 03 00 6d 00 02", false, {}, "05 83 02"},
        {"read before the registers", "05 03 00 63 00 01", false, {}, "05 83 02"},
        {"read count 0", "05 03 00 64 00 00", false, {}, "05 83 03"},
        {"read count 126", "05 03 00 64 00 7e", false, {}, "05 83 03"},
        {"holding is no input", "05 04 00 64 00 01", false, {}, "05 84 02"},
        {"write one", "05 06 00 65 12 34", false, {}, "05 06 00 65 12 34"},
        {"the write stays", "05 03 00 65 00 01", false, {}, "05 03 02 12 34"},
        {"write one outside", "05 06 00 6e 00 01", false, {}, "05 86 02"},
        {"write two", "05 10 00 6a 00 02 04 00 07 00 08", false, {}, "05 10 00 6a 00 02"},
        {"write past the end", "05 10 00 6d 00 02 04 00 01 00 02", false, {}, "05 90 02"},
        {"written", "05 03 00 6a 00 02", false, {}, "05 03 04 00 07 00 08"},
        {"byte count mismatch", "05 10 00 64 00 02 02 00 07", false, {}, "05 90 03"},
        {"unknown function", "05 08", false, {}, "05 88 01"},
        {"other slave", "06 03 00 64 00 01", false, {}, ""},
        {"broadcast write, no reply", "00 06 00 64 00 2a", false, {}, ""},
        {"broadcast written", "05 03 00 64 00 01", false, {}, "05 03 02 00 2a"},
        {"too short for function 3", "05 03 00 64 00", false, {}, ""},
        {"fault exception", "05 03 00 64 00 01", true, Fault(Kind::Exception, 4), "05 83 04"},
        {"fault other id", "05 03 00 64 00 01", true, Fault(Kind::OtherId), "06 03 02 00 2a"},
        {"fault named id", "05 03 00 64 00 01", true, Fault(Kind::OtherId, 0, "17"), "11 03 02 00 2a"},
    };
    auto device = MakeDevice<rs485d::ModbusRtuDevice>(kSlave);
    for (size_t i = 0; i < cases.size(); ++i) {
        const FrameCase& c = cases[i];
        Bytes reply;
        const bool answered = device->Answer(WithCrc(HexBytes(c.request)), c.faulty ? &c.fault : nullptr, reply);
        // A silent row must not pass through WithCrc, which would append the CRC of an empty body
        // and make the expected text "ff ff".
        const std::string expected = c.reply.empty() ? "" : HexText(WithCrc(HexBytes(c.reply)));
        EXPECT_EQ(answered, !c.reply.empty()) << i << " " << c.what << " " << c.request;
        EXPECT_EQ(HexText(reply), expected) << i << " " << c.what << " " << c.request;
    }

    // A request with a wrong CRC is not answered; a wrong CRC fault gives a
    // reply that fails the check.
    Bytes broken = WithCrc(HexBytes("05 03 00 64 00 01"));
    broken.back() ^= 0x01;
    Bytes reply;
    EXPECT_FALSE(device->Answer(broken, nullptr, reply));
    const DeviceFault badCheck = Fault(Kind::BadCheck);
    ASSERT_TRUE(device->Answer(WithCrc(HexBytes("05 03 00 64 00 01")), &badCheck, reply));
    EXPECT_FALSE(rs485d::CheckCode::HasValidCrc16(reply));
    // The bad check fault inverts the last byte and nothing else, so inverting it again must give
    // back the correct frame.
    reply.back() ^= 0xFF;
    EXPECT_EQ(HexText(reply), HexText(WithCrc(HexBytes("05 03 02 00 2a"))));
}

TEST(Rs485dModbusDeviceTest, TcpRequestsAndReplies)
{
    // The length field counts the unit byte and what follows it: a read of two registers sends 6
    // and is answered with 7, made of unit, function, byte count and four data bytes. Register 100
    // holds 5 from the write of two on, which the last row reads.
    const std::vector<FrameCase> cases = {
        {"read holding", "12 34 00 00 00 06 09 03 00 64 00 02", false, {}, "12 34 00 00 00 07 09 03 04 0d ac 04 d2"},
        {"read input", "00 01 00 00 00 06 09 04 00 c8 00 01", false, {}, "00 01 00 00 00 05 09 04 02 42 48"},
        {"write one", "00 02 00 00 00 06 09 06 00 64 00 01", false, {}, "00 02 00 00 00 06 09 06 00 64 00 01"},
        {"write two", "00 03 00 00 00 0b 09 10 00 64 00 02 04 00 05 00 06", false, {},
         "00 03 00 00 00 06 09 10 00 64 00 02"},
        {"written", "00 04 00 00 00 06 09 03 00 64 00 02", false, {}, "00 04 00 00 00 07 09 03 04 00 05 00 06"},
        {"illegal address", "00 05 00 00 00 06 09 03 01 00 00 01", false, {}, "00 05 00 00 00 03 09 83 02"},
        {"other unit", "00 06 00 00 00 06 08 03 00 64 00 01", false, {}, ""},
        {"protocol not 0", "00 07 00 01 00 06 09 03 00 64 00 01", false, {}, ""},
        {"length field wrong", "00 08 00 00 00 07 09 03 00 64 00 01", false, {}, ""},
        {"header only", "00 09 00 00 00 01 09", false, {}, ""},
        {"fault exception", "00 0a 00 00 00 06 09 03 00 64 00 01", true, Fault(Kind::Exception, 2),
         "00 0a 00 00 00 03 09 83 02"},
        {"fault other unit", "00 0b 00 00 00 06 09 03 00 64 00 01", true, Fault(Kind::OtherId),
         "00 0b 00 00 00 05 0a 03 02 00 05"},
    };
    auto device = MakeDevice<rs485d::ModbusTcpDevice>(kUnit);
    for (size_t i = 0; i < cases.size(); ++i) {
        const FrameCase& c = cases[i];
        Bytes reply;
        const bool answered = device->Answer(HexBytes(c.request), c.faulty ? &c.fault : nullptr, reply);
        EXPECT_EQ(answered, !c.reply.empty()) << i << " " << c.what << " " << c.request;
        EXPECT_EQ(HexText(reply), c.reply) << i << " " << c.what << " " << c.request;
    }
    // A TCP frame carries no CRC that could be spoiled, so this fault is refused when it is set
    // up.
    EXPECT_FALSE(device->Accepts(Kind::BadCheck));
    EXPECT_TRUE(device->Accepts(Kind::Truncate));
}

// The requests for the comparison with libmodbus, in order; writes change
// the registers of both.
const std::vector<std::string> kPdus = {
    "03 00 64 00 0a", "03 00 69 00 05", "03 00 63 00 02", "03 00 64 00 0b", "03 00 64 00 00", "03 00 64 00 7e",
    "04 00 c8 00 02", "04 00 c7 00 01", "04 00 c8 00 03", "06 00 69 12 34", "06 00 6e 00 01", "06 00 63 00 01",
    "10 00 64 00 02 04 ab cd 00 07", "10 00 6d 00 01 02 00 01", "10 00 6d 00 02 04 00 01 00 02",
    "10 00 64 00 02 02 00 07", "03 00 64 00 0a", "08", "41",
};

// libmodbus answering from a mapping on one end of a socket pair; the test
// holds the other. Its time-out is short because libmodbus waits that long
// before it answers a request it refuses.
class SocketPeer
{
public:
    // Any failed step returns before the thread is started, so IsReady is false and the destructor
    // releases only what was made. The mapping is borrowed and must outlive this object.
    SocketPeer(bool tcp, modbus_mapping_t* mapping) : tcp_(tcp)
    {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0) {
            return;
        }
        // The context only selects the framing. No connection is opened from these arguments; the
        // socket is handed over below.
        ctx_ = tcp ? modbus_new_tcp("127.0.0.1", 0) : modbus_new_rtu("/dev/null", 19200, 'N', 8, 1);
        // The slave number must be the one the requests carry. The time-out is 0 seconds and 1000
        // microseconds, one millisecond.
        if (ctx_ == nullptr || modbus_set_slave(ctx_, tcp ? kUnit : kSlave) != 0 ||
            modbus_set_response_timeout(ctx_, 0, 1000) != 0 || modbus_set_socket(ctx_, fds_[1]) != 0) {
            return;
        }
        thread_ = std::thread([this, mapping] { ServeMapping(ctx_, mapping); });
    }
    // The order matters. Closing the test's end first lets the serving thread see the end of the
    // stream; only then can the join return. The context is freed after the join because the
    // thread works on it, and the thread's socket is closed last, as modbus_free does not close
    // it.
    ~SocketPeer()
    {
        if (fds_[0] >= 0) {
            close(fds_[0]);
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        if (ctx_ != nullptr) {
            modbus_free(ctx_);
        }
        if (fds_[1] >= 0) {
            close(fds_[1]);
        }
    }
    // The object owns two descriptors, a context and a thread that captured its address, so a copy
    // would release them twice.
    SocketPeer(const SocketPeer&) = delete;
    SocketPeer& operator=(const SocketPeer&) = delete;

    bool IsReady() const { return thread_.joinable(); }
    // TCP frames state their length in the header while RTU replies do not, hence a reader for
    // each framing.
    bool Exchange(const Bytes& request, std::vector<unsigned char>& reply)
    {
        return WriteAll(fds_[0], request.data(), request.size()) &&
               (tcp_ ? ReadTcpFrame(fds_[0], reply) : ReadRtuReply(fds_[0], reply));
    }

private:
    bool tcp_;
    // The value -1 marks a descriptor that was never opened, which the destructor skips.
    int fds_[2] = {-1, -1};
    modbus_t* ctx_ = nullptr;
    std::thread thread_;
};

// Leaves out coils and discrete inputs and sets the same start addresses as MakeDevice. The tables
// are indexed from 0, so tab_registers[0] is register 100. The caller frees the mapping.
modbus_mapping_t* MakeMapping()
{
    modbus_mapping_t* mapping = modbus_mapping_new_start_address(0, 0, 0, 0, 100, static_cast<unsigned>(kHolding.size()),
                                                                 200, static_cast<unsigned>(kInput.size()));
    for (size_t i = 0; i < kHolding.size(); ++i) {
        mapping->tab_registers[i] = kHolding[i];
    }
    for (size_t i = 0; i < kInput.size(); ++i) {
        mapping->tab_input_registers[i] = kInput[i];
    }
    return mapping;
}

// Each request in turn to the stand-in's device and to libmodbus.
void CompareWithLibmodbus(bool tcp)
{
    modbus_mapping_t* mapping = MakeMapping();
    ASSERT_NE(mapping, nullptr);
    {
        // The inner scope ends the peer, and with it the thread that reads the mapping, before the
        // mapping is freed.
        SocketPeer peer(tcp, mapping);
        ASSERT_TRUE(peer.IsReady());
        std::unique_ptr<rs485d::SimulatedDevice> device;
        if (tcp) {
            device = MakeDevice<rs485d::ModbusTcpDevice>(kUnit);
        } else {
            device = MakeDevice<rs485d::ModbusRtuDevice>(kSlave);
        }
        for (size_t i = 0; i < kPdus.size(); ++i) {
            const Bytes pdu = HexBytes(kPdus[i]);
            Bytes request;
            if (tcp) {
                // The transaction number ends in the row's index, so a reply left over from an
                // earlier row would not match. The length is the PDU plus the unit byte: 6 for the
                // five bytes of "03 00 64 00 0a".
                request = {0x40, static_cast<uint8_t>(i), 0, 0, 0, static_cast<uint8_t>(pdu.size() + 1), kUnit};
                request.insert(request.end(), pdu.begin(), pdu.end());
            } else {
                request = {kSlave};
                request.insert(request.end(), pdu.begin(), pdu.end());
                request = WithCrc(request);
            }
            std::vector<unsigned char> expected;
            // Each request is addressed to the peer's own id, so even a refused one brings an
            // exception reply and a missing reply is a failure.
            ASSERT_TRUE(peer.Exchange(request, expected)) << i << " " << kPdus[i];
            Bytes reply;
            // The device gets the request that libmodbus has just carried out, which keeps the two
            // sets of registers in step for the rows that follow.
            ASSERT_TRUE(device->Answer(request, nullptr, reply)) << i;
            EXPECT_EQ(HexText(reply), HexText(Bytes(expected.begin(), expected.end()))) << i << " " << kPdus[i];
        }
    }
    modbus_mapping_free(mapping);
}

TEST(Rs485dModbusDeviceTest, RtuRepliesEqualLibmodbus)
{
    CompareWithLibmodbus(false);
}

TEST(Rs485dModbusDeviceTest, TcpRepliesEqualLibmodbus)
{
    CompareWithLibmodbus(true);
}

} // namespace
} // namespace test
} // namespace tarn
