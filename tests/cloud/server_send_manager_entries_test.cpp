/*
 * Runs the send calls of ServerSendManager against two fake clouds and checks where each request
 * arrives. One cloud's URL is in the settings, while the other is reached only when a call is
 * given its URL, so a misdirected request shows up in the wrong count. Each call returns a future;
 * the tests take its result and compare the recorded requests with counts taken before the call.
 * Settings that cannot be read are tested separately: the call must then fail without sending.
 */
#include "cloud/cloud_test_support.h"
#include "cloud/document/connection_record_element.h"
#include "cloud/document/error_record_element.h"
#include "cloud/document/summary_record_element.h"
#include "cloud/server_send_command_request.h"
#include "cloud/server_send_manager.h"
#include "common/box_fixture.h"
#include "common/file_util.h"
#include "fake_cloud/fake_cloud.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <vector>

namespace tarn {
namespace {

// Takes the URL as an argument because it is asked from the running cloud in SetUp.
std::string Settings(const std::string& url)
{
    return R"(<logger loggerId="LG1" plantId="PL1" serial="SN1"><general><serverUrl>)" + url +
           "</serverUrl></general></logger>";
}

// The configured cloud and a second one that only a given URL reaches.
class ServerSendManagerEntriesTest : public test::FakeCloudSuite
{
protected:
    // The clouds are started once for the suite and not per test, so the tests compare request
    // counts with a value taken just before the call instead of expecting totals.
    static void SetUpTestSuite() { StartClouds(2); }
    void SetUp() override
    {
        // Borrowed pointers: clouds_ keeps the ownership, so TearDown does not delete them.
        configured_ = clouds_[0].get();
        given_ = clouds_[1].get();
        settingsPath_ = FileUtil::GetInstance()->GetSystemSettingXmlPath();
        // The file and the loaded settings get the same URL. SendReceiveConfig depends on the file
        // itself, as the second test shows by breaking it after the settings are loaded.
        ASSERT_TRUE(test::WriteTextFile(settingsPath_, Settings(configured_->GetUrl())));
        ASSERT_TRUE(test::LoadSettings(Settings(configured_->GetUrl())));
    }
    void TearDown() override
    {
        test::RemoveFile(settingsPath_);
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
    }

