#pragma once

// Device controllers of the device fixtures for the RS485 device tests: their
// settings records, a device state that records what it is told, and reply
// slots of the daemon made by hand.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/steady_wall_clock.h"
#include "common/time_stamp.h"
#include "device/definition/definition_files.h"
#include "device/device_operation.h"
#include "device/response_condition.h"
#include "device/variable/variable_uint16.h"
#include "rs485/device/current_operation.h"
#include "rs485/device/rs485_device_controller.h"
#include "rs485/device/rs485_device_error.h"
#include "rs485/logging_info_device.h"
#include "rs485/rs485_test_support.h"
#include "rs485/state/rs485_device_state.h"
#include "support/device_frames.h"
#include "support/test_support.h"

namespace tarn {
namespace test {

using Slot = std::array<unsigned char, 441>;
using RequestSlot = std::array<unsigned char, 129>;

struct RecordOptions
{
    int channel = 1;
    int address = 1;
    int modbusAddress = 1;
    int waitingTimeMs = 60000;
    int deviceId = 7;
    std::set<int> ignored;
    bool measurementWindow = false;
    bool errorWindow = false;
    int emergencyStopMode = 0;
    int unitId = 0;
};

inline std::shared_ptr<LoggingInfoDevice> MakeRecord(const std::shared_ptr<DeviceOperation>& definition,
                                                     const RecordOptions& options = RecordOptions())
{
    LoggingInfoDevice::Fields fields;
    fields.rs485Address = options.address;
    fields.modbusAddress = options.modbusAddress;
    fields.deviceId = options.deviceId;
    fields.errorWaitingTimeMs = options.waitingTimeMs;
    fields.deviceName = "Device-" + std::to_string(options.address);
    fields.physicalId = LoggingInfoDevice::MakePhysicalId(options.channel, options.address);
    fields.channelNumber = options.channel;
    fields.responseTimeout = 1000;
    fields.deviceOperation = definition;
    fields.ignoredMeasurements = options.ignored;
    fields.measurementEnabled = options.measurementWindow;
    fields.errorReportingEnabled = options.errorWindow;
    fields.emergencyStopMode = options.emergencyStopMode;
    fields.unitId = options.unitId;
    return std::make_shared<LoggingInfoDevice>(fields);
}

// A two-byte variable with definition attributes (ErrCode, ErrLevel,
// DeviceNumber, ...).
inline std::shared_ptr<Variableinformation> MakeVariable(int address, const VariableAttributes& attributes,
                                                         const std::string& name)
{
    auto variable = std::make_shared<VariableUInt16>(name, "", 0, "", address);
    variable->SetAttributeMap(std::make_unique<VariableAttributes>(attributes));
    return variable;
}

inline std::string Hex(const std::vector<unsigned char>& bytes)
{
    return Hex(bytes.data(), bytes.size());
}

// A device state that records every call and answers as the Logging state
// asks: the request of the current operation, every device accessed. What
// it does besides recording is set per test.
class RecordingState : public RS485DeviceState
{
public:
    using Hook = std::function<void(RS485DeviceController&)>;

    std::shared_ptr<OperationInfo> MakeQuery(RS485DeviceController& device) override
    {
        events.push_back("MakeQuery");
        if (!asks) {
            return nullptr;
        }
        const DeviceOperation* definition = device.GetDefinition();
        return definition == nullptr ? nullptr
                                     : definition->GetOperationInfo(device.GetCurrentOperation()->GetOperationId());
    }
    void OnResponse(RS485DeviceController& device) override
    {
        const auto condition = device.GetResponseCondition();
        events.push_back(std::string("OnResponse:") + (condition && condition->IsError() ? "error" : "normal"));
        Run(onResponse, device);
    }
    void SetupNextOperation(RS485DeviceController& device) override
    {
        events.push_back("SetupNextOperation");
        Run(onSetupNext, device);
    }
    void RequestRestart(RS485DeviceController& device) override
    {
        (void)device;
        events.push_back("RequestRestart");
    }
    void OnCommunicationError(RS485DeviceController& device, int status) override
    {
        events.push_back("OnCommunicationError:" + std::to_string(status));
        if (escalates && device.GetDeviceError()->CommunicationErrorDetect(device, status)) {
            events.push_back("Reported");
        }
        Run(onCommunicationError, device);
    }
    void OnReceiveSuccess(RS485DeviceController& device) override
    {
        events.push_back("OnReceiveSuccess");
        if (escalates) {
            RS485DeviceError* error = device.GetDeviceError();
            error->ClearFirstFailureTime();
            if (error->IsRaised() && error->CommunicationErrorRecover(device)) {
                events.push_back("Recovered");
            }
        }
        if (decodes) {
            device.DecodeMeasurementData();
        }
        Run(onReceiveSuccess, device);
    }
    bool BeforeAccess(RS485DeviceController& device) override
    {
        (void)device;
        events.push_back("BeforeAccess");
        return accessed;
    }

    std::string Events() const
    {
        std::string text;
        for (const auto& event : events) {
            text += (text.empty() ? "" : ",") + event;
        }
        return text;
    }

    // Answers.
    bool asks = true;
    bool accessed = true;
    // Escalates failures and recoveries in the device error as the Logging
    // and ConnectionErrorCheck states do.
    bool escalates = false;
    bool decodes = false;
    Hook onResponse;
    Hook onSetupNext;
    Hook onCommunicationError;
    Hook onReceiveSuccess;

