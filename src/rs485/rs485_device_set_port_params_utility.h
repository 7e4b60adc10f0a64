#pragma once

#include <cstdint>

namespace tarn {

class LoggingInfoDevice;

// The encoding of a device's line parameters into its slot of the access
// block: the 7-byte port-parameter slot of a serial channel and the 29-byte
// network slot of a network channel. A null slot is ignored.
class RS485DeviceSetPortParamsUtility
{
public:
    virtual ~RS485DeviceSetPortParamsUtility() = default;

    static void SetPortParams(unsigned char* slot, const LoggingInfoDevice& device);
    static void SetNetworkParams(unsigned char* slot, const LoggingInfoDevice& device);

    // Data-bits, stop-bits and parity codes in one byte.
    static uint8_t LineByte(int dataBitsCode, int stopBitsCode, int parityCode);
    // (interval + 1), times 50 when the unit is 0, divided by 4, at most 255.
    static uint8_t TimingByte(int comInterval, int comIntervalUnit);
};

} // namespace tarn
