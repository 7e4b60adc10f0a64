#include "common/system_error_hook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tarn {
namespace {

using Kind = SystemErrorHook::Kind;

// Other tests of this binary may have queued reports; start from none.
void DrainQueue()
{
    SystemErrorHook::SetReporter([](Kind) {});
    SystemErrorHook::SetReporter(nullptr);
}

TEST(SystemErrorHookTest, QueuesEachKindOnceUntilAReporterIsInstalled)
{
    DrainQueue();
    SystemErrorHook::Report(Kind::FileOperation);
    SystemErrorHook::Report(Kind::Database);
    SystemErrorHook::Report(Kind::FileOperation);
    SystemErrorHook::Report(Kind::SdCard);

    std::vector<Kind> got;
    SystemErrorHook::SetReporter([&got](Kind kind) { got.push_back(kind); });
    EXPECT_EQ(got, (std::vector<Kind>{Kind::FileOperation, Kind::Database, Kind::SdCard}));

    // Once installed, every report goes straight through.
    SystemErrorHook::Report(Kind::FileOperation);
    SystemErrorHook::Report(Kind::FileOperation);
    EXPECT_EQ(got.size(), 5u);

    // Uninstalled: queued again, and the old reporter is not called.
    SystemErrorHook::SetReporter(nullptr);
    SystemErrorHook::Report(Kind::AbnormalRestart);
    EXPECT_EQ(got.size(), 5u);
    std::vector<Kind> later;
    SystemErrorHook::SetReporter([&later](Kind kind) { later.push_back(kind); });
    EXPECT_EQ(later, std::vector<Kind>{Kind::AbnormalRestart});
    SystemErrorHook::SetReporter(nullptr);
}

TEST(SystemErrorHookTest, ReporterRunsWithoutTheHookLock)
{
    DrainQueue();
    std::vector<Kind> got;
    // A reporter that reports again and swaps reporters would deadlock if the
    // hook held its lock while calling it.
    SystemErrorHook::SetReporter([&got](Kind kind) {
        got.push_back(kind);
        if (kind == Kind::FileOperation)
            SystemErrorHook::Report(Kind::SdCard);
    });
    SystemErrorHook::Report(Kind::FileOperation);
    EXPECT_EQ(got, (std::vector<Kind>{Kind::FileOperation, Kind::SdCard}));

    SystemErrorHook::SetReporter([](Kind) {
        SystemErrorHook::SetReporter(nullptr);
        throw std::runtime_error("reporter failed");
    });
    EXPECT_NO_THROW(SystemErrorHook::Report(Kind::Database));
    // The throwing reporter uninstalled itself, so this one is queued.
    SystemErrorHook::Report(Kind::Database);
    std::vector<Kind> queued;
    SystemErrorHook::SetReporter([&queued](Kind kind) { queued.push_back(kind); });
    EXPECT_EQ(queued, std::vector<Kind>{Kind::Database});
    SystemErrorHook::SetReporter(nullptr);
}

TEST(SystemErrorHookTest, ConcurrentReportsBeforeInstallQueueOnce)
{
    DrainQueue();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([] {
            for (int n = 0; n < 100; ++n)
                SystemErrorHook::Report(n % 2 == 0 ? Kind::FileOperation : Kind::Database);
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::mutex mutex;
    std::vector<Kind> got;
    SystemErrorHook::SetReporter([&](Kind kind) {
        std::lock_guard<std::mutex> lock(mutex);
        got.push_back(kind);
    });
    SystemErrorHook::SetReporter(nullptr);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0], got[1]);
}

} // namespace
} // namespace tarn
