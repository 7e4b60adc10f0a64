/*
 * Tests a memory of limited size that tells whether a key is seen for the first time and, at the
 * end of each round, how many keys found no room. IsFirst is called for the keys of a run, and
 * EndRound then closes it and gives the count. The memory is kept across rounds, so each result
 * depends on those before it.
 */
#include "echonet/bounded_once_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

// Both ends are included: Keys(1, 7) gives seven keys.
std::vector<std::string> Keys(int from, int to)
{
    std::vector<std::string> keys;
    for (int i = from; i <= to; ++i) {
        keys.push_back("device " + std::to_string(i));
    }
    return keys;
}

// Fault: once full the memory forgot everything, so that every device past
// the bound, and all the others with them, were told of again at every run.
TEST(BoundedOnceMemory, WhenFullItKeepsWhatItHoldsAndCountsTheRestOnce)
{
    BoundedOnceMemory memory(4);
    // The rows share one memory and must stay in this order. Devices 1 to 4 fill it, so the first
    // run leaves 5, 6 and 7 over and gives 3. Later rounds give a count only when it has grown:
    // devices 5 to 8 make 4, two or one left over give 0, and 5 to 9 make 5.
    const struct
    {
        const char* what;
        std::vector<std::string> keys;
        // The keys said (IsFirst true), and what EndRound gives.
        std::vector<std::string> said;
        size_t unnamed;
    } rounds[] = {
        {"first run, seven devices", Keys(1, 7), Keys(1, 4), 3},
        {"the same again", Keys(1, 7), {}, 0},
        {"the same in another order", {"device 7", "device 2", "device 5", "device 1"}, {}, 0},
        {"a new one among them", Keys(1, 8), {}, 4},
        {"fewer than before", Keys(5, 6), {}, 0},
        {"a key twice in a run counts once", {"device 9", "device 9", "device 1"}, {}, 0},
        {"all of them", Keys(1, 9), {}, 5},
    };
    for (size_t i = 0; i < sizeof rounds / sizeof rounds[0]; ++i) {
        std::vector<std::string> said;
        for (const std::string& key : rounds[i].keys) {
            if (memory.IsFirst(key)) {
                said.push_back(key);
            }
        }
        EXPECT_EQ(rounds[i].said, said) << "round " << i << " " << rounds[i].what;
        EXPECT_EQ(rounds[i].unnamed, memory.EndRound()) << "round " << i << " " << rounds[i].what;
        EXPECT_EQ(4U, memory.Size()) << "round " << i << " " << rounds[i].what;
    }
}

TEST(BoundedOnceMemory, WithRoomEveryKeyIsSaidOnceAndNothingIsCounted)
{
    BoundedOnceMemory memory(64);
    // The keys exactly fill the memory, so the last one must still fit. The second run finds them
    // all known.
    for (int run = 0; run < 2; ++run) {
        int said = 0;
        for (const std::string& key : Keys(1, 64)) {
            said += memory.IsFirst(key) ? 1 : 0;
        }
        EXPECT_EQ(run == 0 ? 64 : 0, said) << "run " << run;
        EXPECT_EQ(0U, memory.EndRound()) << "run " << run;
    }
    EXPECT_EQ(64U, memory.Size());
    EXPECT_EQ(64U, memory.Capacity());
}

} // namespace
} // namespace test
} // namespace tarn
