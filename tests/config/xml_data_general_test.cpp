/*
 * Checks how the general section, the valid-time entries and the logger attributes of the settings
 * file are read into records. The tests parse short XML texts, then compare the values and, where
 * a value is replaced or refused, the log line. They fix what happens to missing, empty, repeated
 * and out-of-range input, which differs from field to field. The last test builds its nodes by
 * hand, because its bytes could not pass an XML parser.
 */
#include "config/xml_data_general.h"
#include "config/xml_data_general_valid_time.h"
#include "config/xml_data_logger_attribute.h"

#include "xml_data_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarn {
namespace {

using test::LogCapture;
using test::ParseXml;

// Puts the fragment inside the general element that Parse requires. Null stands for malformed XML
// or a refused root, so callers assert the result first.
std::unique_ptr<XmlDataGeneral> ParseGeneral(const std::string& inner)
{
    XmlNodePtr node = ParseXml("<general>" + inner + "</general>");
    if (!node)
        return nullptr;
    return XmlDataGeneral::Parse(*node);
}

// HasIds needs both the logger id and the plant id; one alone is not enough. A planeName of up to
// 256 characters is kept, and a longer one is cleared and logged, while the ids beside it remain.
TEST(XmlDataLoggerAttributeTest, ReadsAttributesAndLimitsThePlantName)
{
    struct Case
    {
        std::string attributes;
        bool hasIds;
        std::string loggerId;
        std::string plantId;
        std::string planeName;
        // Whether the length message must appear. The check works in both directions, so an
        // unexpected message fails the row too.
        bool message;
    };
    const std::string name256(256, 'p');
    const std::string name257(257, 'p');
    // 86 three-byte characters: 258 bytes but only 86 characters.
    std::string wideName;
    // Counting bytes would put this name over the limit and clear it. The row that uses it expects
    // the full name and no message, so the limit has to count characters.
    for (int i = 0; i < 86; ++i)
        wideName += "\xE5\x8C\x97";
    const std::vector<Case> cases = {
        {"loggerId=\"L1\" plantId=\"P1\" planeName=\"Site\"", true, "L1", "P1", "Site", false},
        {"", false, "", "", "", false},
        {"loggerId=\"L1\"", false, "L1", "", "", false},
        {"plantId=\"P1\"", false, "", "P1", "", false},
        {"loggerId=\"L1\" plantId=\"P1\" planeName=\"" + name256 + "\"", true, "L1", "P1", name256, false},
        {"loggerId=\"L1\" plantId=\"P1\" planeName=\"" + name257 + "\"", true, "L1", "P1", "", true},
        {"planeName=\"" + wideName + "\"", false, "", "", wideName, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Cuts the trace to 60 characters, since some rows hold names of more than 250. With an
        // empty text substr(0, 60) is still valid and gives an empty string.
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.attributes.substr(0, 60));
        XmlNodePtr node = ParseXml("<logger " + c.attributes + "/>");
        ASSERT_TRUE(node);
        // A new capture for each row keeps the message of one case from satisfying the next.
        LogCapture log;
        auto attribute = XmlDataLoggerAttribute::Parse(*node);
        ASSERT_TRUE(attribute);
        EXPECT_EQ(c.hasIds, attribute->HasIds());
        EXPECT_EQ(c.loggerId, attribute->GetLoggerId());
        EXPECT_EQ(c.plantId, attribute->GetPlantId());
        EXPECT_EQ(c.planeName, attribute->GetPlaneName());
        EXPECT_EQ(c.message, log.Contains("XmlDataLoggerAttribute plant_name has a length greater than 256."));
    }
}

// Versions and the timestamp are stored as the text in the file, so 1,2 keeps its comma.
TEST(XmlDataLoggerAttributeTest, ReadsEveryAttributeAndOnlyTheLoggerElement)
{
    XmlNodePtr node = ParseXml("<logger timestamp=\"20240101000000\" serial=\"S\" version=\"1,2\" appversion=\"3,4\""
                               " loggerId=\"L\" plantId=\"P\" planeName=\"N\"/>");
    ASSERT_TRUE(node);
    auto attribute = XmlDataLoggerAttribute::Parse(*node);
    ASSERT_TRUE(attribute);
    EXPECT_EQ("20240101000000", attribute->GetTimestamp());
    EXPECT_EQ("S", attribute->GetSerial());
    EXPECT_EQ("1,2", attribute->GetVersion());
    EXPECT_EQ("3,4", attribute->GetAppversion());
    EXPECT_EQ("N", attribute->GetPlaneName());

    // The element name is matched with its case, so Logger with a capital L gives null.
    XmlNodePtr other = ParseXml("<Logger loggerId=\"L\"/>");
    ASSERT_TRUE(other);
    EXPECT_FALSE(XmlDataLoggerAttribute::Parse(*other));
}

// Two conditions are combined: cooperation is on when the flag is true and the server address is
// not empty. The flag alone can be true without an address, which is why the two are tested apart.
TEST(XmlDataGeneralTest, CloudCooperationNeedsTheFlagAndAnAddress)
{
    struct Case
    {
        std::string inner;
        // The value read from cloudCooperation alone. The text 0 gives false, while 1, no and an
        // empty element give true; a missing element gives false.
        bool flag;
        bool cooperation;
    };
    const std::string url = "<serverUrl>https://cloud.example.net</serverUrl>";
    // The last row repeats the element, and the later 0 wins over the earlier 1.
    const std::vector<Case> cases = {
        {url + "<cloudCooperation>0</cloudCooperation>", false, false},
        {url + "<cloudCooperation>1</cloudCooperation>", true, true},
        {url + "<cloudCooperation>no</cloudCooperation>", true, true},
        {url + "<cloudCooperation></cloudCooperation>", true, true},
        {url, false, false},
        {"<serverUrl></serverUrl><cloudCooperation>1</cloudCooperation>", true, false},
        {"<cloudCooperation>1</cloudCooperation>", true, false},
        {url + "<cloudCooperation>1</cloudCooperation><cloudCooperation>0</cloudCooperation>", false, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].inner);
        auto general = ParseGeneral(cases[i].inner);
        ASSERT_TRUE(general);
        EXPECT_EQ(cases[i].flag, general->GetCloudCooperation());
        EXPECT_EQ(cases[i].cooperation, general->IsCloudCooperation());
    }
}

