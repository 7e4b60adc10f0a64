#include "command/device_access_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

namespace tarn {
namespace test {
namespace {

using DeviceCommunicationStateRestartTest = DeviceAccessTest;

// The command walked the controller list of a logging run that another
// request was stopping.
TEST_F(DeviceCommunicationStateRestartTest, ReadsSafelyWhileLoggingStopsAndStarts)
{
    ASSERT_TRUE(UseSettings(Rs485Plant()));
    std::atomic<bool> done{false};
    std::atomic<int> replies{0};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        const std::set<std::string> states = {"0", "1", "255"};
        while (!done) {
            const ReplyFields reply = ParseReply(ExecuteText(RequestText("41", kCommandGetDeviceCommunicationState)));
            bool good = reply.status == "SUCCESS" && reply.records.size() == 6;
            for (const auto& record : reply.records)
                good = good && states.count(record.second) == 1;
            bad += good ? 0 : 1;
            ++replies;
        }
    });
    for (int i = 0; i < 100; ++i) {
        LoggingManager::GetInstance()->StartLogging();
        LoggingManager::GetInstance()->StopLogging();
    }
    // At least one reply after the last stop.
    const int before = replies;
    ASSERT_TRUE(WaitUntil([&] { return replies > before; }));
    done = true;
    reader.join();
    EXPECT_EQ(0, bad.load());
    EXPECT_GT(replies.load(), 1);
}

} // namespace
} // namespace test
} // namespace tarn
