#pragma once

// Commands of the local-server tests, made by the executor's test factory:
// one that counts its runs by request id, one that holds its worker until
// the test releases it.

#include "command/command_test_support.h"
#include "command/receive_request_command.h"
#include "http/http_test_support.h"
#include "http/logger_server.h"

#include <Poco/Semaphore.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace tarn {
namespace test {

inline const char kCounted[] = "CountedForTest";
inline const char kBlocking[] = "BlockingForTest";

// The ids of the counted commands that ran; the blocking commands that
// started, and the places that let them finish.
inline std::mutex ranMutex;
inline std::condition_variable ranChanged;
inline std::multiset<std::string> ran;
inline int blocked = 0;
inline Poco::Semaphore release(0, 64);

class CountedCommand : public ReceiveRequestCommand
{
public:
    using ReceiveRequestCommand::ReceiveRequestCommand;
    SendReplyCommandPtr Execute() override
    {
        std::lock_guard<std::mutex> lock(ranMutex);
        ran.insert(GetId());
        ranChanged.notify_all();
        return CreateSuccessReply();
    }
};

class BlockingCommand : public ReceiveRequestCommand
{
public:
    // However slow the machine, a test releases it before.
    static constexpr long kHoldMs = 30000;

    using ReceiveRequestCommand::ReceiveRequestCommand;
    SendReplyCommandPtr Execute() override
    {
        {
            std::lock_guard<std::mutex> lock(ranMutex);
            ++blocked;
            ranChanged.notify_all();
        }
        release.tryWait(kHoldMs);
        return CreateSuccessReply();
    }
};

inline ReceiveRequestCommandPtr MakeTestCommand(const std::string& id, const std::string& name,
                                                const Poco::XML::Node* data)
{
    if (name == kCounted)
        return std::make_shared<CountedCommand>(id, name, data);
    if (name == kBlocking)
        return std::make_shared<BlockingCommand>(id, name, data);
    return nullptr;
}

inline std::size_t Runs(const std::string& id)
{
    std::lock_guard<std::mutex> lock(ranMutex);
    return ran.count(id);
}

// Forgets the runs of the tests before.
inline void ResetTestCommands()
{
    std::lock_guard<std::mutex> lock(ranMutex);
    ran.clear();
    blocked = 0;
}

// A server on loopback whose executor makes the commands above.
class TestCommandServerSuite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetTestCommands();
        factory_ = std::make_unique<ScopedCommandFactory>(&MakeTestCommand);
    }

    void StartServer(int timeoutMs)
    {
        server_ = StartedServer(timeoutMs);
        ASSERT_TRUE(server_ != nullptr);
        port_ = server_->GetPort();
    }

    std::unique_ptr<ScopedCommandFactory> factory_;
    std::unique_ptr<LoggerServer> server_;
    Poco::UInt16 port_ = 0;
};

} // namespace test
} // namespace tarn
