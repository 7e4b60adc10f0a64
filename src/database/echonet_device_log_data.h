#pragma once

#include <string>

namespace tarn {

// One row of the ECHONET device log: the value read last of one property of
// one device, texts as the device controller writes them.
struct EchonetDeviceLogData
{
    std::string classCode;       // "0x" and two hex digits
    std::string manufactureCode; // "0x" and the manufacturer code
    std::string serialNumber;
    std::string epc;   // "0x" and the property code's hex digits
    std::string value; // "0x" and the property data in hex
    std::string time;  // "%Y%m%d%H%M%S" UTC
};

} // namespace tarn