    FakeCloud* configured_ = nullptr;
    FakeCloud* given_ = nullptr;
    std::string settingsPath_;
};

TEST_F(ServerSendManagerEntriesTest, EachEntrySendsItsRequestToItsUrl)
{
    // Where the request must turn up. Nowhere means that the call must fail and neither cloud may
    // record anything.
    enum class Where { Configured, Given, Nowhere };
    using Future = std::future<SendRequestResultPtr>;
    ServerSendManager* manager = ServerSendManager::GetInstance();
    // The serverUrl x is payload only. It must arrive unchanged and must not be taken as the
    // destination, which the URL argument or the configured settings decide.
    const std::string tree = R"(<logger loggerId="LG1"><general><serverUrl>x</serverUrl></general></logger>)";
    const std::string givenUrl = given_->GetUrl();
    const auto summary = [] {
        return PVXMLElementList{std::make_shared<SummaryRecordElement>(5, "0101", 0, 1, "111202", test::FixedTime())};
    };
    const auto errors = [] {
        return PVXMLElementList{std::make_shared<ErrorRecordElement>("0101", "1", "E1", test::FixedTime(), "PCS", "1", 1)};
    };
    struct Case
    {
        const char* name;
        // Called in the loop, so that a request goes out only after the counts for its row are
        // taken.
        std::function<Future()> send;
        std::string command;
        Where where;
        std::string carried; // a text the recorded request holds
    };
    // An empty URL has two outcomes here: SendReceiveConfigNode falls back to the configured
    // cloud, but SendReplaceConfig gives an unsuccessful result and sends nothing.
    const std::vector<Case> cases = {
        {"SendReceiveConfig", [=] { return manager->SendReceiveConfig(); }, "ReceiveConfig", Where::Configured,
         configured_->GetUrl()},
        {"SendReceiveConfigNode, URL given",
         [=] { return manager->SendReceiveConfigNode(XmlNode::ParseText(tree), givenUrl); }, "ReceiveConfig",
         Where::Given, "<serverUrl>x</serverUrl>"},
        {"SendReceiveConfigNode, empty URL", [=] { return manager->SendReceiveConfigNode(XmlNode::ParseText(tree), ""); },
         "ReceiveConfig", Where::Configured, "<serverUrl>x</serverUrl>"},
        {"SendReceiveError",
         [=] { return manager->SendReceiveError("0201", "2", "E77", test::FixedTime(), "Meter", "2"); }, "ReceiveError",
         Where::Configured, ">E77</e>"},
        {"SendReceiveErrorList", [=] { return manager->SendReceiveErrorList(errors()); }, "ReceiveError",
         Where::Configured, ">E1</e>"},
        {"SendOutputContactChanged",
         [=] {
             // The 4 is the index the recorded body is searched for; the 1 is the contact's value.
             return manager->SendOutputContactChanged(
                 {std::make_shared<ConnectionRecordElement>(1, 4, test::FixedTime())});
         },
         "OutputContactChanged", Where::Configured, "index=\"4\""},
        {"SendRelocateDevice",
         [=] { return manager->SendRelocateDevice(XmlNode::ParseText(R"(<requestData><p x="1">1;5</p></requestData>)")); },
         "RelocateDevice", Where::Configured, ">1;5</p>"},
        {"SendRelocateDeviceList", [=] { return manager->SendRelocateDeviceList({"4;9"}); }, "RelocateDevice",
         Where::Configured, ">4;9</p>"},
        {"SendReplaceConfig, URL given", [=] { return manager->SendReplaceConfig("PL2", "LG2", "T", givenUrl); },
         "ReplaceConfig", Where::Given, ">LG2</p>"},
        {"SendReplaceConfig, empty URL", [=] { return manager->SendReplaceConfig("PL2", "LG2", "T", ""); },
         "ReplaceConfig", Where::Nowhere, ""},
        {"SendUpdateApplicationResponse", [=] { return manager->SendUpdateApplicationResponse("2", "V7", "d"); },
         "UpdateApplicationResponse", Where::Configured, "id=\"V7\""},
        {"SendReceiveMeasurementData", [=] { return manager->SendReceiveMeasurementData(summary()); },
         "ReceiveMeasurementData", Where::Configured, "commonid=\"111202\""},
        {"SendUpdateOutputControlHistory",
         [=] {
             auto row = std::make_shared<OutputControlHistoryData>();
             row->date = 1700000000;
             row->rate = 55;
             return manager->SendUpdateOutputControlHistory({row});
         },
         "UpdateOutputControlHistory", Where::Configured, ">55</p>"},
        {"SendUpdateOvgrUprRprHistory",
         [=] {
             // recover_date is not set, and the request must then carry the attribute with an
             // empty value instead of leaving it out.
             auto row = std::make_shared<OvgrRprHistoryData>();
             row->error_date = 1700000000;
             row->error_type = 2;
             return manager->SendUpdateOvgrUprRprHistory({row});
         },
         "UpdateOvgrUprRprHistory", Where::Configured, "recover_date=\"\""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& row = cases[i];
        const std::size_t configuredBefore = configured_->GetRequests().size();
        const std::size_t givenBefore = given_->GetRequests().size();
        // Waiting here before the next row starts means that a newly recorded request can only
        // belong to this row, and that the lists read below already include it.
        const SendRequestResultPtr result = row.send().get();
        ASSERT_NE(nullptr, result) << "row " << i << " [" << row.name << "]";
        EXPECT_EQ(row.where != Where::Nowhere, result->IsSuccess()) << "row " << i << " [" << row.name << "]";
        const auto onConfigured = configured_->GetRequests();
        const auto onGiven = given_->GetRequests();
        // Both clouds are checked for each row. For a Given row the configured count must stay the
        // same and the given count must grow by exactly one, so a request sent twice or to both
        // clouds fails.
        EXPECT_EQ(configuredBefore + (row.where == Where::Configured ? 1 : 0), onConfigured.size())
            << "row " << i << " [" << row.name << "]";
        EXPECT_EQ(givenBefore + (row.where == Where::Given ? 1 : 0), onGiven.size())
            << "row " << i << " [" << row.name << "]";
        // Nothing was recorded for this row, so the last entry of either list would belong to an
        // earlier one.
        if (row.where == Where::Nowhere)
            continue;
        const FakeCloud::Recorded& recorded = row.where == Where::Configured ? onConfigured.back() : onGiven.back();
        EXPECT_EQ(row.command, recorded.command) << "row " << i << " [" << row.name << "]";
        // Searching for one text is enough to show that the arguments reached the request. The
        // complete XML of each command is compared in the tests of the request creator.
        EXPECT_NE(std::string::npos, recorded.body.find(row.carried))
            << "row " << i << " [" << row.name << "] no [" << row.carried << "] in\n" << recorded.body;
    }
}

// Only the file is changed here. The settings loaded in SetUp still name a reachable cloud, so a
// missing address cannot be what stops the request.
TEST_F(ServerSendManagerEntriesTest, ReceiveConfigWithoutReadableSettingsSendsNothing)
{
    // Three ways to have no usable settings: no file, XML that breaks off, and well-formed XML
    // whose root is not logger. The cast gives the null entry the same type as the strings,
    // without which the braced list's element type could not be deduced.
    for (const char* content : {static_cast<const char*>(nullptr), "<logger", "<other/>"}) {
        SCOPED_TRACE(content != nullptr ? content : "no file");
        if (content == nullptr)
            test::RemoveFile(settingsPath_);
        else
            ASSERT_TRUE(test::WriteTextFile(settingsPath_, content));
        const std::size_t before = configured_->GetRequests().size();
        // Has to exist before the call, since the message is logged while the call runs.
        test::LogCapture log(1);
        std::future<SendRequestResultPtr> future = ServerSendManager::GetInstance()->SendReceiveConfig();
        // A wait of zero seconds demands that the future is fulfilled by the time the call
        // returns, so a caller learns of the failure without waiting.
        ASSERT_EQ(std::future_status::ready, future.wait_for(std::chrono::seconds(0)));
        const SendRequestResultPtr result = future.get();
        // The failure must arrive as a result object, so callers can ask IsSuccess without first
        // handling a null pointer.
        ASSERT_NE(nullptr, result);
        EXPECT_FALSE(result->IsSuccess());
        EXPECT_TRUE(log.Contains("ServerSendManager Read SystemSetting.xml failed.")) << log.Text();
        EXPECT_EQ(before, configured_->GetRequests().size());
    }
}

} // namespace
} // namespace tarn
