#pragma once

#include <string>

namespace tarn {

// Names of the status bits the RS485 daemon reports for one device exchange.
class DeviceConnectionUtility
{
public:
    virtual ~DeviceConnectionUtility() = default;

    static bool IsTimeOut(int status);
    static bool IsParityError(int status);
    static bool IsFramingError(int status);
    // The name of the one error bit of status, bits 0 and 1 ignored:
    // "TimeOut", "ParityError", "FramingError", "LengthError", "CRCError";
    // "Unknown" for no bit, several bits or bit 7.
    static std::string GetErrorName(int status);
};

} // namespace tarn