// One value of a sub-record, how it reads and the Debug line it gives.
TEST(XmlDataGeneralTest, RangesAndReplacementValues)
{
    using Case = test::ReadCase<XmlDataGeneral, long long>; // empty message: no out-of-range line at all
    using Getter = Case::Getter;
    // The getters dereference the sub-record, so a row must contain the matching system or
    // selfConsumptionControl element even when the value under test is missing.
    const Getter retry = [](const XmlDataGeneral& g) { return g.GetSystem()->GetCommunicationErrorRetry(); };
    const Getter period = [](const XmlDataGeneral& g) { return g.GetSystem()->GetSummaryPeriod(); };
    const Getter enabled = [](const XmlDataGeneral& g) { return g.GetSelfConsumptionControl()->GetEnabled(); };
    const Getter threshold = [](const XmlDataGeneral& g) { return g.GetSelfConsumptionControl()->GetThreshold(); };
    const Getter raise = [](const XmlDataGeneral& g) { return g.GetSelfConsumptionControl()->GetRaiseRate(); };
    const Getter lower = [](const XmlDataGeneral& g) { return g.GetSelfConsumptionControl()->GetLoweringRate(); };
    const auto system = [](const std::string& inner) { return "<system>" + inner + "</system>"; };
    // The attribute text brings its own leading space, so an empty string gives a plain start tag.
    const auto scc = [](const std::string& attr, const std::string& inner) {
        return "<selfConsumptionControl" + attr + ">" + inner + "</selfConsumptionControl>";
    };
    // The values belong to sub-records, yet the messages carry the tag of the general record.
    const std::string retryMsg = "XmlDataGeneral communication_error_retry_ value is out of range.";
    const std::string enabledMsg = "XmlDataGeneral enabled_ value is out of range.";
    const std::string thresholdMsg = "XmlDataGeneral threshold_ value is out of range.";
    const std::string raiseMsg = "XmlDataGeneral raise_rate_ value is out of range.";
    const std::string lowerMsg = "XmlDataGeneral lowering_rate_ value is out of range.";
    // The retry count is reduced to 16 bits before the check: 65636 - 65536 = 100 is out of range
    // and gives 0, but 65539 - 65536 = 3 is accepted. A missing summary period reads as 2, a
    // written 0 stays 0. Thresholds outside 1 to 100 become 20 and a bad rate becomes 2, whereas a
    // missing one reads as 0 without a message. Numbers follow the C prefixes: 0x10 is 16 and 010
    // is octal 8.
    const std::vector<Case> cases = {
        {system("<communicationErrorRetry>99</communicationErrorRetry>"), retry, 99, ""},
        {system("<communicationErrorRetry>100</communicationErrorRetry>"), retry, 0, retryMsg},
        {system("<communicationErrorRetry>65636</communicationErrorRetry>"), retry, 0, retryMsg},
        {system("<communicationErrorRetry>65539</communicationErrorRetry>"), retry, 3, ""},
        {system("<communicationErrorRetry>-1</communicationErrorRetry>"), retry, 0, retryMsg},
        {system("<communicationErrorRetry></communicationErrorRetry>"), retry, 0, ""},
        {system("<summaryPeriod>4</summaryPeriod>"), period, 4, ""},
        {system("<summaryPeriod>0</summaryPeriod>"), period, 0, ""},
        {system("<locale>ja_JP</locale>"), period, 2, ""},
        {scc(" enabled=\"2\"", ""), enabled, 0, enabledMsg},
        {scc(" enabled=\"1\"", ""), enabled, 1, ""},
        {scc(" enabled=\"0\"", ""), enabled, 0, ""},
        {scc("", ""), enabled, 0, ""},
        {scc(" enabled=\"-1\"", ""), enabled, 0, enabledMsg},
        {scc("", "<threshold>0</threshold>"), threshold, 20, thresholdMsg},
        {scc("", "<threshold>101</threshold>"), threshold, 20, thresholdMsg},
        {scc("", "<threshold>100</threshold>"), threshold, 100, ""},
        {scc("", "<threshold>1</threshold>"), threshold, 1, ""},
        {scc("", "<threshold>0x10</threshold>"), threshold, 16, ""},
        {scc("", "<threshold>010</threshold>"), threshold, 8, ""},
        {scc("", ""), threshold, 0, ""},
        {scc("", "<raiseRate>0</raiseRate>"), raise, 2, raiseMsg},
        {scc("", "<raiseRate>50</raiseRate>"), raise, 50, ""},
        {scc("", ""), raise, 0, ""},
        {scc("", "<loweringRate>101</loweringRate>"), lower, 2, lowerMsg},
        {scc("", "<loweringRate>7</loweringRate>"), lower, 7, ""},
        {scc("", ""), lower, 0, ""},
    };
    // ParseGeneral supplies the record for each row, and the last argument is the log text that
    // rows without a message must not produce.
    test::CheckReadCases(cases, ParseGeneral, "out of range");
}

