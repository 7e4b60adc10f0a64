/*
 * Checks byte by byte how device settings are packed into the slots that describe a port: 7 bytes
 * for a serial line, 29 for a network device. Both tests walk a table of cases, fill the fields of
 * a LoggingInfoDevice, let the utility write into a buffer one byte too long and compare the
 * result as hex text. The spare last byte holds a marker that must survive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rs485/logging_info_device.h"
#include "rs485/rs485_device_set_port_params_utility.h"
#include "rs485/rs485_test_support.h"

namespace tarn {
namespace test {
namespace {

using Utility = RS485DeviceSetPortParamsUtility;

TEST(RS485DeviceSetPortParamsUtilityTest, PortParameterSlot)
{
    struct Case
    {
        const char* what;
        int dataBits;
        int stopBits;
        int parity;
        int interval;
        int unit;
        std::string slot;
    };
    // The second byte packs the codes: data bits in bits 0-1, stop bits in bits 2-3, bit 4 for
    // parity and bit 5 for odd. 7E2 gives 2 + (2 << 2) + 0x10 = 0x1a. A code out of range leaves
    // its bits clear instead of spilling into its neighbours. The last byte stops at 00 and ff, so
    // a huge interval must not wrap.
    const std::vector<Case> cases = {
        {"8 data bits, even", 3, 0, 0, 3, 0, "05 13 f4 01 02 0a 32"},
        {"8 data bits, odd", 3, 0, 1, 3, 1, "05 33 f4 01 02 0a 01"},
        {"7E2", 2, 2, 0, 31, 0, "05 1a f4 01 02 0a ff"},
        {"8N1.5", 3, 1, 0xFF, 0, 1, "05 07 f4 01 02 0a 00"},
        {"5 data bits, no parity", 0, 0, 0xFF, 9, 1, "05 00 f4 01 02 0a 02"},
        {"codes out of range", 4, 3, 2, 1000, 0, "05 00 f4 01 02 0a ff"},
        {"negative codes", -1, -1, -1, -5, 1, "05 00 f4 01 02 0a 00"},
        {"huge interval", 3, 0, 0xFF, 0x7FFFFFFF, 0, "05 03 f4 01 02 0a ff"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        LoggingInfoDevice::Fields fields;
        fields.rs485Address = 5;
        fields.dataBitsCode = static_cast<int16_t>(c.dataBits);
        fields.stopBitsCode = static_cast<int16_t>(c.stopBits);
        fields.parityCode = static_cast<int16_t>(c.parity);
        fields.responseTimeout = 500;
        fields.delimiterType = 2;
        fields.byteAfterDelimiter = 10;
        fields.comInterval = c.interval;
        fields.comIntervalUnit = c.unit;
        unsigned char slot[8] = {0, 0, 0, 0, 0, 0, 0, 0x77};
        Utility::SetPortParams(slot, LoggingInfoDevice(fields));
        EXPECT_EQ(Hex(slot, 7), c.slot) << i << " " << c.what;
        EXPECT_EQ(slot[7], 0x77) << i << " nothing past the slot";
    }
    // A null slot must be tolerated; returning without a crash is the whole check.
    Utility::SetPortParams(nullptr, LoggingInfoDevice({}));
}

TEST(RS485DeviceSetPortParamsUtilityTest, NetworkSlot)
{
    struct Case
    {
        const char* what;
        std::string ip;
        int port;
        std::string slot;
    };
    const std::string tail = "f6 01 00 00 09 00 00 00 e8 03";
    // The text field is 18 bytes, zero padded, yet accepts at most 16 characters: 17 are dropped
    // whole, not cut. Port 16001 is 0x3e81, stored low byte first as 81 3e 00 00.
    const std::vector<Case> cases = {
        {"short text", "192.0.2.20", 502,
         "1f 31 39 32 2e 30 2e 32 2e 32 30 00 00 00 00 00 00 00 00 f6 01 00 00 09 00 00 00 e8 03"},
        {"16 characters", "192.168.100.1234", 16001,
         "1f 31 39 32 2e 31 36 38 2e 31 30 30 2e 31 32 33 34 00 00 81 3e 00 00 09 00 00 00 e8 03"},
        {"17 characters", "192.168.100.12345", 502,
         "1f 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 f6 01 00 00 09 00 00 00 e8 03"},
        {"empty", "", 502,
         "1f 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 f6 01 00 00 09 00 00 00 e8 03"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        LoggingInfoDevice::Fields fields;
        fields.rs485Address = 31;
        fields.ipAddress = c.ip;
        fields.tcpPort = c.port;
        fields.unitId = 9;
        fields.responseTimeout = 1000;
        // Filled with 0xAA, so a 00 in the result proves the padding was written.
        std::vector<unsigned char> slot(30, 0xAA);
        Utility::SetNetworkParams(slot.data(), LoggingInfoDevice(fields));
        EXPECT_EQ(Hex(slot.data(), 29), c.slot) << i << " " << c.what;
        EXPECT_EQ(slot[29], 0xAA) << i << " nothing past the slot";
    }
    Utility::SetNetworkParams(nullptr, LoggingInfoDevice({}));
}

} // namespace
} // namespace test
} // namespace tarn
