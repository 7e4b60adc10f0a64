/*
 * Runs requests through the queue against a fake cloud and checks the result, the log and the
 * calls to the messaging library. A test builds a request, queues it with Exchange and blocks on
 * its future until a result arrives. The fake cloud is shared, so tests clear its rules and
 * compare request counts with an earlier count, or start a cloud of their own. Settings must be
 * loaded before a request is built, because it takes its URL from them. Environment variables set
 * the library's timeout, force a failure and name the file that records its calls.
 */
#include "cloud/cloud_test_support.h"
#include "cloud/document/command_document.h"
#include "cloud/document/request_data_element.h"
#include "cloud/document/request_xml_node_data_element.h"
#include "cloud/document/simple_element.h"
#include "cloud/send_request_command.h"
#include "cloud/server_send_command_request.h"
#include "cloud/server_send_manager.h"
#include "app/runtime/channel.h"
#include "cloudmsg_standin.h"
#include "fake_cloud/fake_cloud.h"
#include "log/log_text.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <Poco/File.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace tarn {
namespace {

const ::testing::Environment* const kBoxRoot = test::AddBoxRootEnvironment();

using Action = FakeCloud::Rule::Action;

std::string Settings(const std::string& url)
{
    return R"(<logger loggerId="LG1" plantId="PL1" serial="SN1"><general><serverUrl>)" + url +
           "</serverUrl></general></logger>";
}

ServerSendCommandRequest::Ptr MakeRequest(const std::string& id, const std::string& command,
                                          PVXMLElementPtr requestData = std::make_shared<RequestDataElement>())
{
    return new ServerSendCommandRequest(
        std::make_unique<SendRequestCommand>(MakeCommandRequestDocument(id, command, std::move(requestData))));
}

// The text inside is not escaped, so a caller can put in broken or unusual XML. The id is fixed at
// 1, the id of the requests in the outcome table.
std::string CommandResponse(const std::string& inside)
{
    return "<?xml version=\"1.0\"?>\n<commandResponse id=\"1\">" + inside + "</commandResponse>";
}

// A SUCCESS reply of exactly n bytes (comment padding).
std::string ReplyOfSize(std::size_t n)
{
    std::string reply = CommandResponse("<status>SUCCESS</status>") + "<!--";
    // The text so far is 92 bytes and the closing mark takes 3, so n = 65535 needs 65440 x's: 92 +
    // 65440 + 3 = 65535. n must be at least 95, or the unsigned subtraction wraps to a huge count.
    reply += std::string(n - reply.size() - 3, 'x');
    return reply + "-->";
}

class ServerSendPipelineTest : public test::FakeCloudSuite
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::LoadSettings(Settings(cloud_->GetUrl())));
        cloud_->ClearRules();
    }
    void TearDown() override { SystemSettingXmlManager::GetInstance()->ReleaseAll(); }

    static SendRequestResultPtr Exchange(ServerSendCommandRequest::Ptr request)
    {
        // get() has no time limit: a request that is not completed hangs the test here instead of
        // failing it, so failing paths have to deliver a result too.
        std::future<SendRequestResultPtr> future = ServerSendManager::GetInstance()->Enqueue(request);
        return future.get();
    }

    test::TempDir dir_;
};

