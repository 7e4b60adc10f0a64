#include "command/receive_request_command_executor.h"

#include "command/command_test_support.h"
#include "common/constants.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace test {
namespace {

// Which requests wait for which: the commands here stand in for the table's
// commands under their names and hold their place until the gate opens.
class Gate
{
public:
    // Blocks until Open; counts who is inside.
    void Pass(const std::string& name)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++inside_[name];
        changed_.notify_all();
        // Bounded, so a test that fails never hangs the suite.
        changed_.wait_for(lock, std::chrono::seconds(120), [&] { return open_; });
        --inside_[name];
        ++done_[name];
        changed_.notify_all();
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool WaitInside(const std::string& name, int count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return inside_[name] >= count; });
    }
    int Done(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return done_[name];
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::map<std::string, int> inside_;
    std::map<std::string, int> done_;
};

class GatedCommand : public ReceiveRequestCommand
{
public:
    GatedCommand(const std::string& id, const std::string& name, const Poco::XML::Node* data, Gate* gate)
        : ReceiveRequestCommand(id, name, data), gate_(gate)
    {
    }
    SendReplyCommandPtr Execute() override
    {
        if (gate_ != nullptr)
            gate_->Pass(GetName());
        return CreateSuccessReply();
    }

private:
    Gate* gate_;
};

// Replies collected from threads, each request on a thread of its own as
// the HTTP server's workers run them.
class Clients
{
public:
    ~Clients() { Join(); }
    void Send(const std::string& id, const std::string& name, const std::string& data = "")
    {
        const std::string request = RequestText(id.c_str(), name, data);
        threads_.emplace_back([this, request] {
            ReplyFields reply = ParseReply(ExecuteText(request));
            std::lock_guard<std::mutex> lock(mutex_);
            replies_.push_back(reply);
            changed_.notify_all();
        });
    }
    // Waits until count replies with the code have come.
    bool WaitFor(const std::string& code, size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return CountLocked(code) >= count; });
    }
    size_t Count(const std::string& code)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return CountLocked(code);
    }
    std::vector<ReplyFields> Replies()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return replies_;
    }
    void Join()
    {
        for (std::thread& thread : threads_)
            thread.join();
        threads_.clear();
    }

private:
    size_t CountLocked(const std::string& code) const
    {
        size_t n = 0;
        for (const ReplyFields& reply : replies_)
            n += reply.code == code ? 1 : 0;
        return n;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ReplyFields> replies_;
    std::vector<std::thread> threads_;
};

// True once the condition holds; false after a minute, so that a failing
// test never hangs the suite.
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Commands of the given names wait at the gate; every other name answers
// SUCCESS at once.
ScopedCommandFactory GatedFactory(Gate& gate, const std::vector<std::string>& gated)
{
    return ScopedCommandFactory([&gate, gated](const std::string& id, const std::string& name,
                                               const Poco::XML::Node* data) -> ReceiveRequestCommandPtr {
        bool waits = false;
        for (const std::string& one : gated)
            waits = waits || one == name;
        return std::make_shared<GatedCommand>(id, name, data, waits ? &gate : nullptr);
    });
}

