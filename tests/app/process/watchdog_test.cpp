#include "app/watchdog.h"

#include "common/box_fixture.h"
#include "config/logger_setting_xml_manager.h"

#include <Poco/File.h>
#include <Poco/Timestamp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace tarn {
namespace {

using namespace std::chrono_literals;

class WatchdogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings_ = LoggerSettingXmlManager::GetInstance();
        savedPath_ = settings_->GetString(kLoggerSettingTarnwickWatchdogFilePath);
        savedInterval_ = settings_->GetString(kLoggerSettingWatchdogFileUpdateInterval);
    }
    void TearDown() override
    {
        settings_->SetValue(kLoggerSettingTarnwickWatchdogFilePath, savedPath_);
        settings_->SetValue(kLoggerSettingWatchdogFileUpdateInterval, savedInterval_);
    }

    // Waits until the file exists with a modification time after `after`;
    // the limit only guards against a hang.
    static bool WaitForTouchAfter(const std::string& path, const Poco::Timestamp& after)
    {
        for (int i = 0; i < 3000; ++i) {
            Poco::File file(path);
            if (file.exists() && file.getLastModified() > after)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    LoggerSettingXmlManager* settings_ = nullptr;
    std::string savedPath_;
    std::string savedInterval_;
};

TEST_F(WatchdogTest, CheckFileIsCreatedAndTouchedAgainAtTheInterval)
{
    // The path is a file name only: blanks and shell text stay literal.
    const std::string names[] = {"tkwl", "check file $(touch injected);x"};
    for (const auto& name : names) {
        test::TempDir dir;
        std::string path = dir / ("missing/folder/" + name);
        ASSERT_TRUE(settings_->SetValue(kLoggerSettingTarnwickWatchdogFilePath, path));
        ASSERT_TRUE(settings_->SetValue(kLoggerSettingWatchdogFileUpdateInterval, "1"));
        Watchdog watchdog;
        watchdog.Start();
        EXPECT_EQ(watchdog.GetPeriodicInterval(), 1000) << name;
        EXPECT_TRUE(Poco::File(dir / "missing/folder").isDirectory()) << name;
        ASSERT_TRUE(WaitForTouchAfter(path, Poco::Timestamp::fromEpochTime(0))) << name;
        // The next touch moves the time on from the distant past.
        Poco::File(path).setLastModified(Poco::Timestamp::fromEpochTime(1000));
        EXPECT_TRUE(WaitForTouchAfter(path, Poco::Timestamp::fromEpochTime(1000))) << name;
        watchdog.Stop();
        EXPECT_EQ(watchdog.GetPeriodicInterval(), 0);
        EXPECT_FALSE(FileUtil::Exists(dir / "injected"));
    }
}

// An interval below one second used to give a single touch, after which the
// daemon reboots the box.
TEST_F(WatchdogTest, IntervalBelowOneSecondFallsBackToTheDefault)
{
    test::TempDir dir;
    ASSERT_TRUE(settings_->SetValue(kLoggerSettingTarnwickWatchdogFilePath, dir / "tkwl"));
    const char* intervals[] = {"0", "-5", "junk"};
    for (const char* interval : intervals) {
        ASSERT_TRUE(settings_->SetValue(kLoggerSettingWatchdogFileUpdateInterval, interval));
        Watchdog watchdog;
        watchdog.Start();
        EXPECT_EQ(watchdog.GetPeriodicInterval(), 30000) << interval;
        EXPECT_TRUE(WaitForTouchAfter(dir / "tkwl", Poco::Timestamp::fromEpochTime(0))) << interval;
    }
}

} // namespace
} // namespace tarn
