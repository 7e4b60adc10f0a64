/*
 * Checks the lazy creation, the single instance and the teardown of objects reached through
 * SingletonHolder. The sample services have private constructors and a GetInstance that forwards
 * to the holder, and some leave counts or names in static state that the tests read afterwards.
 * The steps that empty or fill the process-wide SingletonRegistry are plain functions returning
 * the number of the step that failed, or 0, and a death test turns that number into the exit code
 * of a child process.
 */
#include "app/runtime/singleton.h"
#include "app/runtime/singleton_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace {

class SlowService
{
public:
    static SlowService* GetInstance() { return SingletonHolder<SlowService>::Get(); }
    // Atomic because a second, unwanted construction would come from another thread at the same
    // moment.
    static inline std::atomic<int> constructed{0};
    virtual ~SlowService() = default;

private:
    friend class SingletonHolder<SlowService>;
    SlowService()
    {
        ++constructed;
        // Keeps the other callers waiting inside the first call.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
};

TEST(SingletonTest, ConcurrentFirstCallsConstructOnce)
{
    constexpr int kThreads = 8;
    std::mutex mutex;
    std::condition_variable start;
    bool go = false;
    // Sized before the threads start, so each thread writes its own element and needs no lock for
    // it.
    std::vector<SlowService*> got(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The predicate also lets through a thread that takes the lock only after
                // notify_all, since it finds go already true.
                start.wait(lock, [&] { return go; });
            }
            got[i] = SlowService::GetInstance();
        });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        go = true;
    }
    start.notify_all();
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(SlowService::constructed.load(), 1);
    ASSERT_NE(got[0], nullptr);
    for (int i = 1; i < kThreads; ++i)
        EXPECT_EQ(got[i], got[0]) << "thread " << i;
    EXPECT_EQ(SlowService::GetInstance(), got[0]);
}

class FlakyService
{
public:
    static FlakyService* GetInstance() { return SingletonHolder<FlakyService>::Get(); }
    // With 2 the first two constructions throw (2 to 1, 1 to 0) and the third succeeds, so
    // attempts ends at 3.
    static inline int failuresLeft = 2;
    static inline int attempts = 0;
    virtual ~FlakyService() = default;

private:
    friend class SingletonHolder<FlakyService>;
    FlakyService()
    {
        ++attempts;
        if (failuresLeft > 0) {
            --failuresLeft;
            throw std::runtime_error("settings folder missing");
        }
    }
};

TEST(SingletonTest, ThrowingConstructorLeavesItUnsetSoALaterCallRetries)
{
    // Taken as a baseline because other tests in this process may already have registered
    // singletons.
    const std::uint32_t registered = SingletonRegistry::GetCount();
    EXPECT_THROW(FlakyService::GetInstance(), std::runtime_error);
    EXPECT_THROW(FlakyService::GetInstance(), std::runtime_error);
    EXPECT_EQ(SingletonRegistry::GetCount(), registered);

    FlakyService* instance = FlakyService::GetInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(FlakyService::GetInstance(), instance);
    EXPECT_EQ(FlakyService::attempts, 3);
    EXPECT_EQ(SingletonRegistry::GetCount(), registered + 1);
}

class SelfReferringService
{
public:
    static SelfReferringService* GetInstance() { return SingletonHolder<SelfReferringService>::Get(); }
    virtual ~SelfReferringService() = default;

private:
    friend class SingletonHolder<SelfReferringService>;
    // The nested call arrives in the same thread while the outer call is still constructing the
    // object.
    SelfReferringService() { GetInstance(); }
};

// A constructor reaching its own accessor hung the process at start-up.
TEST(SingletonTest, AccessFromOwnConstructorThrowsInsteadOfHanging)
{
    try {
        SelfReferringService::GetInstance();
        ADD_FAILURE() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::make_error_code(std::errc::resource_deadlock_would_occur));
    }
}

// Shared by the instantiations of OrderedService, so the order of destruction across different
// types shows in one list.
std::vector<std::string>& DestroyedNames()
{
    static std::vector<std::string> names;
    return names;
}

// Each N is a type of its own and therefore has its own singleton.
template <int N>
class OrderedService
{
public:
    static OrderedService* GetInstance() { return SingletonHolder<OrderedService>::Get(); }
    virtual ~OrderedService() { DestroyedNames().push_back("service" + std::to_string(N)); }

private:
    friend class SingletonHolder<OrderedService>;
    OrderedService() = default;
};

// The registry is process-wide, so the tests that empty or fill it run in a
// child process of their own.
class SingletonRegistryTest : public ::testing::Test
{
protected:
    // In this style the child runs the test binary afresh for the one death test, so singletons
    // made by other tests are not in its registry and exact counts can be checked.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

int DestroyAllInReverseOrder()
{
    // Created in the order 2, 1, 3, so the expected 3, 1, 2 cannot come from sorting by number
    // either way. The repeated call for 2 must not register it again or move it.
    auto* second = OrderedService<2>::GetInstance();
    OrderedService<1>::GetInstance();
    OrderedService<3>::GetInstance();
    if (OrderedService<2>::GetInstance() != second)
        return 1;
    SingletonRegistry::DestroyAll();
    if (SingletonRegistry::GetCount() != 0)
        return 2;
    if (DestroyedNames() != std::vector<std::string>{"service3", "service1", "service2"})
        return 3;
    // Destroyed singletons are created anew on the next use.
    OrderedService<1>::GetInstance();
    if (SingletonRegistry::GetCount() != 1)
        return 4;
    SingletonRegistry::DestroyAll();
    // Three names from the first teardown and service1 once more make four; the further DestroyAll
    // on an empty registry must add none.
    if (DestroyedNames().size() != 4)
        return 5;
    SingletonRegistry::DestroyAll();
    return DestroyedNames().size() == 4 ? 0 : 6;
}

TEST_F(SingletonRegistryTest, DestroyAllDestroysInReverseOrderAndEmptiesTheTable)
{
    EXPECT_EXIT(std::exit(DestroyAllInReverseOrder()), ::testing::ExitedWithCode(0), "");
}

std::atomic<int> g_noopCalls{0};
void Noop()
{
    ++g_noopCalls;
}

int FillConcurrentlyThenRefuse()
{
    SingletonRegistry::DestroyAll();
    constexpr int kThreads = 8;
    // The shares fill the table exactly only while kMaxEntries is a multiple of kThreads;
    // otherwise the count check below fails.
    const int perThread = static_cast<int>(SingletonRegistry::kMaxEntries) / kThreads;
    std::vector<std::thread> threads;
    std::atomic<int> refused{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                if (!SingletonRegistry::Add(&Noop))
                    ++refused;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    if (refused != 0 || SingletonRegistry::GetCount() != SingletonRegistry::kMaxEntries)
        return 1;
    // The table is full here, so even a valid function has to be refused, and the count must stay
    // as it was.
    if (SingletonRegistry::Add(&Noop) || SingletonRegistry::Add(nullptr))
        return 2;
    if (SingletonRegistry::GetCount() != SingletonRegistry::kMaxEntries)
        return 3;
    SingletonRegistry::DestroyAll();
    // The same function was added kMaxEntries times. Equal counts show that duplicates are kept,
    // that each entry is called once, and that the refused Add left nothing behind.
    return g_noopCalls == static_cast<int>(SingletonRegistry::kMaxEntries) ? 0 : 4;
}

TEST_F(SingletonRegistryTest, AcceptsConcurrentRegistrationsUpToTheLimit)
{
    EXPECT_EXIT(std::exit(FillConcurrentlyThenRefuse()), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tarn
