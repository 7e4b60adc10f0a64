// The fixture definitions against an independent Modbus peer: libmodbus
// receives each request frame the engine builds (over a pseudo-terminal for
// RTU, a loopback socket for TCP), compares it with the request it would
// build itself, answers it, and the engine checks and decodes the answer.

#include <gtest/gtest.h>

#include <modbus.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "definition_files.h"
#include "device/fake_device.h"
#include "device/response_condition.h"
#include "device/variable_maker.h"

namespace tarn {
namespace test {
namespace {

// Applies to one wait for data, not to a whole read: ReadExactly starts a new wait after every
// chunk it receives.
constexpr int kPollMilliseconds = 5000;

// Closes the connection before freeing the context, since modbus_close still needs the context's
// memory. unique_ptr does not call the deleter for a null pointer, so a failed modbus_new_rtu or
// modbus_new_tcp needs no extra test.
struct ModbusFree
{
    void operator()(modbus_t* context) const
    {
        modbus_close(context);
        modbus_free(context);
    }
};
using ModbusContext = std::unique_ptr<modbus_t, ModbusFree>;

struct MappingFree
{
    void operator()(modbus_mapping_t* mapping) const { modbus_mapping_free(mapping); }
};
using Mapping = std::unique_ptr<modbus_mapping_t, MappingFree>;

// Owns one file descriptor and closes it when the scope ends, which also covers the early returns
// made by a failing ASSERT. A negative value, as posix_openpt and socket return on failure, counts
// as nothing to close.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same number twice, and by the second time the system may have given
    // that number to another file. Deleting the copy operations also leaves the class without move
    // operations, so an object stays where it was built.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Repeats write until everything is out, because one call may accept just part of the data. An
// empty vector succeeds without a call.
bool WriteAll(int fd, const std::vector<unsigned char>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // The interrupted call wrote nothing, so the same offset is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly count bytes; fewer when the peer stays silent.
std::vector<unsigned char> ReadExactly(int fd, size_t count)
{
    std::vector<unsigned char> bytes;
    while (bytes.size() < count) {
        pollfd wait{fd, POLLIN, 0};
        // Zero is a time-out and a negative value an error. Both end the read with the bytes
        // gathered so far, so callers have to compare the size or the content of the result.
        if (::poll(&wait, 1, kPollMilliseconds) <= 0) {
            break;
        }
        unsigned char buffer[512];
        // The request is cut to what is still missing, so bytes beyond count stay in the
        // descriptor for the next read instead of being lost.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (n <= 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

// Stores the float's bit pattern in two registers, high word first. 50.0f has the pattern
// 0x42480000 and becomes 0x4248, 0x0000. Copying the bytes with memcpy avoids reading a float
// through an integer pointer, which C++ does not allow.
void SetFloat(uint16_t* registers, float value)
{
    uint32_t pattern = 0;
    std::memcpy(&pattern, &value, sizeof pattern);
    registers[0] = static_cast<uint16_t>(pattern >> 16);
    registers[1] = static_cast<uint16_t>(pattern & 0xFFFF);
}

// What the peer's side of one operation is expected to show, and the
// libmodbus client call that makes the same request.
struct Exchange
{
    // Selects the engine's operation. The call below has to name the same function, address and
    // count, since the two request frames are compared byte for byte.
    int operationId;
    bool normal;
    std::string statusCode;
    // Listed in the order in which the engine reports them, because CheckDecoded compares
    // sequences. Empty for writes and for the text read.
    std::vector<ReportedValue> values;
    std::function<int(modbus_t*)> call;
};

// Runs the client call on its own thread, captures the request it sends at
// the far end (fd), answers it with reply and returns the request.
std::vector<unsigned char> CaptureClientRequest(modbus_t* client, const std::function<int(modbus_t*)>& call, int fd,
                                                size_t requestLength, const std::vector<unsigned char>& reply,
                                                int* callResult)
{
    // The libmodbus call sends its request and then blocks until a reply arrives, so it cannot
    // share a thread with the code that plays the far end. The lambda holds references to the
    // arguments, which stay valid because join comes before the return.
    std::thread caller([&] { *callResult = call(client); });
    auto request = ReadExactly(fd, requestLength);
    // Written even if the request came short. If the client gets no acceptable reply, its own
    // response timeout ends the call and callResult shows the failure.
    WriteAll(fd, reply);
    // Besides ending the thread, join makes the value written to callResult visible to the caller.
    caller.join();
    return request;
}

// Flattens a value into text so that whole sequences can be compared and printed at once.
// std::to_string writes six decimals, so the 3.5 kW entry reads 00/101102/0/3.500000/kW, and
// differences below the sixth decimal do not show.
std::string Describe(const ReportedValue& v)
{
    return v.branchNumber + "/" + v.measurementId + "/" + std::to_string(v.scaleFactor) + "/" +
           std::to_string(v.value) + "/" + v.unit;
}

// Decodes the reply's data into a fresh FakeDevice and compares what it collected with the
// expected values. Variables run before structures and both report to the same sink, so values
// from structures come last in the expected list.
void CheckDecoded(DeviceOperation& definition, const ResponseCondition& result, const Exchange& exchange)
{
    FakeDevice sink;
    sink.definition = &definition;
    // Without data nothing is decoded, and the comparison below then demands that the exchange
    // expects no values either.
    if (result.GetDataStart() != nullptr) {
        definition.GetVariables()->SetMeasurementData(sink, result.GetDataStart(), result.GetDataLength(),
                                                      result.GetBaseAddress());
        if (definition.GetStructures() != nullptr) {
            definition.GetStructures()->SetMeasurementData(sink, result.GetDataStart(), result.GetDataLength(),
                                                           result.GetBaseAddress());
        }
    }
    std::string got;
    for (const auto& v : sink.values) {
        got += Describe(v) + " ";
    }
    std::string want;
    for (const auto& v : exchange.values) {
        want += Describe(v) + " ";
    }
    // Comparing the joined texts checks count, order and content together: a missing, extra or
    // swapped value changes the string.
    EXPECT_EQ(got, want) << "operation " << exchange.operationId;
}

// A pseudo-terminal whose far end a libmodbus RTU context opens.
class PseudoTerminal
{
public:
    // O_NOCTTY keeps the terminal from becoming the process's controlling terminal. grantpt and
    // unlockpt have to succeed before the far end can be opened. If a step fails, the name stays
    // empty, which is what the tests check.
    PseudoTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (master_.Get() >= 0 && ::grantpt(master_.Get()) == 0 && ::unlockpt(master_.Get()) == 0) {
            // ptsname may reuse one static buffer, so the name is copied at once. A second
            // PseudoTerminal would otherwise overwrite the first one's name.
            slaveName_ = ::ptsname(master_.Get());
        }
    }
    // The descriptor stays owned by this object and must not be closed by the caller or used after
    // the object is gone.
    int Master() const { return master_.Get(); }
    const std::string& SlaveName() const { return slaveName_; }

private:
    Descriptor master_;
    std::string slaveName_;
};

// Serves both roles: for the answering peer, 3 is the address it listens to, and for the client it
// is the address put into requests. It therefore has to match the modbusAddress given to the
// FakeDevice. modbus_connect also switches the line to raw mode, so it must come before any frame
// is written, or the terminal could echo or translate bytes.
ModbusContext OpenRtu(const PseudoTerminal& terminal)
{
    ModbusContext context(modbus_new_rtu(terminal.SlaveName().c_str(), 9600, 'N', 8, 1));
    if (!context || modbus_set_slave(context.get(), 3) != 0 || modbus_connect(context.get()) != 0) {
        return nullptr;
    }
    // Ten seconds is longer than one wait in ReadExactly, so the client is still waiting when the
    // far end has read its request and sends the reply.
    modbus_set_response_timeout(context.get(), 10, 0);
    return context;
}

TEST(ModbusPeerTest, RtuPcsAgainstLibmodbusOverPseudoTerminal)
{
    const auto definition = LoadFixture(kRtuPcsFile);
    ASSERT_TRUE(definition);
    // Two separate lines are used: engine frames travel to the peer on one, while libmodbus's own
    // requests are captured on the other. Sharing one would mix the two byte streams. Both are
    // declared before the contexts, so the contexts close their ends first.
    PseudoTerminal serverLine;
    PseudoTerminal clientLine;
    ASSERT_FALSE(serverLine.SlaveName().empty());
    ASSERT_FALSE(clientLine.SlaveName().empty());
    ModbusContext peer = OpenRtu(serverLine);
    ModbusContext client = OpenRtu(clientLine);
    ASSERT_TRUE(peer && client) << modbus_strerror(errno);

    // Creates 600 holding and 600 input registers, all zero, and no coils or discrete inputs. The
    // highest address used is 512.
    Mapping mapping(modbus_mapping_new(0, 0, 600, 600));
    ASSERT_TRUE(mapping);
    // Holding registers 100 to 109. 0x0D80 is the 3456 V entry and 0x04D2 the 1234 A entry. The
    // wider values take two registers, high word first: 0x0000, 0x0CE4 is 3300, and 0x0001, 0xE240
    // is 65536 + 57920 = 123456.
    const uint16_t measured[] = {0x0D80, 0x04D2, 0x07D0, 0x05DC, 0x0000, 0x0CE4, 0x0001, 0xE240, 0x0000, 0x0001};
    std::memcpy(mapping->tab_registers + 100, measured, sizeof measured);
    // Operation 2 reads with function 4, which libmodbus answers from the input register table and
    // not from the holding registers. 50.0 is expected as 50000 with scale factor 3.
    SetFloat(mapping->tab_input_registers + 200, 50.0f);
    const uint16_t serial[] = {0x5450, 0x3535, 0x4131, 0x3233};  // "TP55A123"
    std::memcpy(mapping->tab_registers + 300, serial, sizeof serial);
    // A start value that neither write sends, so an untouched register cannot pass for a written 0
    // or 1.
    mapping->tab_registers[512] = 7;

    // Receives what the libmodbus client reads; the longest read is ten registers. The lambdas
    // refer to this array and to limit, so both have to outlive the list.
    uint16_t readBack[16];
    const uint16_t limit[] = {500};
    // The order matters for register 512: operation 3 writes 0 and operation 7 then writes 1,
    // which is the value checked after the loop. An output rate of 50 makes operation 5 write 500,
    // matching limit.
    const std::vector<Exchange> exchanges = {
        {1, true, "0001",
         {{"00", "101100", 1, 3456, "V"}, {"00", "101101", 2, 1234, "A"}, {"00", "111202", 0, 3300, "W"},
          {"00", "114202", 1, 123456, "kWh"}, {"00", "101102", 0, 3.5, "kW"}},
         [&](modbus_t* c) { return modbus_read_registers(c, 100, 10, readBack); }},
        {2, true, "", {{"00", "111210", 3, 50000, "Hz"}},
         [&](modbus_t* c) { return modbus_read_input_registers(c, 200, 2, readBack); }},
        {4, true, "", {}, [&](modbus_t* c) { return modbus_read_registers(c, 300, 4, readBack); }},
        {3, true, "", {}, [](modbus_t* c) { return modbus_write_register(c, 512, 0); }},
        {7, true, "", {}, [](modbus_t* c) { return modbus_write_register(c, 512, 1); }},
        {5, true, "", {}, [&](modbus_t* c) { return modbus_write_registers(c, 256, 1, limit); }},
    };
    for (const Exchange& exchange : exchanges) {
        SCOPED_TRACE("operation " + std::to_string(exchange.operationId));
        // A new device for each exchange keeps state from one operation out of the next.
        FakeDevice device;
        device.definition = definition.get();
        device.modbusAddress = 3;
        device.outputRate = 50;
        const auto operation = definition->GetOperationInfo(exchange.operationId);
        ASSERT_TRUE(operation);
        const auto frame = FrameOf(operation->BuildRequest(device));
        ASSERT_FALSE(frame.empty());
        ASSERT_TRUE(WriteAll(serverLine.Master(), frame));

        uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
        // Returns the length of the request, or -1 on failure, for example on a bad check code.
        // Comparing it with the frame size shows that the peer took the frame whole and found no
        // byte missing or left over.
        const int received = modbus_receive(peer.get(), request);
        ASSERT_EQ(received, static_cast<int>(frame.size())) << modbus_strerror(errno) << " " << Hex(frame);
        // Carries out the request on the mapping and returns the number of bytes sent. Reads take
        // their data from the tables, and writes change them, which the register checks after the
        // loop rely on.
        const int sent = modbus_reply(peer.get(), request, received, mapping.get());
        ASSERT_GT(sent, 0) << modbus_strerror(errno);
        auto reply = ReadExactly(serverLine.Master(), static_cast<size_t>(sent));
        ASSERT_EQ(reply.size(), static_cast<size_t>(sent));

        // libmodbus builds the same request for the same operation.
        int callResult = 0;
        // The client gets the very reply that the engine analyzes below, so both decoders judge
        // the same bytes.
        const auto own = CaptureClientRequest(client.get(), exchange.call, clientLine.Master(), frame.size(), reply,
                                              &callResult);
        EXPECT_EQ(Hex(own), Hex(frame));
        // A read returns the number of registers and a write at least 1, while -1 means that
        // libmodbus itself rejected the reply.
        EXPECT_GE(callResult, 1) << modbus_strerror(errno);

        const auto result = operation->AnalyzeResponse(device, reply.data(), reply.size());
        ASSERT_TRUE(result) << Hex(reply);
        EXPECT_FALSE(result->HasParseError()) << Hex(reply);
        EXPECT_EQ(result->IsNormal(), exchange.normal) << Hex(reply);
        EXPECT_EQ(result->GetStatusCode(), exchange.statusCode);
        EXPECT_EQ(result->GetOperationId(), exchange.operationId);
        CheckDecoded(*definition, *result, exchange);
        if (exchange.operationId == 4) {
            // Stops before a string would be built from a null pointer. Four registers give the
            // eight characters.
            ASSERT_NE(result->GetDataStart(), nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(result->GetDataStart()), result->GetDataLength()),
                      "TP55A123");
        }
    }
    EXPECT_EQ(mapping->tab_registers[512], 1);
    EXPECT_EQ(mapping->tab_registers[256], 500);

    // The peer refuses the rate write (exception 04): no echo, a failed write.
    {
        FakeDevice device;
        device.definition = definition.get();
        device.modbusAddress = 3;
        device.outputRate = 50;
        const auto operation = definition->GetOperationInfo(5);
        const auto frame = FrameOf(operation->BuildRequest(device));
        ASSERT_TRUE(WriteAll(serverLine.Master(), frame));
        uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
        const int received = modbus_receive(peer.get(), request);
        ASSERT_EQ(received, static_cast<int>(frame.size())) << modbus_strerror(errno);
        // The exception reply is 03 90 04 and a two-byte check code, where 90 is function 10 with
        // the top bit set. Although it has five bytes and the echo eight, the expected failure is
        // kNotTheEcho and not kWrongLength.
        const int sent = modbus_reply_exception(peer.get(), request, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
        ASSERT_GT(sent, 0) << modbus_strerror(errno);
        const auto reply = ReadExactly(serverLine.Master(), static_cast<size_t>(sent));
        // Eight characters cover three bytes in hex with their two spaces and leave out the check
        // code.
        EXPECT_EQ(Hex(reply).substr(0, 8), "03 90 04");
        const auto result = operation->AnalyzeResponse(device, reply.data(), reply.size());
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->IsError());
        EXPECT_EQ(result->GetExchangeFailure(), ResponseCondition::ExchangeFailure::kNotTheEcho);
    }

    // The self-consumption stop is a broadcast the peer takes as its own.
    FakeDevice device;
    device.definition = definition.get();
    device.modbusAddress = 3;
    const auto stop = FrameOf(definition->GetOperationInfoByMode("Stop")->BuildRequestSC(device));
    ASSERT_TRUE(WriteAll(serverLine.Master(), stop));
    uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
    const int received = modbus_receive(peer.get(), request);
    ASSERT_EQ(received, static_cast<int>(stop.size()));
    // Address 0 is the Modbus broadcast address. The peer was set to 3 and still has to accept the
    // frame.
    EXPECT_EQ(request[0], 0);
    // The return value is not checked, because Modbus broadcasts are not answered. What counts is
    // the write to the mapping: register 512 held 1 after the loop and has to be 0 afterwards.
    modbus_reply(peer.get(), request, received, mapping.get());
    EXPECT_EQ(mapping->tab_registers[512], 0);
}

TEST(ModbusPeerTest, TcpMeterAgainstLibmodbusOverLoopback)
{
    const auto definition = LoadFixture(kTcpMeterFile);
    ASSERT_TRUE(definition);

    // Port 0 lets the system choose a free port, so runs in parallel do not collide. getsockname
    // then tells which port it was.
    ModbusContext peer(modbus_new_tcp("127.0.0.1", 0));
    ASSERT_TRUE(peer);
    const int listener = modbus_tcp_listen(peer.get(), 1);
    ASSERT_GE(listener, 0) << modbus_strerror(errno);
    // libmodbus hands the listening socket to the caller, while the context closes just its
    // connected socket, so the listener needs an owner of its own.
    Descriptor listening(listener);
    sockaddr_in address{};
    socklen_t addressLength = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &addressLength), 0);
    Descriptor client(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_GE(client.Get(), 0);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connecting before accepting works on a single thread because the system completes the
    // connection for a listening socket and queues it until modbus_tcp_accept takes it.
    ASSERT_EQ(::connect(client.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The function takes the socket by pointer, so it gets a copy and the listener's value stays
    // unchanged.
    int acceptSocket = listener;
    ASSERT_GE(modbus_tcp_accept(peer.get(), &acceptSocket), 0) << modbus_strerror(errno);

    // Where libmodbus's own client sends its requests.
    Descriptor capture(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in captureAddress{};
    captureAddress.sin_family = AF_INET;
    captureAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t captureLength = sizeof captureAddress;
    ASSERT_EQ(::bind(capture.Get(), reinterpret_cast<sockaddr*>(&captureAddress), sizeof captureAddress), 0);
    ASSERT_EQ(::listen(capture.Get(), 4), 0);
    // bind was given port 0, so the port that the clients in the loop need is known just after
    // this call.
    ASSERT_EQ(::getsockname(capture.Get(), reinterpret_cast<sockaddr*>(&captureAddress), &captureLength), 0);

    Mapping mapping(modbus_mapping_new(0, 0, 200, 0));
    ASSERT_TRUE(mapping);
    // Registers 16 and 17 hold the float, expected as 1250500 with scale factor 3. Registers 18
    // and 19 form 0x000F1206, which is 15 * 65536 + 4614 = 987654.
    SetFloat(mapping->tab_registers + 16, 1250.5f);
    mapping->tab_registers[18] = 0x000F;
    mapping->tab_registers[19] = 0x1206;

    uint16_t readBack[4];
    const uint16_t ratio[] = {0, 400};
    const std::vector<Exchange> exchanges = {
        {1, true, "", {{"00", "601202", 3, 1250500, "W"}, {"00", "602202", 1, 987654, "kWh"}},
         [&](modbus_t* c) { return modbus_read_registers(c, 16, 4, readBack); }},
        {2, true, "", {}, [](modbus_t* c) { return modbus_write_register(c, 0x40, 60); }},
        {3, true, "", {}, [&](modbus_t* c) { return modbus_write_registers(c, 0x50, 2, ratio); }},
    };
    for (const Exchange& exchange : exchanges) {
        SCOPED_TRACE("operation " + std::to_string(exchange.operationId));
        FakeDevice device;
        device.definition = definition.get();
        // Has to equal the unit set on the libmodbus client below, or the two frames would differ
        // in their seventh byte.
        device.unitId = 1;
        const auto operation = definition->GetOperationInfo(exchange.operationId);
        ASSERT_TRUE(operation);
        const auto frame = FrameOf(operation->BuildRequest(device));
        ASSERT_FALSE(frame.empty());
        ASSERT_TRUE(WriteAll(client.Get(), frame));

        uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
        const int received = modbus_receive(peer.get(), request);
        ASSERT_EQ(received, static_cast<int>(frame.size())) << modbus_strerror(errno) << " " << Hex(frame);
        const int sent = modbus_reply(peer.get(), request, received, mapping.get());
        ASSERT_GT(sent, 0) << modbus_strerror(errno);
        auto reply = ReadExactly(client.Get(), static_cast<size_t>(sent));
        ASSERT_EQ(reply.size(), static_cast<size_t>(sent));

        // A fresh libmodbus client starts at transaction 1, as the definition does.
        ModbusContext own(modbus_new_tcp("127.0.0.1", ntohs(captureAddress.sin_port)));
        ASSERT_TRUE(own);
        modbus_set_slave(own.get(), 1);
        modbus_set_response_timeout(own.get(), 10, 0);
        ASSERT_EQ(modbus_connect(own.get()), 0) << modbus_strerror(errno);
        // accept would block without a pending connection, so the client connects first. Both ends
        // are closed at the end of the round.
        Descriptor accepted(::accept(capture.Get(), nullptr, nullptr));
        ASSERT_GE(accepted.Get(), 0);
        int callResult = 0;
        const auto ownRequest =
            CaptureClientRequest(own.get(), exchange.call, accepted.Get(), frame.size(), reply, &callResult);
        EXPECT_EQ(Hex(ownRequest), Hex(frame));
        EXPECT_GE(callResult, 1) << modbus_strerror(errno);

        const auto result = operation->AnalyzeResponse(device, reply.data(), reply.size());
        ASSERT_TRUE(result) << Hex(reply);
        EXPECT_FALSE(result->HasParseError()) << Hex(reply);
        EXPECT_EQ(result->IsNormal(), exchange.normal) << Hex(reply);
        CheckDecoded(*definition, *result, exchange);
    }
    // Hexadecimal 0x40 and 0x50 in the calls are registers 64 and 80. Register 80 was zero from
    // the start, so it is the 400 in register 81 that shows the second write arrived.
    EXPECT_EQ(mapping->tab_registers[64], 60);
    EXPECT_EQ(mapping->tab_registers[80], 0);
    EXPECT_EQ(mapping->tab_registers[81], 400);
}

} // namespace
} // namespace test
} // namespace tarn
