// Software time of one polling cycle of an RS485 channel of 31 PCS, against
// the time the same frames take on a 9600-baud line (11 bits a byte, a
// 3.5-character gap after each frame). The counter wire_percent is the
// software share of the wire time; the goal is below 1%.
//
// ChannelCycle: every device writes its request into the access block, then
// the prepared reply block is split by address and decoded.
// ChannelCycleWithExchange: the same with the block exchanged with the daemon
// stand-in over its Unix socket, which answers from its simulated plant.

#include <benchmark/benchmark.h>

#include <Poco/AutoPtr.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_box_root.h"
#include "common/check_sum.h"
#include "common/time_stamp.h"
#include "config/logger_setting_xml_manager.h"
#include "device/device_operation.h"
#include "device/device_operation_factory.h"
#include "rs485/access_block_layout.h"
#include "rs485/device/current_operation.h"
#include "rs485/device/rs485_device_controller.h"
#include "rs485/device_com_process_access_data.h"
#include "rs485/logging_info_device.h"
#include "rs485/rs485_access_request.h"
#include "rs485/rs485_access_request_callback.h"
#include "rs485/state/rs485_device_state.h"
#include "rs485d/plant.h"
#include "rs485d/rs485_daemon.h"

namespace {

using namespace tarn;

tarn::bench::BenchBoxRoot g_boxRoot;

constexpr int kDevices = 31;
// Read of 10 registers: 8 bytes out, 3 + 20 + 2 bytes back.
constexpr double kRequestBytes = 8;
constexpr double kReplyBytes = 25;
constexpr double kBitsPerByte = 11;
constexpr double kBaud = 9600;
constexpr double kGapCharacters = 3.5;

// One device takes 8 + 25 characters and two gaps of 3.5, one after the request and one after the
// reply: 40 characters. At 11 bits each and 9600 baud that is about 45.8 ms, and for 31 devices
// about 1.42 s, so the 1% goal is about 14 ms of software time.
double WireSecondsPerCycle()
{
    const double characters = kRequestBytes + kReplyBytes + 2 * kGapCharacters;
    return kDevices * characters * kBitsPerByte / kBaud;
}

// Asks the definition's current operation and decodes every good reply, as
// the logging state does, without changing state.
class PollingState : public RS485DeviceState
{
public:
    // Looks the query up anew for the operation the device is on. A device without a definition
    // gets no query.
    std::shared_ptr<OperationInfo> MakeQuery(RS485DeviceController& device) override
    {
        const DeviceOperation* definition = device.GetDefinition();
        return definition == nullptr ? nullptr
                                     : definition->GetOperationInfo(device.GetCurrentOperation()->GetOperationId());
    }
    // The empty handlers keep each device on the same operation, so every cycle does the same
    // work.
    void OnResponse(RS485DeviceController&) override {}
    void SetupNextOperation(RS485DeviceController&) override {}
    void RequestRestart(RS485DeviceController&) override {}
    void OnCommunicationError(RS485DeviceController&, int) override {}
    // Decoding happens here, inside the reception of a good reply, and so counts in the time of
    // Split.
    void OnReceiveSuccess(RS485DeviceController& device) override { device.DecodeMeasurementData(); }
    bool BeforeAccess(RS485DeviceController&) override { return true; }
};

// Builds the 25-byte reply of one slave: 3 header bytes, ten registers high byte first, and the
// checksum. The first register, 3500, goes out as 0D AC. Only the address and the checksum differ
// between slaves.
std::vector<unsigned char> PcsReply(int slave)
{
    std::vector<unsigned char> frame = {static_cast<unsigned char>(slave), 0x03, 20};
    const unsigned short registers[10] = {3500, 1234, 2500, 2400, 0, 5000, 1, 0xE240, 0, 1};
    for (unsigned short value : registers) {
        frame.push_back(static_cast<unsigned char>(value >> 8));
        frame.push_back(static_cast<unsigned char>(value & 0xFF));
    }
    // Computed over the 23 bytes so far, so it has to come after the registers.
    const auto crc = CheckSum::Crc16(frame.data(), frame.size());
    frame.insert(frame.end(), crc->data, crc->data + 2);
    return frame;
}

// 31 PCS of the fixture definition on serial channel 1, with their block.
class Channel31
{
public:
    Channel31()
    {
        // One definition is loaded and shared by all the devices. If it comes back null, the loop
        // below creates no device and Ready() reports it.
        definition_ = DeviceOperationFactory::CreateDeviceOperation(
            "0101", std::string(TARN_FIXTURE_DIR) + "/devices/tarn_power_tp55k_rtu.xml");
        block_ = std::make_unique<DeviceComProcessAccessData>(1, AccessBlockLayout::kSerialKind);
        block_->WriteChannelHeader(3);
        for (int address = 1; address <= kDevices && definition_; ++address) {
            LoggingInfoDevice::Fields fields;
            // The bus address, the Modbus address and the device id are all the same number, so
            // device n writes slot n and takes the reply frame that PcsReply built for slave n.
            fields.rs485Address = address;
            fields.modbusAddress = address;
            fields.deviceId = address;
            fields.errorWaitingTimeMs = 60000;
            fields.deviceName = "PCS-" + std::to_string(address);
            fields.physicalId = LoggingInfoDevice::MakePhysicalId(1, address);
            fields.channelNumber = 1;
            fields.responseTimeout = 1000;
            fields.dataBitsCode = 3;
            fields.deviceOperation = definition_;
            auto device = std::make_unique<RS485DeviceController>(1, std::make_shared<LoggingInfoDevice>(fields));
            // All devices share the one state object, which works because PollingState keeps no
            // data of its own.
            device->SetState(&state_);
            // Each device gets its own port parameter slot inside the shared block, so the block
            // has to exist before the devices are set up.
            device->SetPortParams(block_->GetPortParamSlot(address));
            devices_.push_back(std::move(device));
        }
        // Zeroed first, so whatever the frames do not cover stays 0.
        reply_.assign(AccessBlockLayout::kReplyLength, 0);
        for (int address = 1; address <= kDevices; ++address) {
            size_t offset = 0;
            AccessBlockLayout::ReplySlotOffset(address, offset);
            const auto frame = PcsReply(address);
            // A reply slot holds the frame length in byte 0 and the frame itself from byte 3. For
            // these replies byte 0 is 25 and the frame fills bytes 3 to 27, while bytes 1 and 2
            // stay 0.
            reply_[offset] = static_cast<unsigned char>(frame.size());
            std::memcpy(&reply_[offset + 3], frame.data(), frame.size());
        }
    }