TEST_F(ServerSendPipelineTest, ExchangeOutcomes)
{
    // Expected after some failed sends as well as for a bad reply, because the empty reply they
    // leave also goes through the parser.
    const std::string kParse = "SendRequestResult Server response xml parse error. [";
    // destroy follows even a dataSend that fails; the table leaves it out just where initialize
    // itself fails.
    const std::string kAll = "initialize setup dataSend destroy";
    struct Case
    {
        const char* name;
        std::function<void(ServerSendCommandRequest&)> prepare; // rules are set on the command "Case"
        const char* fail;                                       // TARN_CLOUD_FAIL, or null
        // Tells how far the exchange got: 0 after a full exchange, and 1, 3 or 4 when initialize,
        // setup or dataSend fails. It is separate from success, so a FAILURE reply gives status 0
        // with success false.
        int status;
        bool success;
        std::vector<std::string> warns;
        std::vector<std::string> quiet; // texts that must not be logged
        std::string calls;
    };
    // Wraps a rule in a function for the prepare column. The rule is copied into the inner lambda
    // because that runs in the loop, after the parameter r is gone; cloud_ is static and needs no
    // capture.
    const auto rule = [](FakeCloud::Rule r) { return [r](ServerSendCommandRequest&) { cloud_->SetRule("Case", r); }; };
    const auto none = [](ServerSendCommandRequest&) {};
    const std::string closedUrl = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/";
    // The status must be exactly SUCCESS: a leading blank, or a first status of FAILURE, means no
    // success but logs no warning. A reply of 65535 bytes is accepted, while one more byte makes
    // dataSend fail and leaves the reply empty. A reply that does not parse, such as one with a
    // DOCTYPE or an undeclared entity, still has status 0 because the exchange itself worked.
    const std::vector<Case> cases = {
        {"SUCCESS", none, nullptr, 0, true, {}, {"Warn", "WARN"}, kAll},
        {"FAILURE", rule(test::CloudRule(Action::Failure)), nullptr, 0, false, {}, {"WARN"}, kAll},
        {"two status children", rule(test::CloudRule(Action::Reply, CommandResponse("<status>FAILURE</status><status>SUCCESS</status>"))),
         nullptr, 0, false, {}, {"WARN"}, kAll},
        {"blank before SUCCESS", rule(test::CloudRule(Action::Reply, CommandResponse("<status> SUCCESS</status>"))), nullptr, 0,
         false, {}, {"WARN"}, kAll},
        {"not XML", rule(test::CloudRule(Action::Reply, "OK")), nullptr, 0, false, {kParse, "] Response:[OK]"}, {}, kAll},
        {"no commandResponse", rule(test::CloudRule(Action::Reply, "<commandRequest><status>SUCCESS</status></commandRequest>")),
         nullptr, 0, false, {}, {"WARN"}, kAll},
        {"DOCTYPE with an entity",
         rule(test::CloudRule(Action::Reply, "<!DOCTYPE commandResponse [<!ENTITY s \"SUCCESS\">]>"
                                  "<commandResponse><status>&s;</status></commandResponse>")),
         nullptr, 0, false, {kParse}, {}, kAll},
        {"undeclared entity", rule(test::CloudRule(Action::Reply, CommandResponse("<status>&s;</status>"))), nullptr, 0, false,
         {kParse}, {}, kAll},
        {"65535-byte reply", rule(test::CloudRule(Action::Reply, ReplyOfSize(65535))), nullptr, 0, true, {}, {"WARN"}, kAll},
        {"65536-byte reply", rule(test::CloudRule(Action::Reply, ReplyOfSize(65536))), nullptr, 4, false,
         {"ServerSendCommandRequest dataSend failed. [" + std::to_string(CLOUDMSG_REPLY_TOO_LARGE) + "]", kParse + "",
          "] Response:[]"},
         {}, kAll},
        {"HTTP 500", rule(test::CloudRule(Action::Http500)), nullptr, 4, false,
         {"dataSend failed. [" + std::to_string(CLOUDMSG_HTTP_STATUS) + "]", "] Response:[]"}, {}, kAll},
        {"refused", [closedUrl](ServerSendCommandRequest& r) { r.SetUrl(closedUrl); }, nullptr, 4, false,
         {"dataSend failed. [" + std::to_string(CLOUDMSG_REFUSED) + "]"}, {}, kAll},
        {"no answer", rule(test::CloudRule(Action::Drop)), nullptr, 4, false,
         {"dataSend failed. [" + std::to_string(CLOUDMSG_NO_REPLY) + "]"}, {}, kAll},
        {"answer too late", rule(test::CloudRule(Action::Delay, "", 3000)), nullptr, 4, false,
         {"dataSend failed. [" + std::to_string(CLOUDMSG_TIMED_OUT) + "]"}, {}, kAll},
        {"initialize failing", none, "initialize", 1, false, {kParse}, {"setup failed", "dataSend failed"}, "initialize"},
        {"setup failing", none, "setup", 3, false, {"ServerSendCommandRequest setup failed. [1]", kParse},
         {"dataSend failed"}, "initialize setup destroy"},
        {"dataSend failing", none, "dataSend", 4, false, {"ServerSendCommandRequest dataSend failed. [1]", kParse},
         {"setup failed"}, kAll},
    };
    // With a limit of 1000 ms, the row whose answer is delayed by 3000 ms ends in a timeout.
    test::ScopedEnv timeout(CLOUDMSG_ENV_TIMEOUT_MS, "1000");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& row = cases[i];
        const std::string callLog = dir_ / ("calls" + std::to_string(i));
        test::ScopedEnv calls(CLOUDMSG_ENV_CALL_LOG, callLog);
        // Set for this row alone: the pointer is destroyed at the end of the iteration, which ends
        // the override before the next row.
        std::unique_ptr<test::ScopedEnv> fail;
        if (row.fail != nullptr)
            fail = std::make_unique<test::ScopedEnv>(CLOUDMSG_ENV_FAIL, row.fail);
        // The rows share the command name Case, so a rule left by the previous row would answer
        // this one.
        cloud_->ClearRules();
        ServerSendCommandRequest::Ptr request = MakeRequest("1", "Case");
        row.prepare(*request);
        test::LogCapture log(1);
        const SendRequestResultPtr result = Exchange(request);
        const std::string text = log.Text();
        ASSERT_NE(nullptr, result) << "row " << i;
        EXPECT_EQ(row.status, result->GetStatus()) << "row " << i << " [" << row.name << "]";
        EXPECT_EQ(row.success, result->IsSuccess()) << "row " << i << " [" << row.name << "]";
        for (const std::string& warn : row.warns)
            EXPECT_NE(std::string::npos, text.find(warn)) << "row " << i << " [" << row.name << "] no [" << warn << "] in\n" << text;
        for (const std::string& quiet : row.quiet)
            EXPECT_EQ(std::string::npos, text.find(quiet)) << "row " << i << " [" << row.name << "] [" << quiet << "] in\n" << text;
        EXPECT_EQ(row.calls, test::Joined(test::CallNames(callLog))) << "row " << i << " [" << row.name << "]";
    }
}

