#pragma once

#include <memory>

#include "rs485/state/rs485_channel_scan_result.h"
#include "rs485/state/rs485_channel_state.h"

namespace tarn {

// Identifies the channel's one device: one cycle, or two when its
// definition has a "serial" operation (the second reads the serial number).
class RS485ChannelStateScan : public RS485ChannelState
{
public:
    static constexpr int kPhaseDone = 0;
    static constexpr int kPhaseScan = 1;
    static constexpr int kPhaseSerial = 2;
    // The code of a scan in which no device gave scan information.
    static constexpr int kNoDeviceResult = 1;

    RS485ChannelStateScan();

    RS485DeviceState* FirstDeviceState() override;
    void OnDeviceCycleEnd(RS485ChannelController& controller) override;
    // True until the information was delivered.
    bool IsChannelOperationActive(RS485ChannelController& controller) override;

    // Stays owned by the mode.
    RS485ChannelScanResult* GetResult() { return result_.get(); }
    int GetPhase() const { return phase_; }

private:
    int phase_ = kPhaseScan;
    std::unique_ptr<RS485ChannelScanResult> result_;
};

} // namespace tarn
