/*
 * Checks how a device status word is turned into an error name and into separate yes-or-no answers
 * for time-out, parity and framing errors, with one table that puts each status through all four
 * functions.
 */
#include "common/device_connection_utility.h"

#include <gtest/gtest.h>

#include <string>

namespace tarn {
namespace {

TEST(DeviceConnectionUtilityTest, StatusBitsAndNames)
{
    struct Case {
        int status;
        const char* name;
        bool timeOut;
        bool parity;
        bool framing;
    };
    // The name needs exactly one error bit: 0x44 and 0x18 have two and read "Unknown", while the
    // yes-or-no functions still answer for each bit. The low two bits do not count, so 0x07 is a
    // plain time-out, and neither does 0x100 in 0x104.
    const Case cases[] = {
        {0x00, "Unknown", false, false, false},
        {0x03, "Unknown", false, false, false},
        {0x04, "TimeOut", true, false, false},
        {0x07, "TimeOut", true, false, false},
        {0x08, "ParityError", false, true, false},
        {0x10, "FramingError", false, false, true},
        {0x20, "LengthError", false, false, false},
        {0x41, "CRCError", false, false, false},
        {0x44, "Unknown", true, false, false},
        {0x18, "Unknown", false, true, true},
        {0x80, "Unknown", false, false, false},
        {0x104, "TimeOut", true, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceConnectionUtility::GetErrorName(c.status), c.name) << "status " << c.status;
        EXPECT_EQ(DeviceConnectionUtility::IsTimeOut(c.status), c.timeOut) << "status " << c.status;
        EXPECT_EQ(DeviceConnectionUtility::IsParityError(c.status), c.parity) << "status " << c.status;
        EXPECT_EQ(DeviceConnectionUtility::IsFramingError(c.status), c.framing) << "status " << c.status;
    }
}

} // namespace
} // namespace tarn