TEST_F(ServerSendPipelineTest, RequestReachesTheCloudUnchanged)
{
    ServerSendCommandRequest::Ptr request = MakeRequest("41", "ReceiveLog");
    EXPECT_EQ(cloud_->GetUrl(), request->GetUrl());
    const std::string sent = request->GetRequestXml();
    const std::size_t before = cloud_->GetRequests().size();
    test::LogCapture log(0);
    const SendRequestResultPtr result = Exchange(request);
    EXPECT_TRUE(result->IsSuccess());
    EXPECT_TRUE(log.Contains("ServerSendCommandRequest Send    URL     [" + cloud_->GetUrl() + "]")) << log.Text();
    // Each on one line of the log.
    EXPECT_TRUE(log.Contains("ServerSendCommandRequest Send    Message [" + LogText::OneLine(sent) + "]")) << log.Text();
    EXPECT_TRUE(log.Contains("ServerSendCommandRequest Receive Message [" + LogText::OneLine(result->GetReply()) + "]"))
        << log.Text();
    const auto requests = cloud_->GetRequests();
    ASSERT_EQ(before + 1, requests.size());
    EXPECT_EQ(sent, requests.back().body);
    EXPECT_EQ("41", requests.back().id);
    ASSERT_NE(nullptr, result->GetParsedReply());
    EXPECT_EQ("41", result->GetParsedReply()->GetAttribute("id"));
}

TEST_F(ServerSendPipelineTest, ReceiveConfigAnswerCarriesTheSettings)
{
    const std::string settings = R"(<logger loggerId="LG1" plantId="PL1"><general><serverUrl>u</serverUrl></general></logger>)";
    const SendRequestResultPtr result =
        Exchange(MakeRequest("5", "ReceiveConfig", std::make_shared<RequestXmlNodeDataElement>(XmlNode::ParseText(settings))));
    ASSERT_TRUE(result->IsSuccess());
    std::unique_ptr<XmlNode> logger = result->GetResponseData("/logger");
    ASSERT_NE(nullptr, logger);
    EXPECT_EQ("", test::NodeDifference(*XmlNode::ParseText(settings), *logger, std::string()));
    EXPECT_EQ(nullptr, result->GetResponseData("/other"));
}

