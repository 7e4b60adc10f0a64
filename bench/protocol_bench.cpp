// Request build and reply parse of one poll of a PCS reading 40 registers,
// under Modbus RTU and Modbus TCP, against libmodbus building and checking
// the same frames. libmodbus only works through a connection, so both sides
// are also measured over the same socket pair: the request is written to it
// and the canned reply read back from it. The *_Frames benchmarks are the
// engine alone.

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <modbus.h>

#include "common/byte_data_holder.h"
#include "common/check_sum.h"
#include "common/xml_node.h"
#include "device/device_operation_interface.h"
#include "device/protocol/device_protocol_modbus_rtu.h"
#include "device/protocol/device_protocol_modbus_tcp.h"
#include "device/query_interface.h"
#include "device/variable/variable_info_creator.h"
#include "device/variable/variableinformation.h"
#include "log/logger_log.h"

namespace {

using namespace tarn;

constexpr int kSlave = 1;
constexpr int kStart = 0x0100;
// Each register is two bytes, so a reply carries 80 data bytes. That number goes into the one-byte
// count of both replies and is what the parse checks compare dataLength with.
constexpr int kRegisters = 40;

// One field of a frame layout, in the text form that the attributes of a VariableInfo element
// take. An empty defaultValue means that the field has no default.
struct FieldSpec
{
    std::string name;
    std::string type;
    std::string defaultValue;
};

// Turns the specs into a variable list by way of XML elements, so the fields come from
// VariableInfoCreator and are not put together by hand. The list keeps the order of the specs,
// which therefore has to be the order of the fields in the frame.
VariableList MakeFields(const std::vector<FieldSpec>& specs)
{
    VariableList fields;
    for (const auto& spec : specs) {
        XmlNode element("lggrdev:VariableInfo");
        element.SetAttribute("Name", spec.name);
        element.SetAttribute("Type", spec.type);
        // With no default the attribute is left off altogether, not written with an empty value.
        if (!spec.defaultValue.empty()) {
            element.SetAttribute("DefaultValue", spec.defaultValue);
        }
        fields.push_back(VariableInfoCreator::Create(element));
    }
    return fields;
}

// A fixed query: function 3, 40 registers from 0x0100. LibmodbusOverSocket asks for the same start
// and number, so a change here has to reach both sides through kStart and kRegisters.
class PcsQuery : public QueryInterface
{
public:
    std::string GetQueryId() const override { return "1"; }
    std::string GetFunction() const override { return "3"; }
    int GetAddress() const override { return kStart; }
    int GetAddressOffset() const override { return 0; }
    int GetNumber() const override { return kRegisters; }
    std::string GetWriteData() const override { return std::string(); }
};

// Both getters give the same number, so one device serves the RTU layout with its slave address
// and the TCP layout with its unit id.
class PcsDevice : public DeviceOperationInterface
{
public:
    int GetModbusAddress() const override { return kSlave; }
    int GetUnitId() const override { return kSlave; }
};

// The register block the PCS answers with.
std::vector<unsigned char> RegisterBytes()
{
    std::vector<unsigned char> bytes;
    for (int i = 0; i < kRegisters; ++i) {
        // Registers rise in steps of 37 and go out high byte first. Register 0 is 1000, sent as 03
        // E8, and register 39 is 1000 + 37 * 39 = 2443, sent as 09 8B.
        const unsigned value = 1000u + 37u * static_cast<unsigned>(i);
        bytes.push_back(static_cast<unsigned char>(value >> 8));
        bytes.push_back(static_cast<unsigned char>(value & 0xFF));
    }
    return bytes;
}

// Builds the canned RTU reply: 3 header bytes, 80 data bytes and 2 checksum bytes, 85 in all.
std::vector<unsigned char> RtuReply()
{
    std::vector<unsigned char> reply = {kSlave, 3, 2 * kRegisters};
    const auto registers = RegisterBytes();
    reply.insert(reply.end(), registers.begin(), registers.end());
    // The checksum covers everything before it, so it is taken after the registers are in place
    // and before its own bytes are appended.
    const auto crc = CheckSum::Crc16(reply.data(), reply.size());
    reply.insert(reply.end(), crc->data, crc->data + crc->size);
    return reply;
}

// Builds the canned TCP reply of 89 bytes: a 9-byte head and 80 data bytes, with no checksum. The
// transaction number goes first, high byte first, so 258 becomes 01 02.
std::vector<unsigned char> TcpReply(uint16_t transactionId)
{
    // The length field counts what follows it: unit id, function, byte count and data, 3 + 80 =
    // 83. Its high byte is a fixed 0 and a braced list refuses a constant that does not fit a
    // byte, so this compiles only up to 126 registers.
    std::vector<unsigned char> reply = {static_cast<unsigned char>(transactionId >> 8),
                                        static_cast<unsigned char>(transactionId & 0xFF),
                                        0,
                                        0,
                                        0,
                                        3 + 2 * kRegisters,
                                        kSlave,
                                        3,
                                        2 * kRegisters};
    const auto registers = RegisterBytes();
    reply.insert(reply.end(), registers.begin(), registers.end());
    return reply;
}

// The request and reply layouts of both protocols. The lists must match the bytes that RtuReply
// and TcpReply lay down, field by field, or the replies no longer parse.
struct Layouts
{
    VariableList rtuRequest = MakeFields({{"SlaveAddress", "char", ""},
                                          {"Function", "char", ""},
                                          {"Address", "uint16", ""},
                                          {"Number", "uint16", ""},
                                          {"ErrorCheck", "uint16", ""}});
    VariableList rtuReply = MakeFields({{"SlaveAddress", "char", ""},
                                        {"Function", "char", ""},
                                        {"ByteCount", "char", ""},
                                        {"Data", "unknown", ""},
                                        {"ErrorCheck", "uint16", ""}});
    // The first three fields have defaults because the query does not supply them. Length 6 is
    // unit id 1 + function 1 + address 2 + number 2. Transaction number 1 is the one the engine
    // benchmarks pass to TcpReply.
    VariableList tcpRequest = MakeFields({{"TransactionId", "uint16", "1"},
                                          {"ProtocolId", "uint16", "0"},
                                          {"Length", "uint16", "6"},
                                          {"UnitID", "char", ""},
                                          {"Function", "char", ""},
                                          {"Address", "uint16", ""},
                                          {"Number", "uint16", ""}});
    VariableList tcpReply = MakeFields({{"TransactionId", "uint16", ""},
                                        {"ProtocolId", "uint16", ""},
                                        {"Length", "uint16", ""},
                                        {"UnitID", "char", ""},
                                        {"Function", "char", ""},
                                        {"ByteCount", "char", ""},
                                        {"Data", "unknown", ""}});
};

// Builds the layouts on the first call and hands out the same object afterwards, so the benchmarks
// share them and no XML element is made while static objects are being initialised.
const Layouts& GetLayouts()
{
    static const Layouts layouts;
    return layouts;
}

// Both ends of a local stream socket pair, closed at the end of the run.
class SocketPair
{
public:
    SocketPair() { ok_ = socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) == 0; }
    ~SocketPair()
    {
        // After a failed socketpair there is nothing to close.
        if (ok_) {
            close(fds_[0]);
            close(fds_[1]);
        }
    }
    // Has to be checked before Near() or Far() is used.
    bool Ok() const { return ok_; }
    // The near end plays the client and the far end plays the device. What is written to one end
    // is read from the other.
    int Near() const { return fds_[0]; }
    int Far() const { return fds_[1]; }

private:
    int fds_[2] = {-1, -1};
    bool ok_ = false;
};

