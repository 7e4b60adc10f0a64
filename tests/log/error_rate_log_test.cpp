/*
 * Checks that error rates go to a log file of their own, one line per call, and that with
 * buffering on a line reaches the file only at the flush.
 */
#include "log/error_rate_log.h"

#include "common/time_stamp.h"

#include "log/log_test_support.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

using test::LogPath;
using test::ReadMessages;
using test::StartLogs;

TEST(ErrorRateLogTest, RatesAreWrittenWithSixDecimals)
{
    StartLogs({{kLoggerSettingEnableLogBufferedIO, "0"}, {kLoggerSettingLogLevel, "4"}});
    ErrorRateLog::WriteErrorRate("PCS01", TimeStamp::Now(), 0.5f, 0.125f);
    // A null time is accepted, and the line is written like any other.
    ErrorRateLog::WriteErrorRate("M2", nullptr, 0.0f, 100.0f);
    EXPECT_EQ(ReadMessages(LogPath(ErrorRateLog::kFileName)),
              (std::vector<std::string>{"[INFO] PhysicalId:[PCS01] ErrorRate:[0.500000] SystemErrorRate:[0.125000]",
                                        "[INFO] PhysicalId:[M2] ErrorRate:[0.000000] SystemErrorRate:[100.000000]"}));
    // The main log must stay empty, even at this log level.
    EXPECT_TRUE(ReadMessages(LogPath(LoggerLog::kFileName)).empty());
}

TEST(ErrorRateLogTest, BufferedLinesWaitForTheFlush)
{
    StartLogs({{kLoggerSettingEnableLogBufferedIO, "1"}});
    ErrorRateLog::WriteErrorRate("PCS01", TimeStamp::Now(), 1.0f, 0.0f);
    // Shows the line is held back; the count after the flush alone would also pass for an
    // unbuffered write.
    EXPECT_TRUE(ReadMessages(LogPath(ErrorRateLog::kFileName)).empty());
    ErrorRateLog::Flush();
    EXPECT_EQ(ReadMessages(LogPath(ErrorRateLog::kFileName)).size(), 1u);
}

} // namespace
} // namespace tarn