TEST_F(ServerSendPipelineTest, ReplaceConfigAnswerCarriesTheCloudsSettings)
{
    // LG7 differs from the LG1 loaded in SetUp, so finding it in the answer shows that the
    // settings come from the cloud's file.
    const std::string settings = R"(<logger loggerId="LG7" plantId="PL7"><general/></logger>)";
    ASSERT_TRUE(test::WriteTextFile(dir_ / "settings.xml", settings));
    FakeCloud::Options options;
    options.settingsFile = dir_ / "settings.xml";
    FakeCloud other(options);
    ASSERT_TRUE(other.Start());
    ServerSendCommandRequest::Ptr request = MakeRequest("6", "ReplaceConfig");
    request->SetUrl(other.GetUrl());
    const SendRequestResultPtr result = Exchange(request);
    ASSERT_TRUE(result->IsSuccess());
    std::unique_ptr<XmlNode> logger = result->GetResponseData("/logger");
    ASSERT_NE(nullptr, logger);
    EXPECT_EQ("LG7", logger->GetAttribute("loggerId"));
}

TEST_F(ServerSendPipelineTest, EmptyUrlCompletesAtOnceWithoutLibraryCalls)
{
    test::ScopedEnv calls(CLOUDMSG_ENV_CALL_LOG, dir_ / "calls");
    // Without settings the request is built with an empty URL. It keeps that URL when settings are
    // loaded below, so the two requests come to an empty URL in different ways.
    SystemSettingXmlManager::GetInstance()->ReleaseAll();
    ServerSendCommandRequest::Ptr withoutGeneral = MakeRequest("1", "ReceiveLog");
    EXPECT_EQ("", withoutGeneral->GetUrl());
    ASSERT_TRUE(test::LoadSettings(Settings(cloud_->GetUrl())));
    ServerSendCommandRequest::Ptr cleared = MakeRequest("2", "ReceiveLog");
    cleared->SetUrl("");
    const std::size_t before = cloud_->GetRequests().size();
    test::LogCapture log(0);
    for (ServerSendCommandRequest::Ptr request : {withoutGeneral, cleared}) {
        const SendRequestResultPtr result = Exchange(request);
        // Having nowhere to send counts as done, not as failed, yet it is no success and there is
        // no reply to parse.
        EXPECT_EQ(SendRequestResult::kStatusDone, result->GetStatus());
        EXPECT_FALSE(result->IsSuccess());
        EXPECT_EQ("", result->GetReply());
        EXPECT_EQ(nullptr, result->GetParsedReply());
    }
    EXPECT_EQ(std::string::npos, log.Text().find("ServerSendCommandRequest")) << log.Text();
    EXPECT_EQ(std::string::npos, log.Text().find("SendRequestResult")) << log.Text();
    // The library writes the call log, so a missing file means that it was not called at all.
    EXPECT_FALSE(Poco::File(dir_ / "calls").exists());
    EXPECT_EQ(before, cloud_->GetRequests().size());
}

// A document that cannot be written must still complete its waiter.
TEST_F(ServerSendPipelineTest, ThrowingDocumentCompletesItsFuture)
{
    test::ScopedEnv calls(CLOUDMSG_ENV_CALL_LOG, dir_ / "calls");
    auto data = std::make_shared<RequestDataElement>();
    // A space is not allowed in an XML element name, so writing this document throws.
    data->AddChild(std::make_shared<SimpleElement>("no spaces allowed", "x"));
    ServerSendCommandRequest::Ptr request = MakeRequest("1", "ReceiveLog", data);
    test::LogCapture log(1);
    EXPECT_EQ("", request->GetRequestXml());
    const SendRequestResultPtr result = Exchange(request);
    EXPECT_EQ(SendRequestResult::kStatusSendFailed, result->GetStatus());
    EXPECT_FALSE(result->IsSuccess());
    EXPECT_TRUE(log.Contains("ServerSendCommandRequest Send request failed. [")) << log.Text();
    EXPECT_TRUE(log.Contains("ServerSendCommandRequest Request document cannot be written. [")) << log.Text();
    EXPECT_FALSE(Poco::File(dir_ / "calls").exists());
}

