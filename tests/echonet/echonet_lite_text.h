#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "echonet/echonet_lite.h"
#include "support/hex_bytes.h"

namespace tarn {
namespace test {

// Every field of a device, in order, for one comparison per row: the
// production number where the standard's fields have the serial, the serial
// the system knows the device by last.
inline std::string Describe(const EchonetLite::EchonetDeviceInfo& d)
{
    char numbers[64];
    snprintf(numbers, sizeof numbers, "%02X|%02X", d.classGroup, d.classCode);
    char eoj[32];
    snprintf(eoj, sizeof eoj, "%06X", static_cast<unsigned>(d.eoj));
    char f9[16];
    snprintf(f9, sizeof f9, "%04X", d.epcF9Value);
    return d.deviceType + "|" + d.model + "|" + d.version + "|" + numbers + "|" + d.productionNumber + "|" + eoj +
           "|" + d.makerCode + "|" + d.identificationNumber + "|" + f9 + "|" + d.address + "|" + d.serialNumber;
}

// EPC, name, type, size, unit, scale, valueHex and the held bytes ("-"
// without a holder).
inline std::string Describe(const EchonetLite::EchonetPropertyInfo& p)
{
    char epc[8];
    snprintf(epc, sizeof epc, "%02X", p.epc);
    const std::string data = p.data ? Hex(p.data->data, p.data->size) : "-";
    return std::string(epc) + "|" + p.name + "|" + p.type + "|" + std::to_string(p.size) + "|" + p.unit + "|" +
           std::to_string(p.scale) + "|" + p.valueHex + "|" + data;
}

inline std::vector<std::string> Describe(const EchonetLite::PropertyInfoList& list)
{
    std::vector<std::string> texts;
    if (list) {
        for (const auto& info : *list) {
            texts.push_back(Describe(*info));
        }
    }
    return texts;
}

} // namespace test
} // namespace tarn