// Six transfers that hung queued on the command lock one after another, and a
// Restart sent after them waited for all six.
TEST(CommandAdmission, OneTransferAtATimeAndNoneHoldsUpTheLifecycleCommands)
{
    Gate gate;
    const ScopedCommandFactory factory = GatedFactory(gate, {kCommandSaveFile});
    LogCapture log;
    Clients clients;
    clients.Send("1", kCommandSaveFile, Param("1", "remote.txt") + Param("2", "/tmp/local.txt"));
    ASSERT_TRUE(gate.WaitInside(kCommandSaveFile, 1));

    // Every transfer, whatever its kind, is refused at once while one runs.
    struct Refused {
        std::string name;
        std::string data;
        std::string message;
    };
    const std::vector<Refused> refused = {
        {kCommandSaveFile, Param("1", "a.txt") + Param("2", "/tmp/a.txt"), "It is already being sent. [a.txt] [/tmp/a.txt]"},
        {kCommandUploadFile, Param("1", "/tmp/b.txt") + Param("2", "b.txt"), "It is already being sent. [/tmp/b.txt] [b.txt]"},
        {kCommandUploadNormalLog, Param("1", "log.txt"), "It is already being sent. [log.txt] []"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        const std::string request = RequestText("7", r.name, r.data);
        ExpectReply(request, ExecuteText(request), "FAILURE", kResultCode701, r.message);
    }
    // The lifecycle commands and the other state changes run meanwhile.
    for (const std::string& name : {kCommandRestart, kCommandRestartPcs, kCommandNetworkReset,
                                    kCommandLoggingStopForLogger, kCommandSetDateForLogger,
                                    kCommandSettingEditEndForLogger}) {
        SCOPED_TRACE(name);
        const std::string request = RequestText("8", name);
        ExpectReply(request, ExecuteText(request), "SUCCESS", "", "");
    }
    EXPECT_EQ(0, gate.Done(kCommandSaveFile));
    EXPECT_TRUE(log.Contains("[WARN] ReceiveRequestCommandExecutor It is already being sent. [a.txt] [/tmp/a.txt]"))
        << log.Text();

    gate.Open();
    clients.Join();
    ASSERT_EQ(1u, clients.Replies().size());
    EXPECT_EQ("SUCCESS", clients.Replies()[0].status);
    // The slot is free again.
    const std::string next = RequestText("9", kCommandUploadFile, Param("1", "/tmp/c.txt") + Param("2", "c.txt"));
    ExpectReply(next, ExecuteText(next), "SUCCESS", "", "");
}

// Twenty requests queued on the command lock took twenty of the HTTP
// server's sixteen workers, so even a page waited for them.
TEST(CommandAdmission, BeyondEightWaitersAStateChangeIsRefusedAtOnceAndReadsStillRun)
{
    Gate gate;
    const ScopedCommandFactory factory = GatedFactory(gate, {kCommandDeviceComConfirmForLogger});
    Clients clients;
    clients.Send("0", kCommandDeviceComConfirmForLogger);
    ASSERT_TRUE(gate.WaitInside(kCommandDeviceComConfirmForLogger, 1));

    constexpr int kQueued = 20;
    constexpr size_t kWaiters = 8;
    for (int i = 1; i <= kQueued; ++i)
        clients.Send(std::to_string(i), i % 2 == 0 ? kCommandDeviceComConfirmForLogger : kCommandDeviceChangeForLogger);
    // The lock stays taken, so exactly the requests beyond the bound are
    // answered, each at once.
    ASSERT_TRUE(clients.WaitFor(kResultCode401, kQueued - kWaiters));
    for (const std::string& name : {kCommandGetLoggerStateForLogger, kCommandSendConfig,
                                    kCommandGetDeviceCommunicationState}) {
        SCOPED_TRACE(name);
        const std::string request = RequestText("50", name);
        ExpectReply(request, ExecuteText(request), "SUCCESS", "", "");
    }
    EXPECT_EQ(kQueued - kWaiters, clients.Replies().size());
    for (const ReplyFields& reply : clients.Replies()) {
        EXPECT_EQ("FAILURE", reply.status);
        EXPECT_NE(std::string::npos, reply.message.find("Too many commands waiting. [")) << Describe(reply);
    }

    gate.Open();
    clients.Join();
    EXPECT_EQ(static_cast<size_t>(kQueued + 1), clients.Replies().size());
    EXPECT_EQ(kQueued - kWaiters, clients.Count(kResultCode401));
    // The waiters ran once the lock was free, and the bound is whole again.
    EXPECT_EQ(kWaiters + 1, clients.Count(""));
    const std::string after = RequestText("60", kCommandDeviceChangeForLogger);
    ExpectReply(after, ExecuteText(after), "SUCCESS", "", "");
}

// With eight commands waiting for the command lock behind one that waited on
// the cloud, "Restart" was refused ("Too many commands waiting.") and the
// box not rebooted, and so was the settings reset of the maintenance page.
TEST(CommandAdmission, NoNumberOfWaitingCommandsRefusesTheRebootOrTheLifecycleLane)
{
    Gate gate;
    const ScopedCommandFactory factory =
        GatedFactory(gate, {kCommandDeviceChangeForLogger, kCommandNetworkReset, kCommandLoggingStopForLogger,
                            kCommandRestartPcs});
    Clients clients;
    clients.Send("0", kCommandDeviceChangeForLogger);
    ASSERT_TRUE(gate.WaitInside(kCommandDeviceChangeForLogger, 1));
    constexpr size_t kWaiters = 8;
    for (size_t i = 1; i <= kWaiters + 1; ++i)
        clients.Send(std::to_string(i), kCommandDeviceChangeForLogger);
    // The command lock's bound is full: the ninth is refused.
    ASSERT_TRUE(clients.WaitFor(kResultCode401, 1));

    // The reply of a request that must not wait for the gate; a request
    // that does wait fails the test and opens the gate, so that it ends.
    const auto answer = [&gate](const std::string& request, bool asLifecycle) {
        std::future<std::string> reply = std::async(std::launch::async, [request, asLifecycle] {
            return asLifecycle ? ReceiveRequestCommandExecutor().ExecuteAsLifecycle(request, "/ResetLogger")
                               : ExecuteText(request);
        });
        if (reply.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "waited: " << request;
            gate.Open();
        }
        return reply.get();
    };
    // Every lifecycle command, and the reset run as one, runs meanwhile.
    for (const std::string& name : {kCommandRestart, kCommandLoggingStartForLogger, kCommandUpdateApkForLogger,
                                    kCommandSetDateForLogger}) {
        SCOPED_TRACE(name);
        const std::string request = RequestText("8", name);
        ExpectReply(request, answer(request, false), "SUCCESS", "", "");
    }
    const std::string reset = RequestText("9", kCommandSettingEditEndForLogger);
    ExpectReply(reset, answer(reset, true), "SUCCESS", "", "");
    EXPECT_EQ(0, gate.Done(kCommandDeviceChangeForLogger));

    // The lifecycle lane runs one at a time, with a bound of its own; the
    // reboot runs beside it whatever waits there. The network reset is the
    // one that takes its time here.
    clients.Send("20", kCommandNetworkReset);
    ASSERT_TRUE(gate.WaitInside(kCommandNetworkReset, 1));
    constexpr size_t kLifecycleWaiters = 4;
    for (size_t i = 1; i <= kLifecycleWaiters + 1; ++i)
        clients.Send(std::to_string(20 + i), kCommandNetworkReset);
    ASSERT_TRUE(clients.WaitFor(kResultCode401, 2));
    EXPECT_EQ(0, gate.Done(kCommandNetworkReset));
    const std::string restart = RequestText("30", kCommandRestart);
    ExpectReply(restart, answer(restart, false), "SUCCESS", "", "");
    // A refusal names the request refused: the page for the reset it runs.
    const std::string date = RequestText("31", kCommandSetDateForLogger);
    ExpectReply(date, answer(date, false), "FAILURE", kResultCode401, "Too many commands waiting. [SetDateForLogger]");
    ExpectReply(reset, answer(reset, true), "FAILURE", kResultCode401, "Too many commands waiting. [/ResetLogger]");

    // Logging's stop and the PCS restart have no failure answer: with the
    // lane full they wait, and one equal to a request already waiting takes
    // that one's result instead of running again.
    int waiting = static_cast<int>(kLifecycleWaiters);
    const auto sendWaiting = [&](const std::string& id, const std::string& name, const std::string& data) {
        clients.Send(id, name, data);
        ++waiting;
        return WaitUntil([&] { return ReceiveRequestCommandExecutor::LifecycleWaitingForTest() >= waiting; });
    };
    ASSERT_TRUE(sendWaiting("40", kCommandLoggingStopForLogger, ""));
    ASSERT_TRUE(sendWaiting("41", kCommandRestartPcs, Param("1", "0101")));
    ASSERT_TRUE(sendWaiting("42", kCommandLoggingStopForLogger, ""));
    ASSERT_TRUE(sendWaiting("43", kCommandRestartPcs, Param("1", "0101")));
    ASSERT_TRUE(sendWaiting("44", kCommandRestartPcs, Param("1", "0102")));
    EXPECT_EQ(2u, clients.Count(kResultCode401));

    gate.Open();
    clients.Join();
    // Each lane ran all it admitted: 1 + 8 under the command lock, 1 + 4 in
    // the lifecycle lane, and one run for each distinct request beyond it.
    EXPECT_EQ(static_cast<int>(kWaiters + 1), gate.Done(kCommandDeviceChangeForLogger));
    EXPECT_EQ(static_cast<int>(kLifecycleWaiters + 1), gate.Done(kCommandNetworkReset));
    EXPECT_EQ(1, gate.Done(kCommandLoggingStopForLogger));
    EXPECT_EQ(2, gate.Done(kCommandRestartPcs));
    EXPECT_EQ(2u, clients.Count(kResultCode401));
    size_t taken = 0;
    for (const ReplyFields& reply : clients.Replies()) {
        if (reply.id.size() == 2 && reply.id[0] == '4') {
            EXPECT_EQ("SUCCESS", reply.status) << Describe(reply);
            ++taken;
        }
    }
    EXPECT_EQ(5u, taken);
    EXPECT_EQ(0, ReceiveRequestCommandExecutor::LifecycleWaitingForTest());
}

// Sixteen logging stops sent while a network reset held the lifecycle lane
// each held a thread of the HTTP server until the reset ended, equal ones
// too, so the pages and "Restart" found no worker. Given a way to answer
// later, a request that joins an equal one or would wait past the bound
// holds no thread; each is answered once, with its own id, when its turn
// ends.
TEST(CommandAdmission, LifecycleRequestsBeyondTheBoundWaitAsQueuedJobsHoldingNoThread)
{
    Gate gate;
    const ScopedCommandFactory factory =
        GatedFactory(gate, {kCommandNetworkReset, kCommandLoggingStopForLogger, kCommandRestartPcs});
    Clients clients;
    clients.Send("0", kCommandNetworkReset);
    ASSERT_TRUE(gate.WaitInside(kCommandNetworkReset, 1));

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::vector<ReplyFields>> later; // by the request's id
    std::vector<std::thread> holding;
    int answeredNow = 0;
    const auto send = [&](const std::string& id, const std::string& name, const std::string& data) {
        const std::string request = RequestText(id.c_str(), name, data);
        holding.emplace_back([&, request] {
            std::string reply;
            const bool now = ReceiveRequestCommandExecutor().Execute(
                request,
                [&](const std::string& text) {
                    ReplyFields fields = ParseReply(text);
                    std::lock_guard<std::mutex> lock(mutex);
                    later[fields.id].push_back(fields);
                    changed.notify_all();
                },
                nullptr, reply);
            std::lock_guard<std::mutex> lock(mutex);
            if (now) {
                ++answeredNow;
                later[ParseReply(reply).id].push_back(ParseReply(reply));
            }
            changed.notify_all();
        });
    };
    constexpr int kBound = 4;
    constexpr int kEach = 16;
    for (int i = 0; i < kEach; ++i)
        send("e" + std::to_string(i), kCommandLoggingStopForLogger, "");
    for (int i = 0; i < kEach; ++i)
        send("d" + std::to_string(i), kCommandRestartPcs, Param("1", "junk" + std::to_string(i)));
    ASSERT_TRUE(WaitUntil([] { return ReceiveRequestCommandExecutor::LifecycleWaitingForTest() == 2 * kEach; }));
    // One stop and three PCS restarts (or any four) hold their threads; the
    // others have returned.
    EXPECT_EQ(kBound, ReceiveRequestCommandExecutor::LifecycleThreadsWaitingForTest());
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(0, answeredNow);
        EXPECT_TRUE(later.empty());
    }
    // Nothing of it holds up the reboot.
    const std::string restart = RequestText("r", kCommandRestart);
    ExpectReply(restart, ExecuteText(restart), "SUCCESS", "", "");

    gate.Open();
    for (std::thread& thread : holding)
        thread.join();
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return later.size() == 2 * kEach; }));
        for (const auto& [id, replies] : later) {
            ASSERT_EQ(1u, replies.size()) << id;
            EXPECT_EQ("SUCCESS", replies[0].status) << Describe(replies[0]);
        }
        EXPECT_EQ(kBound, answeredNow);
    }
    clients.Join();
    // The equal stops ran once; each distinct PCS restart ran.
    EXPECT_EQ(1, gate.Done(kCommandLoggingStopForLogger));
    EXPECT_EQ(kEach, gate.Done(kCommandRestartPcs));
    EXPECT_EQ(0, ReceiveRequestCommandExecutor::LifecycleWaitingForTest());
}

