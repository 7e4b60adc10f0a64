#pragma once

#include <string>
#include <utility>

namespace tarn {

// The outcome of a serial-number read of one device: the serial text and a
// status (0 answered, 4 reply unusable, 7 time-out, 8 other failure; the
// logging manager adds codes of its own, 1, 3 and 4).
class RS485DeviceSerialResult
{
public:
    // Status codes of the serial read.
    static constexpr int kStatusRead = 0;
    static constexpr int kStatusUnusable = 4;
    static constexpr int kStatusTimeOut = 7;
    static constexpr int kStatusFailed = 8;
    // The logging manager's: no definition or channel record, no serial
    // operation in the definition, no result in time.
    static constexpr int kStatusNoDefinition = 1;
    static constexpr int kStatusNotSupported = 3;
    static constexpr int kStatusNoResult = 4;

    RS485DeviceSerialResult(std::string serial, int status) : serial_(std::move(serial)), status_(status) {}
    virtual ~RS485DeviceSerialResult() = default;

    std::string GetSerial() const { return serial_; }
    int GetStatus() const { return status_; }

private:
    std::string serial_;
    int status_;
};

} // namespace tarn
