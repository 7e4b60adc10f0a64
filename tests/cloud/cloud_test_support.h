#pragma once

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

// 2023-11-14 22:13:20 UTC plus the given seconds.
inline TimeStampPtr FixedTime(int plusSeconds = 0)
{
    return std::make_shared<TimeStamp>(Poco::Timestamp::fromEpochTime(1700000000 + plusSeconds));
}

// The attribute value "*" in an expected tree stands for any value (a time
// of building, say).
inline bool SameAttributes(const XmlNode::AttributeMap& expected, const XmlNode::AttributeMap& actual)
{
    if (expected.size() != actual.size())
        return false;
    for (const auto& attribute : expected) {
        const auto found = actual.find(attribute.first);
        if (found == actual.end() || (attribute.second != "*" && attribute.second != found->second))
            return false;
    }
    return true;
}

inline std::string NodeDifference(const XmlNode& expected, const XmlNode& actual, const std::string& where)
{
    const std::string here = where + "/" + expected.name;
    if (expected.name != actual.name)
        return here + ": element named [" + actual.name + "]";
    if (!SameAttributes(expected.attributes, actual.attributes)) {
        std::string attributes;
        for (const auto& attribute : actual.attributes)
            attributes += " " + attribute.first + "=[" + attribute.second + "]";
        return here + ": attributes" + attributes;
    }
    if (expected.children.size() != actual.children.size())
        return here + ": " + std::to_string(actual.children.size()) + " children";
    // Pretty printing puts white space between children; only leaf texts count.
    if (expected.children.empty() && expected.value != actual.value)
        return here + ": text [" + actual.value + "]";
    for (std::size_t i = 0; i < expected.children.size(); ++i) {
        const std::string difference = NodeDifference(*expected.children[i], *actual.children[i], here);
        if (!difference.empty())
            return difference;
    }
    return std::string();
}

// Empty when both texts parse into the same tree (names, attributes in any
// order, leaf texts); otherwise where they differ. An expected attribute
// value "*" matches any value.
inline std::string TreeDifference(const std::string& expectedXml, const std::string& actualXml)
{
    std::string error;
    const XmlNodePtr expected = XmlNode::ParseText(expectedXml, &error, false);
    if (!expected)
        return "expected text does not parse: " + error;
    const XmlNodePtr actual = XmlNode::ParseText(actualXml, &error, false);
    if (!actual)
        return "written text does not parse: " + error;
    return NodeDifference(*expected, *actual, std::string());
}

// Runs xmllint --noout on the files; empty when every one is well-formed,
// otherwise what xmllint said.
inline std::string XmllintErrors(const std::vector<std::string>& files)
{
    std::vector<std::string> arguments{"--noout"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    Poco::Pipe errors;
    Poco::ProcessHandle process = Poco::Process::launch("xmllint", arguments, nullptr, nullptr, &errors);
    Poco::PipeInputStream in(errors);
    std::string said;
    Poco::StreamCopier::copyToString(in, said);
    const int exitCode = process.wait();
    if (exitCode == 0 && said.empty())
        return std::string();
    return "xmllint exit " + std::to_string(exitCode) + ": " + said;
}

// Takes the plant settings of the text over as the process-wide settings.
inline bool LoadSettings(const std::string& loggerXml)
{
    return SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseText(loggerXml));
}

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
