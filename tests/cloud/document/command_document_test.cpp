/*
 * Checks complete request and reply documents by parsing the written text back and comparing its
 * tree with an expected one. The fixture loads the process-wide plant settings before each test,
 * and requests and record sets take their identity attributes from them. A test that writes a
 * record set takes a time stamp first, builds the text and hands both to Difference, which checks
 * and masks the time of building. Replies carry no such time and are compared directly. An empty
 * difference means equal.
 */
#include "cloud/document/document_test_support.h"
#include "cloud/document/command_document.h"
#include "cloud/document/connection_record_element.h"
#include "cloud/document/error_record_element.h"
#include "cloud/document/request_data_element.h"
#include "cloud/document/response_data_element.h"
#include "cloud/document/simple_element.h"
#include "cloud/document/summary_record_element.h"
#include "cloud/document/sun_summary_creator.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

using test::FixedTime;

// The three identities come back in the expected texts: loggerId also as lid, plantId also as
// psid, and serial as sn.
const std::string kSettings =
    R"(<logger loggerId="LG00012345" plantId="PL00006789" serial="TB2403-000127"><general><serverUrl>http://127.0.0.1:1/</serverUrl></general></logger>)";

class CommandDocumentTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test compares without its
    // settings.
    void SetUp() override { ASSERT_TRUE(test::LoadSettings(kSettings)); }
    void TearDown() override { SystemSettingXmlManager::GetInstance()->ReleaseAll(); }

    // The record set's `d` carries the time of building: it must lie between
    // the two stamps; it is then replaced by "T" for the comparison.
    static std::string Difference(const std::string& expected, const std::string& text, const TimeStamp& before,
                                  const std::string& dPath)
    {
        // Stamped on entry, when the caller has already written the text, so it closes the time
        // window that before opened.
        const TimeStamp after;
        XmlNodePtr actual = XmlNode::ParseText(text, nullptr, false);
        if (!actual)
            return "written text does not parse";
        XmlNode* d = actual->GetPath(dPath);
        if (d == nullptr)
            return "no d element";
        // A t that does not parse fails first, which keeps a null time out of the comparisons.
        // Equal times pass at both ends, since t is written in whole seconds.
        const TimeStampPtr t = TimeStamp::TryParseCompactString(d->GetAttribute("t"));
        if (!t || TimeStamp::GetEpochTime(t) < TimeStamp::GetEpochTime(std::make_shared<TimeStamp>(before)) ||
            TimeStamp::GetEpochTime(t) > TimeStamp::GetEpochTime(std::make_shared<TimeStamp>(after)))
            return "d has the time [" + d->GetAttribute("t") + "]";
        // Masking comes after the range check, which still needs the written value.
        d->SetAttribute("t", "T");
        return test::NodeDifference(*XmlNode::ParseText(expected, nullptr, false), *actual, std::string());
    }
};

TEST_F(CommandDocumentTest, RequestOfSummaryRecords)
{
    // Must come before the record set is created, or its t could lie before the window.
    const TimeStamp before;
    // The third argument becomes fs and the fourth x; the records keep their list order.
    PVXMLElementList records{std::make_shared<SummaryRecordElement>(-5, "111202", 1, 1, "c1", FixedTime()),
                             std::make_shared<SummaryRecordElement>(7, "111202", 1, 2, "c1", FixedTime())};
    auto data = std::make_shared<RequestDataElement>();
    data->AddChild(SunSummaryCreator::Create(records));
    const std::string text = MakeCommandRequestDocument("17", "ReceiveLog", data)->ToString();
    // The line breaks and indentation make no difference, because only the texts of leaf elements
    // are compared.
    const std::string expected = R"(<commandRequest id="17" loggerId="LG00012345" plantId="PL00006789">
        <command>ReceiveLog</command>
        <requestData><sun_summary_data v="1"><d lid="LG00012345" psid="PL00006789" sn="TB2403-000127" t="T">
          <p sc="111202" fs="1" commonid="c1" t="20231114221320" x="1">-5</p>
          <p sc="111202" fs="1" commonid="c1" t="20231114221320" x="2">7</p>
        </d></sun_summary_data></requestData></commandRequest>)";
    EXPECT_EQ("", Difference(expected, text, before, "requestData/sun_summary_data/d")) << text;
}

