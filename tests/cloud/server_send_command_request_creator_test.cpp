/*
 * Checks the XML that the request builders produce and how request ids are handed out, without
 * sending anything. The fixture loads fixed logger settings, places a replacement dpkg with a
 * known listing under the box root and names a package list file, so builders that read this state
 * give predictable text. A table test builds one request per row under a preset id and compares it
 * with the expected tree. The id counter is shared by the whole process, so tests that expect
 * exact ids set it first, and its start value is examined in a separate process.
 */
#include "cloud/server_send_command_request_creator.h"

#include "cloud/cloud_test_support.h"
#include "cloud/document/connection_record_element.h"
#include "cloud/document/error_record_element.h"
#include "cloud/document/summary_record_element.h"
#include "common/box_fixture.h"
#include "common/file_util.h"
#include "config/logger_setting_xml_manager.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace tarn {
namespace {

// The requests must return this address as their URL. kSettings is concatenated from it at program
// start, so it has to stay defined above kSettings.
const std::string kUrl = "http://127.0.0.1:9/cloud";
// The ids come back in the expected XML: loggerId and plantId on the root, and all three as lid,
// psid and sn on a record set.
const std::string kSettings = R"(<logger loggerId="LG1" plantId="PL1" serial="SN1"><general><serverUrl>)" + kUrl +
                              "</serverUrl></general></logger>";
// Installed packages in dpkg's list layout: state, name, version, architecture, description.
// tarn-other is installed but absent from the package list, so it must not show up in a response.
const char* const kListing = "ii  tarn-logger     1.2.3        armhf        logger application\n"
                             "ii  tarn-com        2.0          armhf        communication daemon\n"
                             "ii  tarn-other      9.9          armhf        not listed\n";

// The id attribute of the request's root, from its text.
std::string IdOf(const std::string& xml)
{
    // The marker ends just behind the opening quote, so the id runs from there to the next quote:
    // id="500" gives 500. Text without the marker gives an empty string.
    const std::string marker = "<commandRequest id=\"";
    const std::size_t at = xml.find(marker);
    if (at == std::string::npos)
        return std::string();
    const std::size_t from = at + marker.size();
    return xml.substr(from, xml.find('"', from) - from);
}

// Wraps an expected payload in the envelope the commands share. requestData is the complete
// element, not just its content, because an empty one is expected as a single self-closed tag.
std::string Request(const std::string& id, const std::string& command, const std::string& requestData)
{
    return R"(<commandRequest id=")" + id + R"(" loggerId="LG1" plantId="PL1"><command>)" + command + "</command>" +
           requestData + "</commandRequest>";
}

// requestData holding the record set, `d` stamped with the time of building.
std::string RecordSet(const std::string& records)
{
    // The star takes the place of a time that depends on when the test runs;
    // RecordSetIsStampedWithTheTimeOfBuilding checks the real value. The records inside carry
    // their own fixed times, which are compared exactly.
    return R"(<requestData><sun_summary_data v="1"><d lid="LG1" psid="PL1" sn="SN1" t="*">)" + records +
           "</d></sun_summary_data></requestData>";
}

// date is in epoch seconds and is expected as fourteen digits: 1700000000 becomes 20231114221320,
// and 1700000300, five minutes later, becomes 20231114221820.
std::shared_ptr<OutputControlHistoryData> OcRow(int date, int rate)
{
    auto row = std::make_shared<OutputControlHistoryData>();
    row->date = date;
    row->rate = rate;
    return row;
}

// Both dates are epoch seconds. A recoverDate of 0 must come out as an empty recover_date
// attribute, not as a date in 1970.
std::shared_ptr<OvgrRprHistoryData> OrRow(int errorDate, int type, int recoverDate)
{
    auto row = std::make_shared<OvgrRprHistoryData>();
    row->error_date = errorDate;
    row->error_type = type;
    row->recover_date = recoverDate;
    return row;
}

// Gives each test the same settings and package data. The settings manager is shared between
// tests, so the path changed in SetUp is saved there and put back in TearDown.
class ServerSendCommandRequestCreatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::LoadSettings(kSettings));
        logger_ = LoggerSettingXmlManager::GetInstance();
        // Read after the settings are loaded but before the path is overridden below. Taken later,
        // it would hold this test's own path, and TearDown would leave the shared manager pointing
        // there.
        savedList_ = logger_->GetString(kLoggerSettingPackageListFilePath);
        dpkg_ = test::BoxRoot() + "/usr/bin/dpkg";
        ASSERT_TRUE(test::InstallStandIn("dpkg", dpkg_));
        // The listing lies beside the replacement program under its name plus .list. The versions
        // 1.2.3 and 2.0 expected for UpdateApplicationResponse come from it.
        ASSERT_TRUE(test::WriteTextFile(dpkg_ + ".list", kListing));
        // One package name per line. tarn-missing has no entry in kListing and must be left out of
        // the response, not reported with an empty version.
        ASSERT_TRUE(test::WriteTextFile(dir_ / "package_list", "tarn-logger\ntarn-com\ntarn-missing\n"));
        ASSERT_TRUE(logger_->SetValue(kLoggerSettingPackageListFilePath, dir_ / "package_list"));
        // Only the path is taken here. Tests that need default settings write the file themselves,
        // since its absence is a case of its own.
        defaults_ = FileUtil::GetInstance()->GetDefaultSystemSettingXmlPath();
    }
    void TearDown() override
    {
        logger_->SetValue(kLoggerSettingPackageListFilePath, savedList_);
        test::RemoveFile(dpkg_);
        test::RemoveFile(dpkg_ + ".list");
        test::RemoveFile(defaults_);
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
    }

    LoggerSettingXmlManager* logger_ = nullptr;
    std::string savedList_;
    std::string dpkg_;
    std::string defaults_;
    test::TempDir dir_;
};

