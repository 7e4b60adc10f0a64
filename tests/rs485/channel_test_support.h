#pragma once

// Channel controllers of the device fixtures for the channel tests: their
// settings records, a channel mode whose devices start in a given state and
// that counts its cycles, and bounded waits on them.

#include <Poco/Thread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/device_operation.h"
#include "rs485/device/device_controller_support.h"
#include "rs485/logging_info_channel.h"
#include "rs485/rs485_channel_controller.h"
#include "rs485/state/rs485_channel_state.h"

namespace tarn {
namespace test {

// A safety net for the waits on the threads, not a timing check.
constexpr int kChannelWaitMs = 20000;

// 9600 baud; 0xFF makes a network (Modbus TCP) channel.
constexpr int kSerialBaudCode = 3;
constexpr int kNetworkBaudCode = 0xFF;
// Short, so that cycles follow one another quickly.
constexpr int kTestIntervalMs = 10;

struct ChannelDevice
{
    std::shared_ptr<DeviceOperation> definition;
    RecordOptions options;
};

inline std::unique_ptr<LoggingInfoChannel> MakeChannel(int channel, int baudCode,
                                                       const std::vector<ChannelDevice>& devices,
                                                       int intervalMs = kTestIntervalMs)
{
    auto records = std::make_unique<LoggingInfoChannel::DeviceList>();
    for (ChannelDevice device : devices) {
        device.options.channel = channel;
        records->push_back(MakeRecord(device.definition, device.options));
    }
    return std::make_unique<LoggingInfoChannel>(channel, baudCode, intervalMs, std::move(records));
}

inline RecordOptions At(int address, int modbusAddress = -1)
{
    RecordOptions options;
    options.address = address;
    options.modbusAddress = modbusAddress < 0 ? address : modbusAddress;
    return options;
}

// Starts every device in one state and runs a given number of cycles (every
// cycle while the limit is 0). The end-of-cycle step counts on the job
// worker; a hook may look at the controller there.
class CountingMode : public RS485ChannelState
{
public:
    CountingMode(RS485DeviceState* first, bool logging, int cycles = 0)
        : first_(first), logging_(logging), cycles_(cycles)
    {
    }

    RS485DeviceState* FirstDeviceState() override { return first_; }
    bool IsLoggingState(RS485ChannelController& controller) override
    {
        (void)controller;
        return logging_;
    }
    void OnCycleStart(RS485ChannelController& controller) override
    {
        (void)controller;
        ++starts;
    }
    void OnDeviceCycleEnd(RS485ChannelController& controller) override
    {
        if (onEnd) {
            onEnd(controller);
        }
        ++ends;
    }
    bool IsChannelOperationActive(RS485ChannelController& controller) override
    {
        (void)controller;
        return cycles_ == 0 || ends < cycles_;
    }

    std::atomic<int> starts{0};
    std::atomic<int> ends{0};
    std::function<void(RS485ChannelController&)> onEnd;

private:
    RS485DeviceState* first_;
    bool logging_;
    int cycles_;
};

// Polls the condition until it holds or the safety net runs out.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kChannelWaitMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 5) {
        if (condition()) {
            return true;
        }
        Poco::Thread::sleep(5);
    }
    return condition();
}

} // namespace test
} // namespace tarn