TEST_F(CommandDocumentTest, RecordSetsOfErrorsContactsAndNothing)
{
    struct Case
    {
        PVXMLElementList records;
        std::string inside;
    };
    // An empty list still gives a d, only without children. The null between the two contacts
    // writes nothing, so index 2 is followed directly by index 3.
    const std::vector<Case> cases = {
        {{}, ""},
        {{std::make_shared<ErrorRecordElement>("0101", "R", "E1", FixedTime(), "PCS-1", "1", 1)},
         R"(<e physicalid="0101" level="R" t="20231114221320" x="1" devicename="PCS-1" devicenumber="1">E1</e>)"},
        {{std::make_shared<ConnectionRecordElement>(1, 2, FixedTime()), nullptr,
          std::make_shared<ConnectionRecordElement>(0, 3, FixedTime(1))},
         R"(<c index="2" t="20231114221320">1</c><c index="3" t="20231114221321">0</c>)"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const TimeStamp before;
        const std::string text = PVXMLDocument(SunSummaryCreator::Create(cases[i].records)).ToString();
        const std::string expected = R"(<sun_summary_data v="1"><d lid="LG00012345" psid="PL00006789" sn="TB2403-000127" t="T">)" +
                                     cases[i].inside + "</d></sun_summary_data>";
        EXPECT_EQ("", Difference(expected, text, before, "d")) << "row " << i << "\n" << text;
    }
}

TEST_F(CommandDocumentTest, MissingIdentityIsWrittenEmpty)
{
    // Undoes what SetUp loaded, before anything is built. The identity attributes must then still
    // be written, with empty values.
    SystemSettingXmlManager::GetInstance()->ReleaseAll();
    const TimeStamp before;
    auto data = std::make_shared<RequestDataElement>();
    data->AddChild(SunSummaryCreator::Create({}));
    const std::string text = MakeCommandRequestDocument("2", "ReceiveError", data)->ToString();
    const std::string expected = R"(<commandRequest id="2" loggerId="" plantId=""><command>ReceiveError</command>
        <requestData><sun_summary_data v="1"><d lid="" psid="" sn="" t="T"/></sun_summary_data></requestData></commandRequest>)";
    EXPECT_EQ("", Difference(expected, text, before, "requestData/sun_summary_data/d")) << text;
}

// A null detail or null response data leaves its element out, while a detail with empty code and
// message is still written as an empty element.
TEST_F(CommandDocumentTest, Replies)
{
    struct Case
    {
        bool success;
        std::shared_ptr<CommandDetailElement> detail;
        PVXMLElementPtr responseData;
        std::string expected;
    };
    // Two rows share this one object, so writing it in one document must leave it usable for the
    // next.
    auto data = std::make_shared<ResponseDataElement>();
    data->AddChild(std::make_shared<SimpleElement>("state", "1"));
    const std::vector<Case> cases = {
        {true, nullptr, nullptr, R"(<commandResponse id="4"><status>SUCCESS</status></commandResponse>)"},
        {false, std::make_shared<CommandDetailElement>("400", "Unknown command"), nullptr,
         R"(<commandResponse id="4"><status>FAILURE</status><detail><code>400</code><message>Unknown command</message></detail></commandResponse>)"},
        {true, nullptr, data,
         R"(<commandResponse id="4"><status>SUCCESS</status><responseData><state>1</state></responseData></commandResponse>)"},
        {false, std::make_shared<CommandDetailElement>("", ""), data,
         R"(<commandResponse id="4"><status>FAILURE</status><detail/><responseData><state>1</state></responseData></commandResponse>)"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& row = cases[i];
        const std::string text = MakeCommandResponseDocument(row.success, "4", row.detail, row.responseData)->ToString();
        EXPECT_EQ("", test::TreeDifference(row.expected, text)) << "row " << i << "\n" << text;
    }
}

} // namespace
} // namespace tarn