TEST_F(ServerSendCommandRequestCreatorTest, EachBuilderMakesItsRequest)
{
    using Creator = ServerSendCommandRequestCreator;
    // The empty ids differ from LG1 and PL1. The SettingEditEndForLogger row thus shows that the
    // default file is passed on unchanged while the envelope keeps the ids of the loaded settings.
    const std::string defaults = R"(<logger loggerId="" plantId=""><general><serverUrl/>)"
                                 "<cloudCooperation>0</cloudCooperation></general><deviceList/></logger>";
    ASSERT_TRUE(test::WriteTextFile(defaults_, defaults));
    const std::string settingsTree = R"(<logger loggerId="LG1" plantId="PL1"><general><serverUrl>u</serverUrl>)"
                                     "</general><channelList maxDeviceId=\"3\"/></logger>";
    // This tree already has requestData as its root, so it must become the payload as it is,
    // whereas settingsTree has to be wrapped in one.
    const std::string relocateData = R"(<requestData><p x="1">1;2</p><p x="2">4;3</p></requestData>)";
    // The expected form of test::FixedTime(). FixedTime(60) is a minute later, hence
    // 20231114221420 in the second ReceiveLog record.
    const std::string t = "20231114221320";
    struct Case
    {
        const char* name;
        // A function, so that the request is built inside the loop after its id is set. Building
        // while the table is filled would take ids from wherever the counter stood.
        std::function<ServerSendCommandRequest::Ptr()> build;
        std::string command;
        std::string requestData;
    };
    // The UpdateApplicationResponse rows expect tarn-com before tarn-logger, although the package
    // list and the dpkg listing both name tarn-logger first, so the output follows neither input's
    // order. Empty status and detail texts must still give their elements.
    const std::vector<Case> cases = {
        {"ReceiveLog",
         [] {
             // The arguments are value, sc, fs, x, commonid and time. The first record has 1 for
             // both fs and x; the second, with 0 and 2, tells the two apart. The negative value
             // must keep its sign.
             return Creator::CreateReceiveLog({std::make_shared<SummaryRecordElement>(-42, "0101", 1, 1, "111202", test::FixedTime()),
                                              std::make_shared<SummaryRecordElement>(7, "0102", 0, 2, "111101", test::FixedTime(60))});
         },
         "ReceiveLog",
         RecordSet(R"(<p sc="0101" fs="1" commonid="111202" t=")" + t + R"(" x="1">-42</p>)"
                   R"(<p sc="0102" fs="0" commonid="111101" t="20231114221420" x="2">7</p>)")},
        {"ReceiveLog without rows", [] { return Creator::CreateReceiveLog({}); }, "ReceiveLog", RecordSet("")},
        {"ReceiveMeasurementData",
         [] {
             // The record form is the same as for ReceiveLog, so only the command name tells the
             // two requests apart.
             return Creator::CreateReceiveMeasurementData(
                 {std::make_shared<SummaryRecordElement>(123456, "0201", 3, 1, "211201", test::FixedTime())});
         },
         "ReceiveMeasurementData", RecordSet(R"(<p sc="0201" fs="3" commonid="211201" t=")" + t + R"(" x="1">123456</p>)")},
        {"ReceiveErrorList",
         [] {
             // A list uses the same command as a single error, ReceiveError, with one e element
             // per record. The level is text, as the R in the second record shows.
             return Creator::CreateReceiveErrorList(
                 {std::make_shared<ErrorRecordElement>("0101", "1", "E01", test::FixedTime(), "PCS-1", "1", 1),
                  std::make_shared<ErrorRecordElement>("0102", "R", "E02", test::FixedTime(), "PCS-2", "2", 2)});
         },
         "ReceiveError",
         RecordSet(R"(<e physicalid="0101" level="1" t=")" + t + R"(" x="1" devicename="PCS-1" devicenumber="1">E01</e>)"
                   R"(<e physicalid="0102" level="R" t=")" + t + R"(" x="2" devicename="PCS-2" devicenumber="2">E02</e>)")},
        {"ReceiveError",
         [] { return Creator::CreateReceiveError("0301", "7", "TimeOut", test::FixedTime(), "Meter-1", "3"); },
         "ReceiveError",
         RecordSet(R"(<e physicalid="0301" level="7" t=")" + t + R"(" x="1" devicename="Meter-1" devicenumber="3">TimeOut</e>)")},
        {"OutputContactChanged",
         [] {
             // The first argument becomes the element text and the second the index, so (1, 2)
             // gives index 2 with text 1. These records have no x attribute.
             return Creator::CreateOutputContactChanged({std::make_shared<ConnectionRecordElement>(1, 2, test::FixedTime()),
                                                         std::make_shared<ConnectionRecordElement>(0, 3, test::FixedTime())});
         },
         "OutputContactChanged", RecordSet(R"(<c index="2" t=")" + t + R"(">1</c><c index="3" t=")" + t + R"(">0</c>)")},
        {"ReceiveConfig", [settingsTree] { return Creator::CreateReceiveConfig(XmlNode::ParseText(settingsTree)); },
         "ReceiveConfig", "<requestData>" + settingsTree + "</requestData>"},
        {"ReplaceConfig", [] { return Creator::CreateReplaceConfig("PL9", "LG9", "20240101000000"); }, "ReplaceConfig",
         R"(<requestData><p x="1">PL9</p><p x="2">LG9</p><p x="3">20240101000000</p></requestData>)"},
        {"RelocateDevice", [relocateData] { return Creator::CreateRelocateDevice(XmlNode::ParseText(relocateData)); },
         "RelocateDevice", relocateData},
        {"RelocateDevice list",
         [] { return Creator::CreateRelocateDeviceList({"4;7", "4;8"}); }, "RelocateDevice",
         R"(<requestData><l x="1"><p x="1"/><p x="2">4;7</p></l><l x="2"><p x="1"/><p x="2">4;8</p></l></requestData>)"},
        {"RelocateDevice empty list", [] { return Creator::CreateRelocateDeviceList({}); }, "RelocateDevice",
         "<requestData/>"},
        {"UpdateApplicationResponse",
         [] { return Creator::CreateUpdateApplicationResponse("2", "V2.0.1", "updated"); }, "UpdateApplicationResponse",
         R"(<requestData><p x="1" name="tarn-com">2.0</p><p x="2" name="tarn-logger">1.2.3</p>)"
         R"(<status id="V2.0.1">2</status><detail>updated</detail></requestData>)"},
        {"UpdateApplicationResponse with empty texts",
         [] { return Creator::CreateUpdateApplicationResponse("", "", ""); }, "UpdateApplicationResponse",
         R"(<requestData><p x="1" name="tarn-com">2.0</p><p x="2" name="tarn-logger">1.2.3</p>)"
         R"(<status id=""/><detail/></requestData>)"},
        {"UpdateOutputControlHistory",
         [] { return Creator::CreateUpdateOutputControlHistory({OcRow(1700000000, 80), OcRow(1700000300, 100)}); },
         "UpdateOutputControlHistory",
         R"(<requestData><li><p date="20231114221320">80</p><p date="20231114221820">100</p></li></requestData>)"},
        {"UpdateOvgrUprRprHistory",
         [] { return Creator::CreateUpdateOvgrUprRprHistory({OrRow(1700000000, 1, 1700000060), OrRow(1700000300, 3, 0)}); },
         "UpdateOvgrUprRprHistory",
         R"(<requestData><li><p date="20231114221320" recover_date="20231114221420">1</p>)"
         R"(<p date="20231114221820" recover_date="">3</p></li></requestData>)"},
        {"SettingEditEndForLogger", [] { return Creator::CreateSettingEditEndForLogger(); }, "SettingEditEndForLogger",
         "<requestData>" + defaults + "</requestData>"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& row = cases[i];
        // Each row has its own id: row 0 expects 500, row 1 expects 501. A builder that reused an
        // earlier request or skipped an id before using one would not match.
        const std::uint32_t id = 500 + static_cast<std::uint32_t>(i);
        Creator::SetNextRequestIdForTest(id);
        ServerSendCommandRequest::Ptr request = row.build();
        // A null request ends the test, because the lines below dereference it. The later checks
        // only record a failure and let the remaining rows run.
        ASSERT_FALSE(request.isNull()) << "row " << i << " [" << row.name << "]";
        EXPECT_EQ(kUrl, request->GetUrl()) << "row " << i << " [" << row.name << "]";
        const std::string xml = request->GetRequestXml();
        EXPECT_EQ("", test::TreeDifference(Request(std::to_string(id), row.command, row.requestData), xml))
            << "row " << i << " [" << row.name << "]\n" << xml;
    }
}

// The reset request only builds: without default settings there is none.
TEST_F(ServerSendCommandRequestCreatorTest, SettingEditEndWithoutDefaultsGivesNoRequest)
{
    // First there is no file at all, then one that breaks off inside its root tag. Both must give
    // a null request.
    test::RemoveFile(defaults_);
    EXPECT_TRUE(ServerSendCommandRequestCreator::CreateSettingEditEndForLogger().isNull());
    ASSERT_TRUE(test::WriteTextFile(defaults_, "<logger"));
    EXPECT_TRUE(ServerSendCommandRequestCreator::CreateSettingEditEndForLogger().isNull());
}

// An empty record list is enough, because the stamp sits on the d element, which is written even
// without records.
TEST_F(ServerSendCommandRequestCreatorTest, RecordSetIsStampedWithTheTimeOfBuilding)
{
    ServerSendCommandRequest::Ptr request = ServerSendCommandRequestCreator::CreateReceiveLog({});
    const XmlNodePtr tree = XmlNode::ParseText(request->GetRequestXml(), nullptr, false);
    ASSERT_TRUE(tree);
    const XmlNode* d = tree->GetPath("requestData/sun_summary_data/d");
    ASSERT_NE(nullptr, d);
    const std::string t = d->GetAttribute("t");
    // Year to second without separators takes fourteen characters. The raw text is printed on
    // failure, since a malformed time could not be parsed below.
    ASSERT_EQ(14u, t.size()) << t;
    const TimeStampPtr built = TimeStamp::TryParseCompactString(t);
    ASSERT_TRUE(built);
    // Now is read after the build, so equality cannot be demanded. Two minutes leave room for a
    // slow machine but still reject a fixed or stale time.
    EXPECT_LE(std::llabs(TimeStamp::GetEpochTime(built) - TimeStamp::GetEpochTime(TimeStamp::Now())), 120) << t;
}

// Eight threads with a thousand builds take 8000 ids from 1000 on, which must be exactly 1000 to
// 8999. If reading and raising the counter were separate steps, two threads could get the same id
// and the set would be smaller.
TEST_F(ServerSendCommandRequestCreatorTest, ConcurrentBuildsNeverShareAnId)
{
    constexpr int kThreads = 8;
    constexpr int kBuilds = 1000;
    ServerSendCommandRequestCreator::SetNextRequestIdForTest(1000);
    // One list per thread, all created before the threads start. Each thread appends only to its
    // own and the outer vector is not resized, so no lock is needed.
    std::vector<std::vector<std::string>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&ids, i] {
            for (int n = 0; n < kBuilds; ++n)
                ids[i].push_back(IdOf(ServerSendCommandRequestCreator::CreateReplaceConfig("a", "b", "c")->GetRequestXml()));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::string> distinct;
    for (const auto& list : ids)
        distinct.insert(list.begin(), list.end());
    EXPECT_EQ(static_cast<std::size_t>(kThreads * kBuilds), distinct.size());
    // One request without an id would still leave 8000 distinct strings, 7999 ids and an empty
    // one, so the empty string is ruled out separately.
    EXPECT_EQ(0u, distinct.count(""));
    EXPECT_EQ(1u, distinct.count("1000"));
    EXPECT_EQ(1u, distinct.count("8999"));
}

TEST_F(ServerSendCommandRequestCreatorTest, IdCounterWrapsToZero)
{
    // This is two below 2 to the power of 32, so four builds cross the limit of an unsigned 32-bit
    // counter. After 4294967295 comes 0, which is used as an id and not skipped.
    ServerSendCommandRequestCreator::SetNextRequestIdForTest(4294967294u);
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(IdOf(ServerSendCommandRequestCreator::CreateRelocateDeviceList({"4;1"})->GetRequestXml()));
    EXPECT_EQ((std::vector<std::string>{"4294967294", "4294967295", "0", "1"}), ids);
}

// A process of its own, so that no other build has taken an id before.
TEST(ServerSendCommandRequestCreatorStartTest, FirstBuildAfterStartHasIdOne)
{
    // The threadsafe style starts the test program anew for the child and runs just this test, so
    // the counter has its initial value. The fast style only forks, and the child would inherit a
    // counter moved on by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is matched against the child's stderr, so the ids are printed there. std::_Exit
    // skips exit handlers and need not flush streams, hence the explicit flush. Two different
    // builders show that they draw on one counter.
    EXPECT_EXIT(
        {
            const std::string first = IdOf(ServerSendCommandRequestCreator::CreateReceiveLog({})->GetRequestXml());
            const std::string second =
                IdOf(ServerSendCommandRequestCreator::CreateUpdateOutputControlHistory({})->GetRequestXml());
            std::fprintf(stderr, "ids [%s] [%s]\n", first.c_str(), second.c_str());
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "ids \\[1\\] \\[2\\]");
}

} // namespace
} // namespace tarn