    std::vector<std::string> events;

private:
    static void Run(const Hook& hook, RS485DeviceController& device)
    {
        if (hook) {
            hook(device);
        }
    }
};

// A reply slot: signed 16-bit length, status byte, the frame from byte 3.
inline Slot ReplySlot(const std::vector<unsigned char>& frame, int status = 0)
{
    Slot slot{};
    const size_t n = std::min(frame.size(), slot.size() - 3);
    slot[0] = static_cast<unsigned char>(frame.size() & 0xFF);
    slot[1] = static_cast<unsigned char>((frame.size() >> 8) & 0xFF);
    slot[2] = static_cast<unsigned char>(status);
    std::copy(frame.begin(), frame.begin() + static_cast<long>(n), slot.begin() + 3);
    return slot;
}

inline Slot WithLength(Slot slot, int length)
{
    const auto raw = static_cast<uint16_t>(static_cast<int16_t>(length));
    slot[0] = static_cast<unsigned char>(raw & 0xFF);
    slot[1] = static_cast<unsigned char>(raw >> 8);
    return slot;
}

// The PCS fixture's reply to operation 1: registers 100 to 109 (DC voltage,
// DC current, two PV powers, output power and energy as 32-bit values, the
// alarm word, the run state).
struct PcsRegisters
{
    uint16_t dcVoltage = 3500;
    uint16_t dcCurrent = 1234;
    uint16_t pv1Power = 1500;
    uint16_t pv2Power = 1700;
    uint32_t outputPower = 4200;
    uint32_t energy = 98765;
    uint16_t alarmWord = 0;
    uint16_t runState = 1;
};

inline std::vector<unsigned char> PcsReply(const PcsRegisters& r = PcsRegisters(), int slaveAddress = 1)
{
    std::vector<unsigned char> frame = {static_cast<unsigned char>(slaveAddress), 0x03, 20};
    auto put16 = [&frame](uint32_t value) {
        frame.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
        frame.push_back(static_cast<unsigned char>(value & 0xFF));
    };
    put16(r.dcVoltage);
    put16(r.dcCurrent);
    put16(r.pv1Power);
    put16(r.pv2Power);
    put16(r.outputPower >> 16);
    put16(r.outputPower & 0xFFFF);
    put16(r.energy >> 16);
    put16(r.energy & 0xFFFF);
    put16(r.alarmWord);
    put16(r.runState);
    return WithCrc(frame);
}

// The clocks of a run, settable: the device controllers read the monotonic
// clock and the reply times from it while it lives. The wall clock starts
// an hour back (or where the run says), the monotonic count where the real
// one is; At moves both to that many seconds after the start and gives the
// reply time, StepWall sets the wall clock alone back or forward.
class ReplyClock
{
public:
    explicit ReplyClock(std::int64_t wallStartOffsetSeconds = -3600) : state_(std::make_shared<State>())
    {
        state_->wallStart = TimeStamp::NowPlusMilliseconds(wallStartOffsetSeconds * 1000)->GetTimestamp();
        state_->monotonicStart = SteadyWallClock::MonotonicMicros();
        state_->wall = state_->wallStart;
        state_->monotonic = state_->monotonicStart;
        SteadyWallClock::SetSource([state = state_] {
            std::lock_guard<std::mutex> lock(state->mutex);
            SteadyWallClock::Reading now;
            now.wall = TimeStamp(state->wall);
            now.monotonicMicros = state->monotonic;
            return now;
        });
    }
    ~ReplyClock() { SteadyWallClock::SetSource(nullptr); }
    ReplyClock(const ReplyClock&) = delete;
    ReplyClock& operator=(const ReplyClock&) = delete;

    TimeStampPtr At(int seconds) const
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        const std::int64_t micros = static_cast<std::int64_t>(seconds) * 1000000;
        state_->monotonic = state_->monotonicStart + micros;
        state_->wall = state_->wallStart + state_->wallStep + micros;
        return std::make_shared<TimeStamp>(state_->wall);
    }
    void StepWall(int seconds) const
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        const std::int64_t micros = static_cast<std::int64_t>(seconds) * 1000000;
        state_->wallStep += micros;
        state_->wall += micros;
    }

private:
    struct State
    {
        std::mutex mutex;
        Poco::Timestamp wallStart;
        Poco::Timestamp wall;
        std::int64_t wallStep = 0;
        std::int64_t monotonicStart = 0;
        std::int64_t monotonic = 0;
    };
    std::shared_ptr<State> state_;
};

// A controller of a fixture definition with a recording state, and the
// steps of one cycle.
struct Device
{
    explicit Device(const std::shared_ptr<DeviceOperation>& definition, const RecordOptions& options = RecordOptions())
        : controller(std::make_unique<RS485DeviceController>(options.channel, MakeRecord(definition, options)))
    {
        controller->SetState(&state);
    }

    // BeginCycle, IsAccessTarget, PutOutputStream; the request slot is returned.
    RequestSlot Ask()
    {
        RequestSlot request{};
        controller->BeginCycle();
        controller->IsAccessTarget();
        controller->PutOutputStream(request.data());
        return request;
    }
    // A whole cycle with a reply.
    void Cycle(const Slot& reply, const TimeStampPtr& time = TimeStamp::Now())
    {
        Ask();
        controller->ReceiveData(reply.data(), time);
    }

    RecordingState state;
    std::unique_ptr<RS485DeviceController> controller;
};

} // namespace test
} // namespace tarn