    // The loop makes either all 31 devices or none, and the benchmarks give up if this is false.
    bool Ready() const { return definition_ && devices_.size() == static_cast<size_t>(kDevices); }

    // Starts a new cycle on every device and has each write its request into its own slot of the
    // block. It has to run before the block is sent or a reply is split.
    void WriteBlock()
    {
        for (auto& device : devices_) {
            device->BeginCycle();
            // The result is not used: each device writes its request whatever the answer.
            device->IsAccessTarget();
            device->PutOutputStream(block_->GetDeviceSlot(device->GetAddress()));
        }
    }
    // Returns how many devices answered.
    int Split(const unsigned char* reply)
    {
        // One time stamp is taken for the whole cycle, so all devices get the same time for their
        // replies.
        const TimeStampPtr now = TimeStamp::Now();
        int answered = 0;
        for (auto& device : devices_) {
            size_t offset = 0;
            AccessBlockLayout::ReplySlotOffset(device->GetAddress(), offset);
            // The device is given the start of its slot, length byte included, and not the start
            // of the frame.
            device->ReceiveData(reply + offset, now);
            answered += device->IsAnswered() ? 1 : 0;
        }
        return answered;
    }
    const unsigned char* PreparedReply() const { return reply_.data(); }
    DeviceComProcessAccessData& Block() { return *block_; }

private:
    std::shared_ptr<DeviceOperation> definition_;
    // Declared before devices_, so it is destroyed after them. The devices are given its address,
    // which is also why a Channel31 has to stay where it was built.
    PollingState state_;
    std::vector<std::unique_ptr<RS485DeviceController>> devices_;
    std::unique_ptr<DeviceComProcessAccessData> block_;
    std::vector<unsigned char> reply_;
};

// Sets the mean software time of a cycle against the wire time. A mean of 1.42 ms against 1.42 s
// gives a wire_percent of 0.1. Without iterations the mean is taken as 0, which avoids a division
// by zero.
void SetWireCounter(benchmark::State& state, double seconds)
{
    const double perCycle = state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0;
    state.counters["wire_percent"] = 100.0 * perCycle / WireSecondsPerCycle();
    state.counters["wire_ms"] = 1000.0 * WireSecondsPerCycle();
}

// Measures the software alone: the reply is the prepared one, so nothing is sent and the written
// requests do not influence it.
void ChannelCycle(benchmark::State& state)
{
    Channel31 channel;
    if (!channel.Ready()) {
        state.SkipWithError("PCS definition not loaded");
        return;
    }
    // Summed up by hand with a steady clock, because the counters need the elapsed seconds after
    // the loop.
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        channel.WriteBlock();
        const int answered = channel.Split(channel.PreparedReply());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A cycle counts only if all 31 replies were accepted; otherwise the time would cover less
        // work than the wire time it is compared with.
        if (answered != kDevices) {
            state.SkipWithError("a device did not take its reply");
            break;
        }
    }
    SetWireCounter(state, seconds);
}
BENCHMARK(ChannelCycle);