// Repeats the write because a stream socket may take only part of the data. A return of 0 or less
// ends it with false, and a size of 0 succeeds without a call.
bool WriteAll(int fd, const unsigned char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Blocks until exactly size bytes have come in, or returns false on an error or a closed peer.
// Both ends are used from one thread here, so asking for more than has already been written would
// wait forever.
bool ReadAll(int fd, unsigned char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = read(fd, data, size);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Builds one request and parses one canned reply, with no socket in between. True means that a
// block was built and that the reply passed its check with all 80 data bytes found.
template <class Protocol>
bool PollFrames(const VariableList& request, const VariableList& reply, const std::string& name,
                const std::vector<unsigned char>& frame)
{
    PcsDevice device;
    PcsQuery query;
    const auto block = Protocol::BuildRequest(device, name, "", query, request);
    const auto result = Protocol::ParseResponse(device, name, "", frame.data(), frame.size(), reply);
    // Looked at only after the parse, so both halves of the poll run on every call.
    if (!block) {
        return false;
    }
    benchmark::DoNotOptimize(block->data);
    return result && !result->checkError && result->dataLength == 2 * kRegisters;
}

void BM_Tarn_Rtu_Frames(benchmark::State& state)
{
    LoggerLog::SetLogLevel(3);
    // Built once before the loop, so the cost of making the reply is not part of the measured
    // time.
    const auto reply = RtuReply();
    for (auto _ : state) {
        if (!PollFrames<DeviceProtocolModbusRTU>(GetLayouts().rtuRequest, GetLayouts().rtuReply, "ModbusRTU", reply)) {
            // SkipWithError marks the run as failed but does not leave the loop, hence the break.
            state.SkipWithError("reply refused");
            break;
        }
    }
}
BENCHMARK(BM_Tarn_Rtu_Frames);

void BM_Tarn_Tcp_Frames(benchmark::State& state)
{
    LoggerLog::SetLogLevel(3);
    const auto reply = TcpReply(1);
    for (auto _ : state) {
        if (!PollFrames<DeviceProtocolModbusTCP>(GetLayouts().tcpRequest, GetLayouts().tcpReply, "ModbusTCP", reply)) {
            state.SkipWithError("reply refused");
            break;
        }
    }
}
BENCHMARK(BM_Tarn_Tcp_Frames);

// The engine over the socket pair: write the request, read the canned reply.
template <class Protocol>
void TarnOverSocket(benchmark::State& state, const VariableList& request, const VariableList& replyFields,
                    const std::string& name, const std::vector<unsigned char>& reply)
{
    LoggerLog::SetLogLevel(3);
    SocketPair pair;
    if (!pair.Ok()) {
        state.SkipWithError("no socket pair");
        return;
    }
    PcsDevice device;
    PcsQuery query;
    // Sized to the reply, so that ReadAll takes exactly one frame and leaves nothing for the next
    // round.
    std::vector<unsigned char> received(reply.size());
    // Takes the request at the far end. The requests here are 8 and 12 bytes long, well below this
    // size.
    std::vector<unsigned char> sink(512);
    for (auto _ : state) {
        const auto block = Protocol::BuildRequest(device, name, "", query, request);
        if (!block || block->size < 2) {
            state.SkipWithError("no request block");
            break;
        }
        // The block starts with the length of the frame, low byte first, and the frame follows
        // from byte 2. A prefix of 08 00 gives 8 bytes to send.
        const size_t count = block->data[0] | (static_cast<size_t>(block->data[1]) << 8);
        // The reply is queued before the request is sent, because no second thread answers: the
        // read at the near end then finds its data waiting. Reading the request back at the far
        // end empties that direction too, so the socket buffers do not fill up over many
        // iterations.
        const bool io = WriteAll(pair.Far(), reply.data(), reply.size()) &&
                        WriteAll(pair.Near(), block->data + 2, count) && ReadAll(pair.Far(), sink.data(), count) &&
                        ReadAll(pair.Near(), received.data(), received.size());
        const auto result = Protocol::ParseResponse(device, name, "", received.data(), received.size(), replyFields);
        if (!io || !result || result->checkError ||
            result->dataLength != 2 * kRegisters) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
}

void BM_Tarn_Rtu_Socket(benchmark::State& state)
{
    TarnOverSocket<DeviceProtocolModbusRTU>(state, GetLayouts().rtuRequest, GetLayouts().rtuReply, "ModbusRTU",
                                            RtuReply());
}
BENCHMARK(BM_Tarn_Rtu_Socket);

void BM_Tarn_Tcp_Socket(benchmark::State& state)
{
    TarnOverSocket<DeviceProtocolModbusTCP>(state, GetLayouts().tcpRequest, GetLayouts().tcpReply, "ModbusTCP",
                                            TcpReply(1));
}
BENCHMARK(BM_Tarn_Tcp_Socket);

// libmodbus as the client on the socket pair: modbus_read_registers builds the
// request, sends it, reads the canned reply and checks it.
void LibmodbusOverSocket(benchmark::State& state, bool tcp)
{
    SocketPair pair;
    // Neither the address nor the serial device is opened, since modbus_connect is not called. The
    // arguments only choose the framing, and the socket pair is put in below.
    modbus_t* ctx = tcp ? modbus_new_tcp("127.0.0.1", 502) : modbus_new_rtu("/dev/null", 19200, 'N', 8, 1);
    if (!pair.Ok() || ctx == nullptr) {
        state.SkipWithError("no socket pair or context");
        // Either of the two may have failed, so the context is freed only if there is one.
        if (ctx != nullptr) {
            modbus_free(ctx);
        }
        return;
    }
    modbus_set_slave(ctx, kSlave);
    // The context only borrows the descriptor: modbus_free does not close it, and the pair does so
    // when it goes out of scope.
    modbus_set_socket(ctx, pair.Near());
    const auto rtuReply = RtuReply();
    // Bytes to take back from the far end: RTU sends address 1, function 1, start 2, number 2 and
    // checksum 2; TCP sends a 7-byte header and the last 5 bytes without a checksum.
    const size_t requestSize = tcp ? 12 : 8;
    std::vector<unsigned char> sink(512);
    uint16_t registers[kRegisters];
    // libmodbus numbers its requests from 1 and checks the reply's number.
    uint16_t transactionId = 0;
    for (auto _ : state) {
        // Keeps step with the library's own counter, which goes 1, 2 and so on to 65535 and then
        // to 0. One step out and the reply would be refused.
        transactionId = transactionId < UINT16_MAX ? static_cast<uint16_t>(transactionId + 1) : 0;
        const auto reply = tcp ? TcpReply(transactionId) : rtuReply;
        // The reply has to be waiting first, because modbus_read_registers sends and then waits
        // for the answer on this same thread. It returns the number of registers read, or -1.
        const bool io = WriteAll(pair.Far(), reply.data(), reply.size()) &&
                        modbus_read_registers(ctx, kStart, kRegisters, registers) == kRegisters &&
                        ReadAll(pair.Far(), sink.data(), requestSize);
        if (!io) {
            // Taken straight after the failure, before another call can change errno.
            // modbus_strerror knows the library's own codes as well as those of the system.
            state.SkipWithError(modbus_strerror(errno));
            break;
        }
        benchmark::DoNotOptimize(registers[kRegisters - 1]);
    }
    modbus_free(ctx);
}

void BM_Libmodbus_Rtu_Socket(benchmark::State& state)
{
    LibmodbusOverSocket(state, false);
}
BENCHMARK(BM_Libmodbus_Rtu_Socket);

void BM_Libmodbus_Tcp_Socket(benchmark::State& state)
{
    LibmodbusOverSocket(state, true);
}
BENCHMARK(BM_Libmodbus_Tcp_Socket);

} // namespace
