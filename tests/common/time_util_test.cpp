#include "common/time_util.h"

#include "common/box_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace {

class TimeUtilTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tool_ = test::BoxRoot() + "/usr/bin/timedatectl";
        ASSERT_TRUE(test::InstallStandIn("record_call", tool_));
        test::RemoveFile(tool_ + ".args");
        test::RemoveFile(tool_ + ".status");
    }
    void TearDown() override
    {
        test::RemoveFile(tool_ + ".args");
        test::RemoveFile(tool_ + ".status");
    }

    std::string tool_;
};

TEST_F(TimeUtilTest, ValidZoneIsHandedOverAsOneArgument)
{
    const std::string zones[] = {"Asia/Tokyo", "UTC", "Etc/GMT+9", "Etc/GMT-14", "America/Argentina/Buenos_Aires"};
    for (const auto& zone : zones) {
        test::RemoveFile(tool_ + ".args");
        EXPECT_TRUE(TimeUtil::SetTimezone(zone)) << zone;
        EXPECT_EQ(test::RecordedArgs(tool_), (std::vector<std::string>{"set-timezone", zone})) << zone;
    }
    ASSERT_TRUE(test::WriteTextFile(tool_ + ".status", "1"));
    EXPECT_FALSE(TimeUtil::SetTimezone("Asia/Tokyo"));
}

TEST_F(TimeUtilTest, MalformedZoneIsRefusedWithoutRunningTheTool)
{
    const std::string zones[] = {
        "", "-Asia", "Asia/-Tokyo", "Asia//Tokyo", "/Asia/Tokyo", "Asia/", "../../etc/passwd",
        "Asia/Tokyo Kyoto", "Asia/Tokyo\n", "Asia;reboot", "Asia/$(id)", "T\xc3\xb6kyo",
    };
    for (const auto& zone : zones) {
        EXPECT_FALSE(TimeUtil::SetTimezone(zone)) << "[" << zone << "]";
        EXPECT_FALSE(FileUtil::Exists(tool_ + ".args")) << "[" << zone << "]";
    }
}

} // namespace
} // namespace tarn