TEST_F(ServerSendPipelineTest, EveryPathCompletesTheFuture)
{
    test::ScopedEnv calls(CLOUDMSG_ENV_CALL_LOG, dir_ / "calls");
    // No command: nothing to send.
    ServerSendCommandRequest::Ptr empty = new ServerSendCommandRequest(nullptr);
    EXPECT_EQ("", empty->GetRequestXml());
    EXPECT_EQ(SendRequestResult::kStatusSendFailed, Exchange(empty)->GetStatus());
    // Released without being queued.
    std::future<SendRequestResultPtr> released;
    {
        ServerSendCommandRequest::Ptr request = MakeRequest("1", "ReceiveLog");
        // The future can be taken once; a second GetFuture returns an invalid one. It outlives the
        // request, whose release must then complete it.
        released = request->GetFuture();
        EXPECT_FALSE(request->GetFuture().valid());
    }
    // A wait of zero seconds just polls: the result has to be there as soon as the request is
    // gone, so get() below cannot block.
    ASSERT_EQ(std::future_status::ready, released.wait_for(std::chrono::seconds(0)));
    EXPECT_FALSE(released.get()->IsSuccess());
    // Discarded by a channel that closes before running it.
    std::future<SendRequestResultPtr> cancelled;
    {
        // Locals are destroyed in reverse order, so the test's own handle goes first and the
        // channel still holds the request when it closes.
        Channel channel(1);
        ServerSendCommandRequest::Ptr request = MakeRequest("2", "ReceiveLog");
        cancelled = request->GetFuture();
        channel.Enqueue(request);
    }
    ASSERT_EQ(std::future_status::ready, cancelled.wait_for(std::chrono::seconds(0)));
    EXPECT_FALSE(cancelled.get()->IsSuccess());
    // A null request.
    EXPECT_FALSE(ServerSendManager::GetInstance()->Enqueue(nullptr).get()->IsSuccess());
    EXPECT_FALSE(Poco::File(dir_ / "calls").exists());
}

// Eight threads queue at once: the cloud sees one exchange at a time, and
// each thread's requests in the order it queued them.
TEST_F(ServerSendPipelineTest, OneExchangeAtATimeInQueueOrder)
{
    // A cloud of its own, so its request list and its concurrency peak cover this test alone.
    FakeCloud cloud(FakeCloud::Options{});
    ASSERT_TRUE(cloud.Start());
    ASSERT_TRUE(test::LoadSettings(Settings(cloud.GetUrl())));
    test::ScopedEnv callLog(CLOUDMSG_ENV_CALL_LOG, dir_ / "calls");
    const int kThreads = 8;
    const int kPerThread = 6;
    std::atomic<int> ready{0};
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &ready, &successes] {
            std::vector<std::future<SendRequestResultPtr>> futures;
            // Start gate: a thread counts itself in and spins until all eight are there, so that
            // their queueing overlaps.
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            // All six requests are queued before the first result is awaited; waiting in between
            // would hide a mix-up of their order.
            for (int n = 0; n < kPerThread; ++n)
                futures.push_back(ServerSendManager::GetInstance()->Enqueue(
                    MakeRequest(std::to_string(t) + "-" + std::to_string(n), "ReceiveLog")));
            for (auto& future : futures)
                successes.fetch_add(future.get()->IsSuccess() ? 1 : 0);
        });
    }
    // The threads hold references to ready and successes, so they must end before the total is
    // read and before those locals go away.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(kThreads * kPerThread, successes.load());
    EXPECT_EQ(1, cloud.GetMostConcurrent());
    const auto requests = cloud.GetRequests();
    ASSERT_EQ(static_cast<std::size_t>(kThreads * kPerThread), requests.size());
    // The next number expected from a thread; one not seen yet starts at 0 because operator[]
    // inserts a zero.
    std::map<std::string, int> next;
    for (const auto& recorded : requests) {
        // Id 3-4 splits into thread 3 and number 4, which must equal the number expected next from
        // thread 3. Requests of different threads may mix freely.
        const std::string thread = recorded.id.substr(0, recorded.id.find('-'));
        const int n = std::stoi(recorded.id.substr(recorded.id.find('-') + 1));
        EXPECT_EQ(next[thread], n) << "thread " << thread << " request " << recorded.id << " out of order";
        // Set from n rather than counted up, so checking goes on from the request just seen after
        // a mismatch.
        next[thread] = n + 1;
    }
    // The library's calls never overlap: each exchange is one whole group.
    const std::vector<std::string> names = test::CallNames(dir_ / "calls");
    ASSERT_EQ(static_cast<std::size_t>(4 * kThreads * kPerThread), names.size());
    const std::vector<std::string> group = {"initialize", "setup", "dataSend", "destroy"};
    // Call 5 must be setup, since 5 % 4 is 1. A second exchange starting early would put its
    // initialize inside another group and break the pattern.
    for (std::size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(group[i % 4], names[i]) << "call " << i;
}

} // namespace
} // namespace tarn