// A waiting, joined or queued lifecycle request, or a state change waiting
// for the command lock, ran its command although its client had gone before
// its turn came.
TEST(CommandAdmission, ARequestWhoseClientIsGoneAtItsTurnIsNotRun)
{
    struct Sent
    {
        std::string id;
        std::string name;
        std::string data;
        bool gone;
    };
    struct Row
    {
        const char* what;
        std::vector<Sent> sent;
        // The runs of the counted commands, by id.
        std::map<std::string, int> runs;
    };
    const std::string stop = kCommandLoggingStopForLogger;
    const std::string start = kCommandLoggingStartForLogger;
    const std::string date = kCommandSetDateForLogger;
    const std::string change = kCommandDeviceChangeForLogger;
    // Four wait holding their threads (the lane's bound), an equal stop joins
    // one of them, a start past the bound is queued; a state change waits
    // for the command lock.
    const auto every = [&](const std::string& row, bool gone) {
        return std::vector<Sent>{
            {row + "w", stop, Param("1", "w" + row), gone}, {row + "o", stop, Param("1", "o" + row), gone},
            {row + "j", stop, Param("1", "o" + row), gone}, {row + "d", date, Param("1", "20240131235959"), gone},
            {row + "f", stop, Param("1", "f" + row), gone}, {row + "q", start, Param("1", "q" + row), gone},
            {row + "c", change, Param("1", "0101"), gone},
        };
    };
    const std::vector<Row> rows = {
        {"every client gone", every("a", true), {}},
        {"every client stays", every("b", false), {{"bw", 1}, {"bo", 1}, {"bd", 1}, {"bf", 1}, {"bq", 1}, {"bc", 1}}},
        {"the joiner gone, the one it joined stays",
         {{"co", stop, Param("1", "c"), false}, {"cj", stop, Param("1", "c"), true}},
         {{"co", 1}}},
        {"the one joined gone, its joiner stays",
         {{"do", stop, Param("1", "d"), true}, {"dj", stop, Param("1", "d"), false}},
         {{"do", 1}}},
    };
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        SCOPED_TRACE("row " + std::to_string(r) + " [" + row.what + "]");
        Gate gate;
        std::mutex mutex;
        std::condition_variable changed;
        std::map<std::string, int> runs;
        std::map<std::string, std::string> answers; // by the request's id
        const ScopedCommandFactory factory([&](const std::string& id, const std::string& name,
                                               const Poco::XML::Node* data) -> ReceiveRequestCommandPtr {
            if (name == kCommandNetworkReset || name == kCommandSettingEditStartForLogger)
                return std::make_shared<GatedCommand>(id, name, data, &gate);
            class Counted : public ReceiveRequestCommand
            {
            public:
                Counted(const std::string& id, const std::string& name, const Poco::XML::Node* data,
                        std::function<void(const std::string&)> count)
                    : ReceiveRequestCommand(id, name, data), count_(std::move(count))
                {
                }
                SendReplyCommandPtr Execute() override
                {
                    count_(GetId());
                    return CreateSuccessReply();
                }

            private:
                std::function<void(const std::string&)> count_;
            };
            return std::make_shared<Counted>(id, name, data, [&](const std::string& ran) {
                std::lock_guard<std::mutex> lock(mutex);
                ++runs[ran];
            });
        });
        // The lifecycle lane and the command lock are held.
        Clients holders;
        holders.Send("0", kCommandNetworkReset);
        holders.Send("1", kCommandSettingEditStartForLogger);
        ASSERT_TRUE(gate.WaitInside(kCommandNetworkReset, 1));
        ASSERT_TRUE(gate.WaitInside(kCommandSettingEditStartForLogger, 1));

        std::map<std::string, std::atomic<bool>> gone;
        for (const Sent& sent : row.sent)
            gone[sent.id] = false;
        std::vector<std::thread> threads;
        for (const Sent& sent : row.sent) {
            const std::string request = RequestText(sent.id.c_str(), sent.name, sent.data);
            const int waiting = ReceiveRequestCommandExecutor::LifecycleWaitingForTest();
            std::atomic<bool>& isGone = gone[sent.id];
            threads.emplace_back([&, request, id = sent.id] {
                std::string reply;
                const auto answer = [&, id](const std::string& text) {
                    std::lock_guard<std::mutex> lock(mutex);
                    answers[id] = text;
                    changed.notify_all();
                };
                if (ReceiveRequestCommandExecutor().Execute(request, answer, [&isGone] { return !isGone; }, reply))
                    answer(reply);
            });
            // It waits before the next is sent.
            if (sent.name == change)
                ASSERT_TRUE(WaitUntil([] { return ReceiveRequestCommandExecutor::CommandWaitingForTest() == 1; }));
            else
                ASSERT_TRUE(WaitUntil(
                    [&] { return ReceiveRequestCommandExecutor::LifecycleWaitingForTest() > waiting; }))
                    << sent.id;
        }
        for (const Sent& sent : row.sent)
            gone[sent.id] = sent.gone;
        gate.Open();
        for (std::thread& thread : threads)
            thread.join();
        holders.Join();
        std::unique_lock<std::mutex> lock(mutex);
        // Every request is answered, those that stay with SUCCESS.
        ASSERT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(60), [&] { return answers.size() == row.sent.size(); }));
        for (const Sent& sent : row.sent) {
            if (!sent.gone) {
                EXPECT_EQ("SUCCESS", ParseReply(answers[sent.id]).status) << sent.id;
            }
        }
        EXPECT_EQ(row.runs, runs);
        EXPECT_EQ(0, ReceiveRequestCommandExecutor::LifecycleWaitingForTest());
    }
}

} // namespace
} // namespace test
} // namespace tarn