// Reads the plain texts and the three sub-records in one pass, then the opposite case of a section
// with nothing in it.
TEST(XmlDataGeneralTest, ReadsTextsAndSubRecords)
{
    // The element called unknown is there to show that a name the record does not know is passed
    // over without harm to what follows.
    auto general = ParseGeneral(
        "<loggerIp>10.0.0.2</loggerIp><loggerDefaultGw>10.0.0.1</loggerDefaultGw>"
        "<pvStartupDate>2023-04-01</pvStartupDate><unknown>x</unknown>"
        "<system><locale>ja_JP</locale><localelist>ja_JP,en_US</localelist><timezone>Asia/Tokyo</timezone></system>"
        "<selfConsumptionControl enabled=\"1\"><purchaseMeter>Grid</purchaseMeter>"
        "<consumptionMeter>Load</consumptionMeter></selfConsumptionControl>"
        "<echonetDeviceInfo><pcsSerial>A</pcsSerial><storageBatterySerial>B</storageBatterySerial>"
        "<bMConnectSerial>C</bMConnectSerial><storageBatteryRevision>D</storageBatteryRevision></echonetDeviceInfo>");
    ASSERT_TRUE(general);
    EXPECT_EQ("10.0.0.2", general->GetLoggerIp());
    EXPECT_EQ("10.0.0.1", general->GetLoggerDefaultGw());
    EXPECT_EQ("2023-04-01", general->GetPvStartupDate());
    ASSERT_TRUE(general->GetSystem());
    EXPECT_EQ("ja_JP", general->GetSystem()->GetLocale());
    EXPECT_EQ("ja_JP,en_US", general->GetSystem()->GetLocalelist());
    EXPECT_EQ("Asia/Tokyo", general->GetSystem()->GetTimezone());
    ASSERT_TRUE(general->GetSelfConsumptionControl());
    EXPECT_EQ("Grid", general->GetSelfConsumptionControl()->GetPurchaseMeter());
    EXPECT_EQ("Load", general->GetSelfConsumptionControl()->GetConsumptionMeter());
    const auto* info = general->GetEchonetDeviceInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ("A", info->GetPcsSerial());
    EXPECT_EQ("B", info->GetStorageBatterySerial());
    EXPECT_EQ("C", info->GetBMConnectSerial());
    EXPECT_EQ("D", info->GetStorageBatteryRevision());

    // An empty section is still a valid record. Its sub-records are null and its lists are empty,
    // so users have to test the pointers but can loop over the lists directly.
    auto empty = ParseGeneral("");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->GetSystem());
    EXPECT_FALSE(empty->GetSelfConsumptionControl());
    EXPECT_FALSE(empty->GetEchonetDeviceInfo());
    EXPECT_TRUE(empty->GetErrorValidTimes().empty());

    // One extra letter in the root name is enough for Parse to return null.
    XmlNodePtr other = ParseXml("<generals/>");
    ASSERT_TRUE(other);
    EXPECT_FALSE(XmlDataGeneral::Parse(*other));
}

