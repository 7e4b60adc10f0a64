/*
 * Tests bits of a device status value and names its error. The Is checks each look at one bit, so
 * several can hold for the same status.
 */
#include "common/device_connection_utility.h"

namespace tarn {
namespace {

const int kTimeOut = 0x04;
const int kParityError = 0x08;
const int kFramingError = 0x10;
const int kLengthError = 0x20;
const int kCrcError = 0x40;
// Bits 0 and 1 carry no error.
const int kErrorBits = 0xFC;

} // namespace

bool DeviceConnectionUtility::IsTimeOut(int status)
{
    return (status & kTimeOut) != 0;
}

bool DeviceConnectionUtility::IsParityError(int status)
{
    return (status & kParityError) != 0;
}

bool DeviceConnectionUtility::IsFramingError(int status)
{
    return (status & kFramingError) != 0;
}

std::string DeviceConnectionUtility::GetErrorName(int status)
{
    // The whole masked value must match: 0x05 becomes 0x04 and gives "TimeOut", while 0x0C keeps
    // two bits and gives "Unknown".
    switch (status & kErrorBits) {
    case kTimeOut:
        return "TimeOut";
    case kParityError:
        return "ParityError";
    case kFramingError:
        return "FramingError";
    case kLengthError:
        return "LengthError";
    case kCrcError:
        return "CRCError";
    default:
        return "Unknown";
    }
}

} // namespace tarn
