/*
 * Cross-checks the device's Modbus RTU and TCP protocol code against libmodbus in both directions.
 * For requests, a table row describes one request twice, as query fields for BuildFrame and as a
 * libmodbus call whose bytes are captured, and the two frames must match. For replies, Peer runs a
 * libmodbus server over a register mapping, sends it frames from BuildFrame, and Parse and Decode
 * turn the answers back into register values to compare with the mapping. The server thread works
 * on that mapping, so the mapping has to be created before the Peer and outlive it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/protocol/device_protocol_modbus_rtu.h"
#include "device/protocol/device_protocol_modbus_tcp.h"
#include "device/protocol/modbus_peer.h"
#include "device/protocol/protocol_test_support.h"

namespace tarn {
namespace test {
namespace {

const std::string kRtu = "ModbusRTU";
const std::string kTcp = "ModbusTCP";
// The RTU server is set to this address and the frames carry it; a request for another slave would
// go unanswered. It differs from kUnitId, so a frame built with the wrong one of the two cannot
// match.
constexpr int kSlave = 5;
constexpr int kUnitId = 9;
// Size of each register table, so valid addresses run from 0 to 59.
constexpr int kRegisters = 60;

// RTU wraps the PDU fields in address and CRC, TCP puts the header in front.
VariableList Layout(bool tcp, const std::string& tcpLength, const std::vector<FieldSpec>& pdu)
{
    std::vector<FieldSpec> specs;
    if (tcp) {
        // The length is a fixed text from the row and must count the bytes after the length field:
        // 6 for unit, function, address and number (1+1+2+2), 11 when a byte count and four data
        // bytes follow. RTU layouts ignore it.
        specs = TcpHeader(tcpLength);
    } else {
        specs.push_back({"SlaveAddress", "char", {}});
    }
    specs.insert(specs.end(), pdu.begin(), pdu.end());
    if (!tcp) {
        specs.push_back({"ErrorCheck", "uint16", {}});
    }
    return MakeFields(specs);
}

const std::vector<FieldSpec> kReadPdu = {{"Function", "char", {}}, {"Address", "uint16", {}}, {"Number", "uint16", {}}};
const std::vector<FieldSpec> kWriteSinglePdu = {
    {"Function", "char", {}}, {"Address", "uint16", {}}, {"WriteData", "uint16", {}}};
// The limit scales with the output rate between the two attribute values: a rate of 50 has to give
// 500, and 30 has to give 300.
const std::vector<FieldSpec> kLimitPdu = {{"Function", "char", {}},
                                          {"Address", "uint16", {}},
                                          {"Limit", "uint16", {{"Value0", "0"}, {"Value100", "1000"}}}};
// Two registers are written as one uint32, high word first: 305419896 is 0x12345678, so the
// registers get 0x1234 and 0x5678.
const std::vector<FieldSpec> kWriteMultiplePdu = {{"Function", "char", {}},
                                                  {"Address", "uint16", {}},
                                                  {"Number", "uint16", {}},
                                                  {"ByteCount", "char", {}},
                                                  {"WriteData", "uint32", {}}};

// One request in two forms. The query fields and the libmodbus call must be kept in step, since
// the test compares the frames they produce.
struct RequestCase
{
    const char* what;
    std::string function;
    int address;
    int number;
    std::string writeData;
    int outputRate;
    std::vector<FieldSpec> pdu;
    std::string tcpLength;
    // Null in rows that only go through BuildFrame, which does not use it.
    ModbusCall call;
};

std::vector<RequestCase> RequestCases()
{
    // Functions are decimal texts, so 16 is 0x10 on the wire. A new row needs a function that
    // ReadRtuRequest can cut, 3 to 6, 15 or 16, or its RTU capture comes back empty.
    return {
        {"read holding registers", "3", 100, 2, "", 100, kReadPdu, "6",
         [](modbus_t* ctx) {
             // Sized for the count asked. The capturing peer hangs up without answering, so the
             // content is of no interest.
             uint16_t dest[2];
             return modbus_read_registers(ctx, 100, 2, dest);
         }},
        {"read input registers", "4", 0x0200, 40, "", 100, kReadPdu, "6",
         [](modbus_t* ctx) {
             uint16_t dest[40];
             return modbus_read_input_registers(ctx, 0x0200, 40, dest);
         }},
        {"write single register", "6", 0x1001, 0, "3000", 100, kWriteSinglePdu, "6",
         [](modbus_t* ctx) { return modbus_write_register(ctx, 0x1001, 3000); }},
        {"write output limit at 50 %", "6", 0x0010, 0, "", 50, kLimitPdu, "6",
         [](modbus_t* ctx) { return modbus_write_register(ctx, 0x0010, 500); }},
        {"write multiple registers", "16", 0x0300, 2, "305419896", 100, kWriteMultiplePdu, "11",
         [](modbus_t* ctx) {
             const uint16_t values[2] = {0x1234, 0x5678};
             return modbus_write_registers(ctx, 0x0300, 2, values);
         }},
    };
}

// Sets both the RTU address and the TCP unit, so one row serves either transport. FrameOf then
// strips the two-byte count in front of the block, leaving the bytes that go on the wire.
std::vector<unsigned char> BuildFrame(const RequestCase& row, bool tcp)
{
    FakeDevice device;
    device.modbusAddress = kSlave;
    device.unitId = kUnitId;
    device.outputRate = row.outputRate;
    FakeQuery query;
    query.function = row.function;
    query.address = row.address;
    query.number = row.number;
    query.writeData = row.writeData;
    const auto fields = Layout(tcp, row.tcpLength, row.pdu);
    return FrameOf(tcp ? DeviceProtocolModbusTCP::BuildRequest(device, kTcp, "", query, fields)
                       : DeviceProtocolModbusRTU::BuildRequest(device, kRtu, "", query, fields));
}

TEST(ModbusPeer, RequestFramesEqualThoseOfLibmodbus)
{
    const auto rows = RequestCases();
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const auto rtu = CaptureRtuRequest(kSlave, row.call);
        ASSERT_FALSE(rtu.empty()) << "row " << i << " " << row.what << ": no RTU request from libmodbus";
        EXPECT_EQ(Hex(rtu), Hex(BuildFrame(row, false))) << "row " << i << " RTU " << row.what;
        // The comparison covers the transaction id too. TcpHeader fixes it at 1, which matches
        // because each capture makes a new libmodbus context whose counter starts over.
        const auto tcp = CaptureTcpRequest(kUnitId, row.call);
        ASSERT_FALSE(tcp.empty()) << "row " << i << " " << row.what << ": no TCP request from libmodbus";
        EXPECT_EQ(Hex(tcp), Hex(BuildFrame(row, true))) << "row " << i << " TCP " << row.what;
    }
}

using MappingPtr = std::unique_ptr<modbus_mapping_t, decltype(&modbus_mapping_free)>;

// Fills both tables with a distinct value per register, and the two differ at every index, so a
// shifted read or one from the wrong table shows up. Null when the allocation fails; callers
// assert on it.
MappingPtr MakeMapping()
{
    MappingPtr mapping(modbus_mapping_new(0, 0, kRegisters, kRegisters), &modbus_mapping_free);
    if (mapping) {
        for (int i = 0; i < kRegisters; ++i) {
            // The cast wraps on purpose-sized values: register 23 holds 62830, and register 24
            // would be 65561 and holds 25.
            mapping->tab_registers[i] = static_cast<uint16_t>(i * 2731 + 17);
            mapping->tab_input_registers[i] = static_cast<uint16_t>(0xFFFF - i * 513);
        }
    }
    return mapping;
}

// Talks to one libmodbus server, over a pseudo-terminal (RTU) or loopback TCP.
class Peer
{
public:
    // Borrows the mapping, which the server thread reads and writes until the Peer is destroyed.
    // Only the server for the chosen transport is created.
    Peer(bool tcp, modbus_mapping_t* mapping) : tcp_(tcp)
    {
        if (tcp) {
            tcpServer_ = std::make_unique<TcpServer>(mapping);
        } else {
            rtuServer_ = std::make_unique<RtuServer>(kSlave, mapping);
        }
    }
    bool IsReady() const { return tcp_ ? tcpServer_->IsReady() : rtuServer_->IsReady(); }
    std::vector<unsigned char> Exchange(const std::vector<unsigned char>& request)
    {
        std::vector<unsigned char> reply;
        const bool ok = tcp_ ? tcpServer_->Exchange(request, reply) : rtuServer_->Exchange(request, reply);
        EXPECT_TRUE(ok) << (tcp_ ? "TCP" : "RTU") << " peer gave no reply to " << Hex(request);
        // A failed read may leave the buffer already enlarged with bytes that never arrived, so it
        // is dropped and callers see an empty reply.
        return ok ? reply : std::vector<unsigned char>();
    }
    std::vector<unsigned char> Read(const std::string& function, int address, int number)
    {
        return Exchange(BuildFrame({"read", function, address, number, "", 100, kReadPdu, "6", nullptr}, tcp_));
    }
    // The result's data points into reply rather than holding a copy, so the reply must stay alive
    // while the result is decoded.
    std::shared_ptr<FrameParseResult> Parse(const std::vector<unsigned char>& reply, const std::string& checkName = "")
    {
        FakeDevice device;
        device.modbusAddress = kSlave;
        return tcp_ ? DeviceProtocolModbusTCP::ParseResponse(device, kTcp, checkName, reply.data(), reply.size(),
                                                             TcpReadReply())
                    : DeviceProtocolModbusRTU::ParseResponse(device, kRtu, checkName, reply.data(), reply.size(),
                                                             RtuReadReply());
    }
    // Null for a TCP peer.
    RtuServer* Rtu() { return rtuServer_.get(); }

private:
    bool tcp_;
    std::unique_ptr<TcpServer> tcpServer_;
    std::unique_ptr<RtuServer> rtuServer_;
};

// The register values of a parsed reply, decoded by one uint16 variable per register.
std::vector<double> Decode(const FrameParseResult& result, int baseAddress, int number)
{
    FakeDevice device;
    for (int i = 0; i < number; ++i) {
        // Each variable finds its register by its distance from baseAddress: with base 20, address
        // 30 is taken from data bytes 20 and 21.
        MakeVariable("uint16", baseAddress + i)->SetMeasurementData(device, result.data, result.dataLength, baseAddress);
    }
    std::vector<double> values;
    for (const auto& value : device.values) {
        values.push_back(value.value);
    }
    return values;
}

std::vector<double> Expected(const uint16_t* table, int baseAddress, int number)
{
    return std::vector<double>(table + baseAddress, table + baseAddress + number);
}

TEST(ModbusPeer, RepliesOfALibmodbusServerDecodeIntoItsRegisters)
{
    for (const bool tcp : {false, true}) {
        const char* side = tcp ? "TCP" : "RTU";
        auto mapping = MakeMapping();
        ASSERT_TRUE(mapping);
        Peer peer(tcp, mapping.get());
        ASSERT_TRUE(peer.IsReady()) << side;
        const struct
        {
            std::string function;
            int address;
            int number;
            // The server's own table, indexed by register address, so expectations come from what
            // is actually served.
            const uint16_t* table;
        } reads[] = {
            {"3", 10, 40, mapping->tab_registers},
            {"4", 0, 8, mapping->tab_input_registers},
            {"3", 59, 1, mapping->tab_registers},
        };
        for (size_t i = 0; i < sizeof reads / sizeof reads[0]; ++i) {
            const auto& read = reads[i];
            const auto reply = peer.Read(read.function, read.address, read.number);
            const auto result = peer.Parse(reply);
            ASSERT_TRUE(result) << side << " read " << i;
            EXPECT_FALSE(result->checkError) << side << " read " << i << " " << Hex(reply);
            EXPECT_EQ(static_cast<size_t>(2 * read.number), result->dataLength) << side << " read " << i;
            // The parser must account for the whole frame: 40 registers make 85 bytes over RTU
            // (3+80+2) and 89 over TCP (9+80).
            EXPECT_EQ(reply.size(), result->frameLength) << side << " read " << i;
            EXPECT_EQ(Expected(read.table, read.address, read.number), Decode(*result, read.address, read.number))
                << side << " read " << i;
        }
    }
}

TEST(ModbusPeer, WritesAreEchoedAndReachTheRegisters)
{
    for (const bool tcp : {false, true}) {
        const char* side = tcp ? "TCP" : "RTU";
        auto mapping = MakeMapping();
        ASSERT_TRUE(mapping);
        Peer peer(tcp, mapping.get());
        ASSERT_TRUE(peer.IsReady()) << side;

        const RequestCase single = {"write single", "6", 20, 0, "3000", 100, kWriteSinglePdu, "6", nullptr};
        const auto singleRequest = BuildFrame(single, tcp);
        EXPECT_EQ(Hex(singleRequest), Hex(peer.Exchange(singleRequest))) << side;

        const RequestCase multiple = {"write multiple", "16", 30, 2, "305419896", 100, kWriteMultiplePdu, "11", nullptr};
        const auto multipleReply = peer.Exchange(BuildFrame(multiple, tcp));
        // The echo of a multiple write is the request's header part.
        const auto multipleRequest = BuildFrame(multiple, tcp);
        // Up to the end of the register count: 6 bytes in RTU, 12 in TCP. The RTU CRC lies beyond
        // it and differs between request and reply.
        const size_t header = tcp ? 12 : 6;
        ASSERT_GE(multipleReply.size(), header) << side;
        // TCP skips its first 6 bytes because the length field differs, 11 in the request and 6 in
        // the reply.
        EXPECT_EQ(Hex(multipleRequest.data() + (tcp ? 6 : 0), header - (tcp ? 6 : 0)),
                  Hex(multipleReply.data() + (tcp ? 6 : 0), header - (tcp ? 6 : 0)))
            << side;

        // Registers 20 to 31 cover both writes: index 0 is the single one, indexes 10 and 11 are
        // registers 30 and 31.
        const auto reply = peer.Read("3", 20, 12);
        const auto result = peer.Parse(reply);
        ASSERT_TRUE(result) << side;
        ASSERT_FALSE(result->checkError) << side;
        const auto values = Decode(*result, 20, 12);
        ASSERT_EQ(12u, values.size()) << side;
        EXPECT_EQ(3000.0, values[0]) << side;
        EXPECT_EQ(double(0x1234), values[10]) << side;
        EXPECT_EQ(double(0x5678), values[11]) << side;
    }
}

TEST(ModbusPeer, ExceptionRepliesAreErrorReplies)
{
    for (const bool tcp : {false, true}) {
        const char* side = tcp ? "TCP" : "RTU";
        auto mapping = MakeMapping();
        ASSERT_TRUE(mapping);
        Peer peer(tcp, mapping.get());
        ASSERT_TRUE(peer.IsReady()) << side;
        // Registers beyond the mapping: illegal data address.
        const auto reply = peer.Read("3", kRegisters - 1, 4);
        ASSERT_FALSE(reply.empty()) << side;
        // Function 3 with the exception bit 0x80 set; it follows the 7-byte header in TCP and the
        // address byte in RTU.
        EXPECT_EQ(0x83, reply[tcp ? 7 : 1]) << side << " " << Hex(reply);
        const auto result = peer.Parse(reply);
        ASSERT_TRUE(result) << side;
        EXPECT_TRUE(result->checkError) << side << " " << Hex(reply);
    }
}

TEST(ModbusPeer, FlippedCrcByteFailsTheCheck)
{
    auto mapping = MakeMapping();
    ASSERT_TRUE(mapping);
    Peer peer(false, mapping.get());
    ASSERT_TRUE(peer.IsReady());
    const auto reply = peer.Read("3", 0, 4);
    // Address, function, byte count, four registers and CRC: 1+1+1+8+2. Index 4 below is thus the
    // low byte of the first register.
    ASSERT_EQ(13u, reply.size());
    // The intact reply must pass first, so that the failures below come from the flipped bit.
    ASSERT_FALSE(peer.Parse(reply)->checkError);
    // Either CRC byte, or a register byte under an unchanged CRC.
    for (const size_t at : {reply.size() - 2, reply.size() - 1, size_t{4}}) {
        auto flipped = reply;
        flipped[at] ^= 0x01;
        const auto result = peer.Parse(flipped);
        ASSERT_TRUE(result) << "byte " << at;
        EXPECT_TRUE(result->checkError) << "byte " << at << " " << Hex(flipped);
    }
}

TEST(ModbusPeer, SelfConsumptionFrameIsABroadcastTheServerApplies)
{
    auto mapping = MakeMapping();
    ASSERT_TRUE(mapping);
    Peer peer(false, mapping.get());
    ASSERT_TRUE(peer.IsReady());
    FakeDevice device;
    device.modbusAddress = kSlave;
    device.outputRate = 30;
    FakeQuery query;
    query.function = "6";
    query.address = 40;
    testing::internal::CaptureStdout();
    const auto block =
        DeviceProtocolModbusRTU::BuildRequestSC(device, kRtu, "", query, Layout(false, "", kLimitPdu));
    testing::internal::GetCapturedStdout();
    const auto frame = FrameOf(block);
    ASSERT_EQ(8u, frame.size());
    // Address 0 is the Modbus broadcast, used although the device's own address is 5.
    EXPECT_EQ(0, frame[0]);
    // A broadcast gets no reply; the read after it is served in order.
    ASSERT_TRUE(peer.Rtu()->Send(frame));
    const auto reply = peer.Read("3", 40, 1);
    const auto result = peer.Parse(reply);
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->checkError);
    // A rate of 30 on the 0 to 1000 scale. The register started at 43721, so 300 shows that the
    // broadcast was applied.
    EXPECT_EQ(std::vector<double>{300.0}, Decode(*result, 40, 1));
}

} // namespace
} // namespace test
} // namespace tarn
