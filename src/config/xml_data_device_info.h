#pragma once

#include <cstdint>

namespace tarn {

// The serial-line parameters of one RS485 device, as the device index of the
// device lists keeps them under its physical id. A new record is all zero.
class XmlDataDeviceInfo
{
public:
    XmlDataDeviceInfo() = default;
    XmlDataDeviceInfo(uint32_t timeout, uint16_t delimiterType, uint16_t delimiterBytes)
        : timeout_(timeout), delimiterType_(delimiterType), delimiterBytes_(delimiterBytes)
    {
    }

    uint32_t GetTimeout() const { return timeout_; }
    uint16_t GetDelimiterType() const { return delimiterType_; }
    uint16_t GetDelimiterBytes() const { return delimiterBytes_; }
    // Not filled from the plant settings; always 0 there.
    uint32_t GetEmergencyStopMode() const { return emergencyStopMode_; }
    uint32_t GetReserved1() const { return reserved1_; }
    uint32_t GetReserved2() const { return reserved2_; }

private:
    uint32_t timeout_ = 0;
    uint16_t delimiterType_ = 0;
    uint16_t delimiterBytes_ = 0;
    uint32_t emergencyStopMode_ = 0;
    uint32_t reserved1_ = 0;
    uint32_t reserved2_ = 0;
};

} // namespace tarn