// Splits the reply of the exchange on the worker, as the channel does.
class SplittingCallback : public RS485AccessRequestCallback
{
public:
    // Keeps only a reference, so the channel has to outlive the callback.
    explicit SplittingCallback(Channel31& channel) : channel_(channel) {}
    void OnResponse(int status, const unsigned char* reply, size_t received) override
    {
        (void)received;
        // A failed exchange gives -1, which can never equal kDevices, so the benchmark loop stops
        // with an error.
        answered = status == 0 && reply != nullptr ? channel_.Split(reply) : -1;
    }
    int answered = 0;

private:
    Channel31& channel_;
};

// Describes the simulated plant with one slave per address from 1 to 31. The ten values are those
// of PcsReply, so both benchmarks decode the same data; a change to one list belongs in the other
// too.
std::string PlantText()
{
    std::string text = "<Plant><Channel number=\"1\">";
    for (int address = 1; address <= kDevices; ++address) {
        text += "<ModbusRtu address=\"" + std::to_string(address) + "\" slave=\"" + std::to_string(address) +
                "\"><Registers table=\"holding\" start=\"100\">3500 1234 2500 2400 0 5000 1 0xE240 0 1</Registers>"
                "</ModbusRtu>";
    }
    return text + "</Channel></Plant>";
}

void ChannelCycleWithExchange(benchmark::State& state)
{
    Channel31 channel;
    std::string error;
    auto plant = rs485d::Plant::Parse(PlantText(), error);
    if (!channel.Ready() || !plant) {
        state.SkipWithError(("set-up failed " + error).c_str());
        return;
    }
    // The process id in the name keeps two runs at the same time from using the same socket.
    const std::string socket = std::filesystem::temp_directory_path() / ("tarn-bench-rs485-" +
                                                                         std::to_string(::getpid()) + ".sock");
    rs485d::Rs485Daemon daemon(std::move(plant));
    if (!daemon.Start(socket, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    LoggerSettingXmlManager::GetInstance()->SetValue(kLoggerSettingComSocketPath, socket);
    SplittingCallback callback(channel);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        channel.WriteBlock();
        // A new request is made for each cycle. The AutoPtr takes over its first reference and
        // releases it at the end of the iteration, after the clock has been read.
        Poco::AutoPtr<RS485AccessRequest> request(new RS485AccessRequest(&callback));
        request->SetAccessData(channel.Block().GetData(), channel.Block().GetLength());
        // The answer is split inside this call by way of the callback: the check below reads
        // callback.answered straight afterwards and relies on that.
        request->Execute();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (callback.answered != kDevices) {
            state.SkipWithError("a device did not answer through the stand-in");
            break;
        }
    }
    // Reached after a failed cycle as well, since the loop is left with break and not with return.
    daemon.Stop();
    SetWireCounter(state, seconds);
}
// Part of the cycle is spent waiting for the daemon, which the CPU time of this thread does not
// show, so the run is measured by wall clock.
BENCHMARK(ChannelCycleWithExchange)->UseRealTime();

} // namespace
