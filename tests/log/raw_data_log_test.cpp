/*
 * Sends a frame in each direction through RawDataLog and reads back the hex lines, for different
 * values of the EnableRawDataLog setting and for frames without data.
 */
#include "log/raw_data_log.h"

#include "log/log_test_support.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

using test::LogPath;
using test::ReadMessages;
using test::StartLogs;

// The zero byte shows that a frame is written by its length and does not end at 0x00; 0x01 and
// 0xff show two lower-case digits per byte.
const unsigned char kFrame[] = {0x01, 0x03, 0x00, 0xff, 0xa0};

TEST(RawDataLogTest, EachBitSwitchesOneDirection)
{
    struct Case
    {
        std::string setting;
        std::vector<std::string> lines;
    };
    // Value 1 is the bit for InLog, 2 the one for OutLog, and 3 sets both; "abc" acts as 0. OutLog
    // is given a length of 2, hence only 0103.
    const Case cases[] = {
        {"0", {}},
        {"1", {"[INFO] [PCS01] [IN] [010300ffa0]"}},
        {"2", {"[INFO] [PCS01] [OUT] [0103]"}},
        {"3", {"[INFO] [PCS01] [IN] [010300ffa0]", "[INFO] [PCS01] [OUT] [0103]"}},
        {"abc", {}},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        StartLogs({{kLoggerSettingEnableLogBufferedIO, "0"}, {kLoggerSettingEnableRawDataLog, c.setting}});
        RawDataLog::InLog("PCS01", kFrame, sizeof(kFrame));
        RawDataLog::OutLog("PCS01", kFrame, 2);
        EXPECT_EQ(ReadMessages(LogPath(RawDataLog::kFileName)), c.lines) << "row " << i << ": EnableRawDataLog "
                                                                         << c.setting;
        // Raw frames stay out of the main log.
        EXPECT_TRUE(ReadMessages(LogPath(LoggerLog::kFileName)).empty()) << "row " << i;
    }
}

TEST(RawDataLogTest, EmptyFramesAndTheFlush)
{
    StartLogs({{kLoggerSettingEnableLogBufferedIO, "1"}, {kLoggerSettingEnableRawDataLog, "3"}});
    // A null frame logs empty brackets even with a length of 4, just like a length of 0.
    RawDataLog::InLog("M1", nullptr, 4);
    RawDataLog::OutLog("M1", kFrame, 0);
    EXPECT_TRUE(ReadMessages(LogPath(RawDataLog::kFileName)).empty());
    RawDataLog::Flush();
    EXPECT_EQ(ReadMessages(LogPath(RawDataLog::kFileName)),
              (std::vector<std::string>{"[INFO] [M1] [IN] []", "[INFO] [M1] [OUT] []"}));
}

} // namespace
} // namespace tarn
