#pragma once

#include "cloud/document/document_test_support.h"
#include "cloud/server_send_command_request.h"
#include "common/time_stamp.h"
#include "common/xml_node.h"
#include "config/system_setting_xml_manager.h"
#include "fake_cloud/fake_cloud.h"

#include <gtest/gtest.h>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>
#include <Poco/Timestamp.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tarn {
namespace test {

inline FakeCloud::Rule CloudRule(FakeCloud::Rule::Action action, const std::string& reply = std::string(),
                                 long delayMs = 0)
{
    FakeCloud::Rule rule;
    rule.action = action;
    rule.reply = reply;
    rule.delayMs = delayMs;
    return rule;
}

// Base of the test suites that talk to cloud stand-ins on loopback: the
// exchange's pause is off while the suite runs, and its clouds are started
// before its first test and stopped after its last. cloud_ is the first.
class FakeCloudSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { StartClouds(1); }
    static void TearDownTestSuite()
    {
        clouds_.clear();
        cloud_ = nullptr;
        ServerSendCommandRequest::SetPauseForTest(100);
    }
    static void StartClouds(std::size_t count)
    {
        ServerSendCommandRequest::SetPauseForTest(0);
        for (std::size_t i = 0; i < count; ++i) {
            clouds_.push_back(std::make_unique<FakeCloud>(FakeCloud::Options{}));
            ASSERT_TRUE(clouds_.back()->Start());
        }
        cloud_ = clouds_.front().get();
    }

    static inline std::vector<std::unique_ptr<FakeCloud>> clouds_;
    static inline FakeCloud* cloud_ = nullptr;
};

// A loopback port with nobody listening.
inline int ClosedPort()
{
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    const int port = socket.address().port();
    socket.close();
    return port;
}

// Sets an environment variable while it lives, then puts the old state back.
class ScopedEnv
{
public:
    ScopedEnv(const std::string& name, const std::string& value) : name_(name)
    {
        const char* old = std::getenv(name.c_str());
        hadValue_ = old != nullptr;
        if (hadValue_)
            old_ = old;
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (hadValue_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadValue_ = false;
};

// The first word of each line of the cloud library's call log.
inline std::vector<std::string> CallNames(const std::string& path)
{
    std::vector<std::string> names;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        names.push_back(name);
    }
    return names;
}

inline std::string Joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

} // namespace test
} // namespace tarn