// Repeated elements follow two rules: a second system element replaces the first as a whole, while
// a second list of valid times adds its entries to those already read.
TEST(XmlDataGeneralTest, LaterSubRecordReplacesAndLaterListAppends)
{
    auto general = ParseGeneral(
        "<system><summaryPeriod>4</summaryPeriod><timezone>UTC</timezone></system>"
        "<system><summaryPeriod>5</summaryPeriod></system>"
        "<errorValidTime><validTime month=\"1\"/><note/><validTime month=\"13\"/><validTime month=\"2\"/></errorValidTime>"
        "<measurementValidTime><validTime month=\"7\"/></measurementValidTime>"
        "<errorValidTime><validTime month=\"3\"/></errorValidTime>");
    ASSERT_TRUE(general);
    ASSERT_TRUE(general->GetSystem());
    EXPECT_EQ(5, general->GetSystem()->GetSummaryPeriod());
    // The first system element had UTC and the second has no time zone. The empty text proves that
    // nothing is carried over from the replaced record.
    EXPECT_EQ("", general->GetSystem()->GetTimezone());
    std::vector<int> months;
    for (const auto& entry : general->GetErrorValidTimes())
        months.push_back(entry->GetMonth());
    // Month 13 is out of range and the note is no valid time, so both are left out. The 3 from the
    // second list follows the entries of the first, in file order. The extra parentheses keep the
    // macro from splitting the braces at their commas.
    EXPECT_EQ((std::vector<int>{1, 2, 3}), months);
    // The two kinds of valid time are kept in separate lists, so month 7 must not appear among the
    // error entries.
    ASSERT_EQ(1u, general->GetMeasurementValidTimes().size());
    EXPECT_EQ(7, general->GetMeasurementValidTimes()[0]->GetMonth());
}

