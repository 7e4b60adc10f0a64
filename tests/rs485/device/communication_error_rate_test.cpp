#include "rs485/device/communication_error_rate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace {

// Runs a script of events: B a cycle begins, S a good reply, E a failed
// access, R a reset.
void Play(CommunicationErrorRate& rate, const std::string& script)
{
    for (char event : script) {
        switch (event) {
        case 'B':
            rate.BeginCycle();
            break;
        case 'S':
            rate.CountSuccess();
            break;
        case 'E':
            rate.CountError();
            break;
        case 'R':
            rate.Reset();
            break;
        default:
            break;
        }
    }
}

TEST(CommunicationErrorRateTest, RatesOfEventScripts)
{
    struct Row
    {
        std::string script;
        float errorRate;
        float systemErrorRate;
        bool answered;
    };
    const float untouched = -1.0f;
    const std::vector<Row> rows = {
        // No cycle since the reset: both outputs keep their preset value.
        {"", untouched, untouched, false},
        // 10 cycles: 7 good, 2 status errors, 1 reply that could not be
        // checked (counted neither way).
        {"BSBSBSBSBSBSBSBEBEB", 2.0f / 9.0f, 3.0f / 10.0f, false},
        // Two errors in one cycle: two results, one cycle without a good reply.
        {"BEE", 1.0f, 1.0f, false},
        {"BS", 0.0f, 0.0f, true},
        // More successes than attempts (a reset between the cycle's start and
        // its reply) gives 0, never a negative rate.
        {"BRSS", 0.0f, untouched, true},
        {"BRSBSS", 0.0f, 0.0f, true},
        // A reset keeps the answered flag.
        {"BSR", untouched, untouched, true},
        {"BSB", 0.0f, 0.5f, false},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        CommunicationErrorRate rate;
        Play(rate, rows[i].script);
        float errorRate = untouched;
        float systemErrorRate = untouched;
        rate.GetRates(&errorRate, &systemErrorRate);
        EXPECT_FLOAT_EQ(errorRate, rows[i].errorRate) << "row " << i << " script " << rows[i].script;
        EXPECT_FLOAT_EQ(systemErrorRate, rows[i].systemErrorRate) << "row " << i << " script " << rows[i].script;
        EXPECT_EQ(rate.IsAnswered(), rows[i].answered) << "row " << i << " script " << rows[i].script;
    }
}

TEST(CommunicationErrorRateTest, CountsResetAndNullOutputs)
{
    CommunicationErrorRate rate;
    Play(rate, "BEEBS");
    CommunicationErrorRate::Counts counts = rate.GetCounts();
    EXPECT_EQ(counts.total, 3u);
    EXPECT_EQ(counts.errors, 2u);
    EXPECT_EQ(counts.attempts, 2u);
    EXPECT_EQ(counts.successes, 1u);

    float systemErrorRate = -1.0f;
    rate.GetRates(nullptr, &systemErrorRate);
    EXPECT_FLOAT_EQ(systemErrorRate, 0.5f);
    float errorRate = -1.0f;
    rate.GetRates(&errorRate, nullptr);
    EXPECT_FLOAT_EQ(errorRate, 2.0f / 3.0f);

    counts = rate.GetRatesAndReset(nullptr, nullptr);
    EXPECT_EQ(counts.total, 3u);
    counts = rate.GetCounts();
    EXPECT_EQ(counts.total + counts.errors + counts.attempts + counts.successes, 0u);
    EXPECT_TRUE(rate.IsAnswered());
}

// Reading the rates and resetting them in two steps loses every count made
// in between from both log lines; the one-step read must lose none.
TEST(CommunicationErrorRateTest, NoCountLostToConcurrentReadAndReset)
{
    CommunicationErrorRate rate;
    constexpr int kThreads = 3;
    constexpr int kCycles = 20000;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> counters;
    for (int t = 0; t < kThreads; ++t) {
        counters.emplace_back([&rate, &running, t] {
            for (int i = 0; i < kCycles; ++i) {
                rate.BeginCycle();
                if ((i + t) % 3 == 0) {
                    rate.CountError();
                } else {
                    rate.CountSuccess();
                }
                (void)rate.IsAnswered();
            }
            --running;
        });
    }
    std::uint64_t total = 0;
    std::uint64_t errors = 0;
    std::uint64_t attempts = 0;
    std::uint64_t successes = 0;
    auto add = [&](const CommunicationErrorRate::Counts& counts) {
        total += counts.total;
        errors += counts.errors;
        attempts += counts.attempts;
        successes += counts.successes;
    };
    while (running > 0) {
        float errorRate = 0.0f;
        float systemErrorRate = 0.0f;
        add(rate.GetRatesAndReset(&errorRate, &systemErrorRate));
        EXPECT_GE(errorRate, 0.0f);
        EXPECT_LE(errorRate, 1.0f);
        EXPECT_GE(systemErrorRate, 0.0f);
        EXPECT_LE(systemErrorRate, 1.0f);
    }
    for (auto& thread : counters) {
        thread.join();
    }
    add(rate.GetRatesAndReset(nullptr, nullptr));
    std::uint64_t expectedErrors = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kCycles; ++i) {
            expectedErrors += (i + t) % 3 == 0 ? 1 : 0;
        }
    }
    const std::uint64_t all = static_cast<std::uint64_t>(kThreads) * kCycles;
    EXPECT_EQ(attempts, all);
    EXPECT_EQ(total, all);
    EXPECT_EQ(errors, expectedErrors);
    EXPECT_EQ(successes, all - expectedErrors);
}

} // namespace
} // namespace tarn
