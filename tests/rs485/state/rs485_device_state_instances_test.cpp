/*
 * Races two threads through one table of state accessors and checks that both receive the same
 * pointers. The table from Accessors() fixes the call order, so position i means the same state in
 * both result lists. After both threads are joined, the main thread compares the lists, calls each
 * accessor once more and counts the distinct pointers.
 */
#include "state_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace test {
namespace {

using Accessor = RS485DeviceState* (*)();

// The accessors in the order a channel might first use them.
std::vector<Accessor> Accessors()
{
    // The casts give every lambda the return type RS485DeviceState*; without them a lambda would
    // return its own class's pointer and not convert to Accessor.
    return {
        [] { return static_cast<RS485DeviceState*>(RS485DeviceStateWaitingForRecovery::GetInstance()); },
        [] { return static_cast<RS485DeviceState*>(RS485DeviceStateLogging::GetInstance()); },
        [] { return static_cast<RS485DeviceState*>(RS485DeviceStateGetSerial::GetInstance()); },
        [] { return static_cast<RS485DeviceState*>(RS485DeviceStateScan::GetInstance()); },
        [] { return static_cast<RS485DeviceState*>(RS485DeviceStateOControl::GetInstance()); },
        [] { return static_cast<RS485DeviceState*>(RS485DeviceStateConnectionCheck::GetInstance()); },
        [] { return static_cast<RS485DeviceState*>(RS485DeviceStateConnectionErrorCheck::GetInstance()); },
        [] { return static_cast<RS485DeviceState*>(RS485DeviceStateAccessStop::GetInstance()); },
        [] { return static_cast<RS485DeviceState*>(RS485DeviceStateRestart::GetInstance()); },
        [] { return static_cast<RS485DeviceState*>(RS485DeviceStateRestarting::GetInstance()); },
        [] { return static_cast<RS485DeviceState*>(RS485DeviceStateSendStopCommand::GetInstance()); },
        [] { return static_cast<RS485DeviceState*>(RS485DeviceStateSendRecoveryCommand::GetInstance()); },
    };
}

// Two channel threads starting together get one instance of every state
// (run under ThreadSanitizer too).
TEST(RS485DeviceStateInstancesTest, TwoChannelsStartingTogetherShareEachState)
{
    const std::vector<Accessor> accessors = Accessors();
    // Each thread appends only to its own element, so no lock is needed; the main thread reads
    // them after the joins.
    std::vector<RS485DeviceState*> seen[2];
    std::atomic<int> ready{0};
    auto channel = [&](int index) {
        ready.fetch_add(1);
        // A start gate: the first thread reads 1 and yields until the second raises the count to
        // 2, so neither calls an accessor early.
        while (ready.load() < 2) {
            std::this_thread::yield();
        }
        for (const Accessor& accessor : accessors) {
            seen[index].push_back(accessor());
        }
    };
    std::thread first(channel, 0);
    std::thread second(channel, 1);
    first.join();
    second.join();
    // Stops the test on a short list, since the loop below indexes seen[0] up to accessors.size().
    ASSERT_EQ(seen[0].size(), accessors.size());
    EXPECT_EQ(seen[0], seen[1]);
    std::map<RS485DeviceState*, int> distinct;
    for (size_t i = 0; i < accessors.size(); ++i) {
        EXPECT_NE(seen[0][i], nullptr) << i;
        EXPECT_EQ(seen[0][i], accessors[i]()) << i;
        ++distinct[seen[0][i]];
    }
    // Two states sharing one object would merge into one key, giving 11 keys for 12 accessors.
    EXPECT_EQ(distinct.size(), accessors.size());
}

} // namespace
} // namespace test
} // namespace tarn