// The fields differ in what an invalid value costs. Without a month from 1 to 12 the whole entry
// is refused, whereas an hour outside 0 to 23 is replaced by 0 and the entry stays.
TEST(XmlDataGeneralValidTimeTest, MonthDropsTheEntryAndHoursFallBackToZero)
{
    const std::string monthMsg = "XmlDataGeneralValidTime month_ value is out of range.";
    const std::string startMsg = "XmlDataGeneralValidTime start_time_ value is out of range.";
    const std::string endMsg = "XmlDataGeneralValidTime end_time_ value is out of range.";
    struct Case
    {
        std::string xml;
        // False means that Parse returns null; the three numbers of such a row are placeholders
        // and are not compared.
        bool kept;
        int month;
        int start;
        int end;
        std::string message;
    };
    // A start of 24 becomes 0 and leaves the end at 18; an end of -1 becomes 0 and leaves the
    // start at 8. An empty or missing hour is 0 without a message. A missing or empty month is
    // treated like month 0 and refused with a message, but a wrong element name is refused
    // silently.
    const std::vector<Case> cases = {
        {"<validTime month=\"6\"><startTime>24</startTime><endTime>18</endTime></validTime>", true, 6, 0, 18, startMsg},
        {"<validTime month=\"6\"><startTime>8</startTime><endTime>-1</endTime></validTime>", true, 6, 8, 0, endMsg},
        {"<validTime month=\"1\"><startTime>0</startTime><endTime>23</endTime></validTime>", true, 1, 0, 23, ""},
        {"<validTime month=\"12\"><startTime></startTime></validTime>", true, 12, 0, 0, ""},
        {"<validTime month=\"13\"><startTime>8</startTime></validTime>", false, 0, 0, 0, monthMsg},
        {"<validTime month=\"0\"/>", false, 0, 0, 0, monthMsg},
        {"<validTime><startTime>8</startTime></validTime>", false, 0, 0, 0, monthMsg},
        {"<validTime month=\"\"/>", false, 0, 0, 0, monthMsg},
        {"<validTimes month=\"6\"/>", false, 0, 0, 0, ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.xml);
        XmlNodePtr node = ParseXml(c.xml);
        ASSERT_TRUE(node);
        LogCapture log;
        auto validTime = XmlDataGeneralValidTime::Parse(*node);
        // Asserting the presence first stops the test on a mismatch; the comparisons below then
        // run just for entries that were kept.
        ASSERT_EQ(c.kept, static_cast<bool>(validTime));
        if (validTime) {
            EXPECT_EQ(c.month, validTime->GetMonth());
            EXPECT_EQ(c.start, validTime->GetStartTime());
            EXPECT_EQ(c.end, validTime->GetEndTime());
        }
        test::ExpectLogLine(log, c.message, "out of range");
    }
}

// Serials reported by household devices may hold bytes that the settings
// file cannot take; writing them back would break the file.
TEST(XmlDataGeneralTest, UnwritableDeviceSerialsAreNotKept)
{
    // Built node by node, since the bytes below would make a text document unreadable before the
    // record saw it.
    XmlNode general("general");
    auto* info = general.AddChild(std::make_unique<XmlNode>("echonetDeviceInfo"));
    // The length 3 covers A, B and the control character 0x01, which XML 1.0 does not allow.
    info->AddChild(std::make_unique<XmlNode>("pcsSerial"))->SetValue(std::string("AB\x01", 3));
    // The bytes 0xFF and 0xFE do not occur in valid UTF-8.
    info->AddChild(std::make_unique<XmlNode>("storageBatterySerial"))->SetValue("\xff\xfe");
    info->AddChild(std::make_unique<XmlNode>("bMConnectSerial"))->SetValue("BM-1");
    LogCapture log;
    auto parsed = XmlDataGeneral::Parse(general);
    ASSERT_TRUE(parsed);
    // The record itself survives: the two bad serials become empty and the good one beside them is
    // kept. An entry of a device list, in contrast, is refused whole for one such text.
    ASSERT_TRUE(parsed->GetEchonetDeviceInfo());
    EXPECT_EQ("", parsed->GetEchonetDeviceInfo()->GetPcsSerial());
    EXPECT_EQ("", parsed->GetEchonetDeviceInfo()->GetStorageBatterySerial());
    EXPECT_EQ("BM-1", parsed->GetEchonetDeviceInfo()->GetBMConnectSerial());
    // The bracketed name in the message tells which serial was cleared, and both of them must be
    // reported.
    EXPECT_TRUE(log.Contains("XmlDataGeneral Text cannot be written to the settings file. [pcsSerial]")) << log.Text();
    EXPECT_TRUE(log.Contains("[storageBatterySerial]")) << log.Text();
}

} // namespace
} // namespace tarn
