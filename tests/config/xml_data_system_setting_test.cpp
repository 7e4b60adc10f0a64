/*
 * Reads complete settings fixtures through the section parsers and checks the model they give, the
 * messages they log and what survives a write and re-read. ReadSettings turns a parsed tree into a
 * Settings value, taking the logger from the root and the other sections from its children.
 * DumpSettings flattens such a value into text, so that the model read before a write can be
 * compared with the one read after it. Tests of bad values create a LogCapture before calling
 * ReadSettings, because the messages they look for are logged while parsing. Those tests then
 * check both the message and the value left in the model.
 */
#include "config/xml_data_channel_list.h"
#include "config/xml_data_contact_list.h"
#include "config/xml_data_device_list.h"
#include "config/xml_data_general.h"
#include "config/xml_data_logger_attribute.h"

#include "support/test_support.h"
#include "xml_data_test_support.h"

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tarn {
namespace {

using test::FixturePath;
using test::LogCapture;

// The model of one settings tree, its sections read the way the settings
// manager reads them.
struct Settings
{
    // Each section is held by its own pointer, which stays null when the file lacks the element or
    // the parser refuses it. Code that uses a section has to test its pointer first.
    std::unique_ptr<XmlDataLoggerAttribute> logger;
    std::unique_ptr<XmlDataGeneral> general;
    std::unique_ptr<XmlDataDeviceList> devices;
    std::unique_ptr<XmlDataContactList> contacts;
    std::unique_ptr<XmlDataChannelList> channels;
};

// Each section parser is given only its own child node, and children with other names are passed
// over. If an element name occurs twice, the later section replaces the earlier one. The children
// are walked whatever the logger parser returned, so a null logger does not mean that the other
// pointers are null.
Settings ReadSettings(const XmlNode& root)
{
    Settings settings;
    // The logger data sits in attributes of the root element itself, so this parser takes the root
    // and not a child.
    settings.logger = XmlDataLoggerAttribute::Parse(root);
    for (const auto& child : root.children) {
        if (child->name == "general")
            settings.general = XmlDataGeneral::Parse(*child);
        else if (child->name == "deviceList")
            settings.devices = XmlDataDeviceList::Parse(*child);
        else if (child->name == "contactList")
            settings.contacts = XmlDataContactList::Parse(*child);
        else if (child->name == "channelList")
            settings.channels = XmlDataChannelList::Parse(*child);
    }
    return settings;
}

// Every field of the model as text, so that two models compare in one go.
class Dump
{
public:
    // Returning the object lets calls be chained: d("a", 1)("b", 2) appends "a=1\nb=2\n". The
    // value is formatted at once and no reference to it is kept, so getters may return
    // temporaries. A double is printed with the stream's default of six significant digits, so
    // 0.12345671 and 0.12345672 give the same text.
    template <class T>
    Dump& operator()(const char* name, const T& value)
    {
        out_ << name << "=" << value << "\n";
        return *this;
    }
    std::string Text() const { return out_.str(); }

private:
    std::ostringstream out_;
};

// Labels such as "serial" and "if" recur for different devices; only their position tells them
// apart. The order of the calls is therefore part of the result, and two models with the same
// entries in another order compare as different. A getter added to the model is compared only once
// it is listed here.
std::string DumpSettings(const Settings& s)
{
    Dump d;
    // An absent section writes no lines, while a present one with empty values still writes lines
    // such as "timestamp=". The comparison can thus tell a lost section from an empty one.
    if (s.logger) {
        d("timestamp", s.logger->GetTimestamp())("serial", s.logger->GetSerial())("version", s.logger->GetVersion());
        d("appversion", s.logger->GetAppversion())("loggerId", s.logger->GetLoggerId())("plantId", s.logger->GetPlantId());
        d("planeName", s.logger->GetPlaneName());
    }
    if (s.general) {
        const auto& g = *s.general;
        d("loggerIp", g.GetLoggerIp())("gw", g.GetLoggerDefaultGw())("url", g.GetServerUrl());
        d("coop", g.GetCloudCooperation())("pvStartupDate", g.GetPvStartupDate());
        // The system, self consumption and ECHONET parts are each optional within the general
        // section, so each pointer is tested on its own.
        if (const auto* sys = g.GetSystem()) {
            d("locale", sys->GetLocale())("localelist", sys->GetLocalelist())("tz", sys->GetTimezone());
            d("period", sys->GetSummaryPeriod())("retry", sys->GetCommunicationErrorRetry());
        }
        if (const auto* scc = g.GetSelfConsumptionControl()) {
            d("enabled", scc->GetEnabled())("purchase", scc->GetPurchaseMeter())("consumption", scc->GetConsumptionMeter());
            d("threshold", scc->GetThreshold())("raise", scc->GetRaiseRate())("lower", scc->GetLoweringRate());
        }
        if (const auto* info = g.GetEchonetDeviceInfo()) {
            d("pcsSerial", info->GetPcsSerial())("sbSerial", info->GetStorageBatterySerial());
            d("bm", info->GetBMConnectSerial())("rev", info->GetStorageBatteryRevision());
        }
        // Error and measurement periods share the labels for start and end but have different
        // leading labels, so a period that moved from one list to the other changes the text.
        for (const auto& v : g.GetErrorValidTimes())
            d("errorValidTime", v->GetMonth())("start", v->GetStartTime())("end", v->GetEndTime());
        for (const auto& v : g.GetMeasurementValidTimes())
            d("measurementValidTime", v->GetMonth())("start", v->GetStartTime())("end", v->GetEndTime());
    }
    if (s.devices) {
        if (auto list = s.devices->GetPcsList()) {
            for (const auto& p : list->GetList()) {
                d("pcs", p->GetPcsName())("manufacturer", p->GetManufacturer())("model", p->GetModel());
                d("serial", p->GetSerial())("pcsType", p->GetPcsType());
                if (const auto* g = p->GetPcsGeneral()) {
                    d("if", g->GetRs485Interface())("addr", g->GetCommunicationAddress())("timeout", g->GetTimeout());
                    d("mode", g->GetRs485Mode())("expr", g->GetExpressionNo())("dt", g->GetDelimiterType());
                    d("db", g->GetDelimiterBytes())("rated", g->GetRatedOutput())("eff", g->GetConversionEfficiency());
                    d("mppt", g->GetNumberOfMpptIC())("solar", g->GetSolarBatteryPower());
                }
                if (const auto* connected = p->GetConnectedDeviceList()) {
                    // The count goes out before the entries, so a list that is present but empty
                    // shows as "connected=0", whereas a missing list shows nothing.
                    d("connected", connected->size());
                    for (const auto& c : *connected)
                        d("kind", c->GetKind())("en", c->IsEnabled())("name", c->GetName())("serial", c->GetSerial())(
                            "no", c->GetDeviceNumber());
                }
            }
        }
        if (auto list = s.devices->GetWeatherSensorList()) {
            for (const auto& w : list->GetList()) {
                d("sensor", w->GetSensorName())("type", w->GetType())("serial", w->GetSerial())("if", w->GetRs485Interface());
                d("addr", w->GetCommunicationAddress())("timeout", w->GetTimeout())("mode", w->GetRs485Mode());
                d("expr", w->GetExpressionNo())("dt", w->GetDelimiterType())("db", w->GetDelimiterBytes());
                d("field", w->GetModuleField())("coef", w->GetSensitivityCoefficient());
            }
        }
        if (auto list = s.devices->GetElectricityMeterList()) {
            for (const auto& m : list->GetList()) {
                d("meter", m->GetMeterName())("use", m->GetUse())("model", m->GetModel())("serial", m->GetSerial());
                // Not every electricity meter has these settings. A meter without them contributes
                // only its name, use, model and serial.
                if (const auto* a = m->GetAlternatePcsSettings()) {
                    d("if", a->GetRs485Interface())("addr", a->GetCommunicationAddress())("timeout", a->GetTimeout());
                    d("mode", a->GetRs485Mode())("expr", a->GetExpressionNo())("dt", a->GetDelimiterType());
                    d("db", a->GetDelimiterBytes())("rated", a->GetRatedOutput())("solar", a->GetSolarBatteryPower());
                    d("field", a->GetSelectedModuleField());
                }
            }
        }
        if (auto list = s.devices->GetPulseElectricityMeterList()) {
            for (const auto& m : list->GetList()) {
                d("pulse", m->GetMeterName())("model", m->GetModel())("serial", m->GetSerial())("if", m->GetRs485Interface());
                d("addr", m->GetCommunicationAddress())("timeout", m->GetTimeout())("mode", m->GetRs485Mode());
                d("expr", m->GetExpressionNo())("dt", m->GetDelimiterType())("db", m->GetDelimiterBytes());
                d("reading", m->GetMeterReadingDate());
            }
        }
        // The braced list compiles only while the three getters return the same type, because the
        // loop deduces a single element type from it. Each list may be null on its own, hence the
        // skip inside the loop and not a check before it.
        for (const auto& list : {s.devices->GetEcoCuteDeviceList(), s.devices->GetStorageBatteryDeviceList(),
                                 s.devices->GetSmartMeterDeviceList()}) {
            if (!list)
                continue;
            for (const auto& e : list->GetList()) {
                d("echonet", e->GetDeviceName())("model", e->GetModel())("replace", e->GetReplace());
                d("summary", e->GetEnableSummary())("addr", e->GetCommunicationAddress())("serial", e->GetSerialNumber());
            }
        }
        // This list has a loop of its own because its entries also give the interface and address
        // of a virtual PCS, which the shared loop above does not read.
        if (auto list = s.devices->GetHouseHoldSolarPowerGenerationDeviceList()) {
            for (const auto& e : list->GetList()) {
                d("solar", e->GetDeviceName())("model", e->GetModel())("replace", e->GetReplace());
                d("summary", e->GetEnableSummary())("addr", e->GetCommunicationAddress())("serial", e->GetSerialNumber());
                d("vif", e->GetVirtualPcsInterface())("vaddr", e->GetVirtualPcsCommunicationAddress());
            }
        }
        // The index is a second view of device parameters that the lists above also hold. Dumping
        // it as well shows a lookup that went wrong even when the lists agree. Each key needs a
        // non-null info object, since it is dereferenced without a test.
        for (const auto& entry : s.devices->GetDeviceIndex())
            d("index", entry.first)("timeout", entry.second->GetTimeout())("dt", entry.second->GetDelimiterType())(
                "db", entry.second->GetDelimiterBytes());
    }
    if (s.contacts) {
        for (const auto& c : s.contacts->GetInputContacts()) {
            d("contact", c->GetNo())("group", c->GetGroupName())("type", c->GetContactType());
            d("name", c->GetContactName())("effective", c->IsEffective())("priority", c->GetPriority());
        }
    }
    if (s.channels) {
        d("maxDeviceId", s.channels->GetMaxDeviceId());
        for (const auto& ch : s.channels->GetChannelList()) {
            d("channel", ch->GetNo())("baud", ch->GetBaudRate())("interval", ch->GetReceptionInterval());
            d("subnet", ch->GetIpAddressSubnetAddress());
            for (const auto& a : ch->GetAddressList()) {
                d("address", a->GetNo())("id", a->GetDeviceId())("name", a->GetDeviceName());
                d("meas", a->GetEnableMeasurementTime())("err", a->GetEnableErrorTime())("modbus", a->GetModbusAddress());
                d("wait", a->GetErrorWaitingTime())("host", a->GetIpAddressHostAddress())("unit", a->GetUnitId());
                d("type", a->GetType())("subtype", a->GetSubtype())("manufacturer", a->GetManufacturer());
                d("model", a->GetModel())("modelVersion", a->GetModelVersion())("file", a->GetDeviceSettingFile());
                d("databit", a->GetDatabit())("stopbit", a->GetStopbit())("parity", a->GetParity());
                d("com", a->GetComInterval())("unit", a->GetComIntervalUnit())("enabled", a->GetComEnabled());
                d("ident", a->GetIdentificationNumber());
                // The ignored measurements are a std::set of int, so they come out in ascending
                // order whatever their order in the file: 101101 before 101100 in the XML still
                // dumps 101100 first.
                for (int ignored : a->GetIgnoreMeasurementList())
                    d("ignore", ignored);
            }
        }
    }
    return d.Text();
}

// Runs xmllint on a file; its exit status, and its messages in *output.
int RunXmllint(const std::string& path, std::string* output)
{
    // One pipe takes both standard output and standard error, so the messages arrive whichever
    // stream xmllint uses. With --noout it does not print the document, which leaves only its
    // messages in the pipe.
    Poco::Pipe outPipe;
    Poco::ProcessHandle handle = Poco::Process::launch("xmllint", {"--noout", path}, nullptr, &outPipe, &outPipe);
    Poco::PipeInputStream in(outPipe);
    // The pipe is read to its end before waiting for the process. The other way round, a child
    // with more messages than the pipe can buffer would block on its write while this side blocked
    // in wait. The text is appended to *output, which must not be null.
    Poco::StreamCopier::copyToString(in, *output);
    return handle.wait();
}

// The check here is EXPECT and not ASSERT because fatal assertions need a function returning void.
// On a parse error the test is marked as failed with the parser's message and a null pointer is
// returned, so callers must still ASSERT_TRUE on the result before using it.
XmlNodePtr LoadFixture(const std::string& name)
{
    std::string error;
    XmlNodePtr root = XmlNode::ParseFile(FixturePath("config/" + name), &error);
    EXPECT_TRUE(root) << name << ": " << error;
    return root;
}

TEST(XmlDataSystemSettingTest, RealisticFileReadsCompletely)
{
    XmlNodePtr root = LoadFixture("SystemSetting.xml");
    ASSERT_TRUE(root);
    LogCapture log;
    Settings s = ReadSettings(*root);
    // A realistic file has to pass without one value being replaced or dropped. If a range check
    // becomes too strict, this fails and prints the captured log.
    EXPECT_FALSE(log.Contains("out of range")) << log.Text();
    EXPECT_FALSE(log.Contains("[ERROR]")) << log.Text();

    ASSERT_TRUE(s.logger);
    EXPECT_TRUE(s.logger->HasIds());
    // The comparison is by bytes: these ten characters take 30 bytes in UTF-8, so the test source
    // must be stored and compiled as UTF-8.
    EXPECT_EQ("北斗第二太陽光発電所", s.logger->GetPlaneName());

    ASSERT_TRUE(s.general);
    EXPECT_TRUE(s.general->IsCloudCooperation());
    ASSERT_TRUE(s.general->GetSystem());
    EXPECT_EQ("Asia/Tokyo", s.general->GetSystem()->GetTimezone());
    EXPECT_EQ(3u, s.general->GetErrorValidTimes().size());
    EXPECT_EQ(2u, s.general->GetMeasurementValidTimes().size());
    ASSERT_TRUE(s.general->GetSelfConsumptionControl());
    EXPECT_EQ(1, s.general->GetSelfConsumptionControl()->GetEnabled());
    EXPECT_EQ("GridMeter", s.general->GetSelfConsumptionControl()->GetPurchaseMeter());
    ASSERT_TRUE(s.general->GetEchonetDeviceInfo());

    ASSERT_TRUE(s.devices);
    ASSERT_TRUE(s.devices->GetPcsList());
    EXPECT_EQ(3u, s.devices->GetPcsList()->GetList().size());
    // The power is a string, so the digits themselves are compared and no floating point tolerance
    // is involved.
    EXPECT_EQ("55.125", s.devices->GetPcsList()->GetList()[0]->GetPcsGeneral()->GetSolarBatteryPower());
    EXPECT_EQ(1u, s.devices->GetWeatherSensorList()->GetList().size());
    EXPECT_EQ(2u, s.devices->GetElectricityMeterList()->GetList().size());
    EXPECT_EQ(1u, s.devices->GetPulseElectricityMeterList()->GetList().size());
    EXPECT_EQ(1u, s.devices->GetEcoCuteDeviceList()->GetList().size());
    EXPECT_EQ(1u, s.devices->GetStorageBatteryDeviceList()->GetList().size());
    EXPECT_EQ(1u, s.devices->GetSmartMeterDeviceList()->GetList().size());
    EXPECT_EQ(1u, s.devices->GetHouseHoldSolarPowerGenerationDeviceList()->GetList().size());
    // Every polled RS485 device has its parameters under its physical id.
    const struct
    {
        const char* id;
        uint32_t timeout;
        uint16_t delimiterType;
        // Type and byte count are independent: the entry for "0404" has type 1 with 0 bytes, while
        // "0101" has type 1 with 2.
        uint16_t delimiterBytes;
    } index[] = {{"0101", 1000, 1, 2}, {"0102", 1000, 1, 2}, {"0105", 800, 0, 0}, {"0201", 500, 0, 0},
                 {"0202", 600, 0, 0},  {"0301", 3000, 0, 0}, {"0404", 500, 1, 0}};
    // The size check complements the lookups below. With as many entries as there are distinct ids
    // in the table, and each id found, no unexpected device can be in the index.
    EXPECT_EQ(std::size(index), s.devices->GetDeviceIndex().size());
    for (const auto& entry : index) {
        auto info = s.devices->FindDeviceInfo(entry.id);
        ASSERT_TRUE(info) << entry.id;
        EXPECT_EQ(entry.timeout, info->GetTimeout()) << entry.id;
        EXPECT_EQ(entry.delimiterType, info->GetDelimiterType()) << entry.id;
        EXPECT_EQ(entry.delimiterBytes, info->GetDelimiterBytes()) << entry.id;
    }

    ASSERT_TRUE(s.contacts);
    EXPECT_EQ(3u, s.contacts->GetInputContacts().size());
    EXPECT_EQ("系統保護", s.contacts->GetInputContacts()[0]->GetGroupName());

    ASSERT_TRUE(s.channels);
    EXPECT_EQ(11, s.channels->GetMaxDeviceId());
    const auto& channels = s.channels->GetChannelList();
    ASSERT_EQ(4u, channels.size());
    // Gathering the counts first lets one comparison cover all channels, and a failure prints the
    // whole row.
    std::vector<size_t> counts;
    for (const auto& channel : channels)
        counts.push_back(channel->GetAddressList().size());
    EXPECT_EQ((std::vector<size_t>{3, 2, 1, 4}), counts);
    EXPECT_EQ((std::set<int>{101100, 101101}), channels[0]->GetAddressList()[0]->GetIgnoreMeasurementList());
    // The subnet keeps its trailing dot and the host part is a separate number, 50 for the first
    // address, so the two can be joined without adding a separator.
    EXPECT_EQ("192.168.10.", channels[2]->GetIpAddressSubnetAddress());
    EXPECT_EQ(50, channels[2]->GetAddressList()[0]->GetIpAddressHostAddress());
    // The names form a set, so a file shared by several addresses counts once. That is how 3 + 2 +
    // 1 + 4 = 10 addresses can go with 9 names.
    EXPECT_EQ(9u, s.channels->GetDeviceSettingFileNames().size());

    // The virtual PCS of the household solar device is channel 4, address 4.
    auto virtualPcs = XmlDataChannelAddress::FindVirtualPcsAddress(
        s.devices->GetHouseHoldSolarPowerGenerationDeviceList()->GetList()[0]->GetSerialNumber(), &channels[3]->GetAddressList(),
        root.get());
    ASSERT_TRUE(virtualPcs);
    EXPECT_EQ("VirtualPcs", virtualPcs->GetDeviceName());
}

// The three checks cover different losses. xmllint judges the written file with a parser
// independent of XmlNode, the tree comparison also covers nodes that no section parser reads, and
// the dumps show whether the model read from the file is still the same.
TEST(XmlDataSystemSettingTest, WrittenBackFileIsEquivalentAndValid)
{
    XmlNodePtr root = LoadFixture("SystemSetting.xml");
    ASSERT_TRUE(root);
    // The reference text is taken before the write, so nothing WriteFile does to the tree could
    // change it.
    const std::string before = DumpSettings(ReadSettings(*root));

    test::TempDir dir;
    const std::string path = dir / "SystemSetting.xml";
    ASSERT_TRUE(root->WriteFile(path));
    std::string lint;
    EXPECT_EQ(0, RunXmllint(path, &lint)) << lint;

    XmlNodePtr back = XmlNode::ParseFile(path);
    ASSERT_TRUE(back);
    // An empty string means no difference. Comparing with "" instead of testing for emptiness
    // makes a failure print the difference found.
    EXPECT_EQ("", test::DiffTrees(*root, *back));
    EXPECT_EQ(before, DumpSettings(ReadSettings(*back)));
}

TEST(XmlDataSystemSettingTest, BrokenFilesDoNotParse)
{
    for (const char* name : {"malformed.xml"}) {
        // Declared inside the loop so that each file starts with an empty message and cannot pass
        // on the text left by the one before.
        std::string error;
        EXPECT_FALSE(XmlNode::ParseFile(FixturePath(std::string("config/") + name), &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    // Without a logger root no section is read from the file.
    XmlNodePtr root = LoadFixture("wrong_root.xml");
    ASSERT_TRUE(root);
    // The file is well-formed, so ParseFile accepts it; the refusal comes from the logger parser,
    // which returns null for another root element.
    EXPECT_FALSE(XmlDataLoggerAttribute::Parse(*root));
    ASSERT_EQ(1u, root->children.size());
    // The general parser does not look at the parent of its node and reads the same child without
    // complaint. A wrong root therefore shows only in the null logger.
    EXPECT_TRUE(XmlDataGeneral::Parse(*root->children[0]));

    XmlNodePtr empty = LoadFixture("empty_logger.xml");
    ASSERT_TRUE(empty);
    Settings s = ReadSettings(*empty);
    // A logger root without content still gives a logger object, unlike a wrong root. Its fields
    // are empty and HasIds tells that the ids are missing.
    ASSERT_TRUE(s.logger);
    EXPECT_FALSE(s.logger->HasIds());
    // The seven strings are joined because the result is empty only if each of them is.
    EXPECT_EQ("", s.logger->GetTimestamp() + s.logger->GetSerial() + s.logger->GetVersion() + s.logger->GetAppversion()
                      + s.logger->GetLoggerId() + s.logger->GetPlantId() + s.logger->GetPlaneName());
    EXPECT_FALSE(s.general);
    EXPECT_FALSE(s.devices);
    EXPECT_FALSE(s.contacts);
    EXPECT_FALSE(s.channels);
}

TEST(XmlDataSystemSettingTest, OutOfRangeGeneralValuesAreReplacedOrDropped)
{
    XmlNodePtr root = LoadFixture("out_of_range_general.xml");
    ASSERT_TRUE(root);
    LogCapture log;
    Settings s = ReadSettings(*root);
    for (const char* message :
         {"XmlDataLoggerAttribute plant_name has a length greater than 256.",
          "XmlDataGeneral communication_error_retry_ value is out of range.", "XmlDataGeneral enabled_ value is out of range.",
          "XmlDataGeneral threshold_ value is out of range.", "XmlDataGeneral raise_rate_ value is out of range.",
          "XmlDataGeneral lowering_rate_ value is out of range.", "XmlDataGeneralValidTime month_ value is out of range.",
          "XmlDataGeneralValidTime start_time_ value is out of range.", "XmlDataGeneralValidTime end_time_ value is out of range."})
        EXPECT_TRUE(log.Contains(message)) << message << "\n" << log.Text();
    ASSERT_TRUE(s.logger);
    // A name over the limit is cleared, not shortened. The ids beside it are kept, so one bad
    // attribute does not cost the whole logger section.
    EXPECT_EQ("", s.logger->GetPlaneName());
    EXPECT_TRUE(s.logger->HasIds());
    ASSERT_TRUE(s.general && s.general->GetSystem() && s.general->GetSelfConsumptionControl());
    EXPECT_EQ(0, s.general->GetSystem()->GetSummaryPeriod());
    EXPECT_EQ(0, s.general->GetSystem()->GetCommunicationErrorRetry());
    const auto* scc = s.general->GetSelfConsumptionControl();
    EXPECT_EQ(0, scc->GetEnabled());
    // The replacement differs by field: the threshold falls back to 20 and both rates to 2, while
    // the enabled flag and the retry count become 0.
    EXPECT_EQ(20, scc->GetThreshold());
    EXPECT_EQ(2, scc->GetRaiseRate());
    EXPECT_EQ(2, scc->GetLoweringRate());
    // A bad month drops the whole period, since only the June entry is left here and only the July
    // one below. A bad start or end time costs just that value: June keeps its end of 18 with a
    // start of 0, and July keeps its start of 5 with an end of 0.
    ASSERT_EQ(1u, s.general->GetErrorValidTimes().size());
    EXPECT_EQ(6, s.general->GetErrorValidTimes()[0]->GetMonth());
    EXPECT_EQ(0, s.general->GetErrorValidTimes()[0]->GetStartTime());
    EXPECT_EQ(18, s.general->GetErrorValidTimes()[0]->GetEndTime());
    ASSERT_EQ(1u, s.general->GetMeasurementValidTimes().size());
    EXPECT_EQ(7, s.general->GetMeasurementValidTimes()[0]->GetMonth());
    EXPECT_EQ(5, s.general->GetMeasurementValidTimes()[0]->GetStartTime());
    EXPECT_EQ(0, s.general->GetMeasurementValidTimes()[0]->GetEndTime());
}

TEST(XmlDataSystemSettingTest, OutOfRangeDeviceValuesAreReplaced)
{
    XmlNodePtr root = LoadFixture("out_of_range_devices.xml");
    ASSERT_TRUE(root);
    LogCapture log;
    Settings s = ReadSettings(*root);
    for (const char* message : {"XmlDataPcsAttributeList timeout_ value is out of range.",
                                "XmlDataPcsAttributeList delimiter_bytes_ value is out of range.",
                                "XmlDataPcsAttributeList number_of_mppt_ic_ value is out of range.",
                                "XmlDataPcsAttributeList The number of significant digits in rated_output is 3",
                                "XmlDataPcsAttributeList The number of significant digits in solar_battery_power is 3",
                                "XmlDataPcsAttributeList name_ length is out of range.",
                                "XmlDataWeatherSensorAttributeList timeout_ value is out of range.",
                                "XmlDataWeatherSensorAttributeList delimiter_bytes_ value is out of range.",
                                "XmlDataElectricityMeterAttributeList timeout_ value is out of range.",
                                "XmlDataElectricityMeterAttributeList The number of significant digits in rated_output is 3",
                                "XmlDataPulseElectricityMeterAttributeList delimiter_bytes_ value is out of range."})
        EXPECT_TRUE(log.Contains(message)) << message << "\n" << log.Text();
    ASSERT_TRUE(s.devices && s.devices->GetPcsList());
    // at() throws on an empty list, so a device that was lost makes the test fail instead of
    // reading past the end.
    const auto& pcs = s.devices->GetPcsList()->GetList().at(0);
    EXPECT_FALSE(pcs->GetPcsType());
    const auto* general = pcs->GetPcsGeneral();
    ASSERT_TRUE(general);
    EXPECT_EQ(0u, general->GetTimeout());
    EXPECT_EQ(0u, general->GetDelimiterBytes());
    // The replacement here is 1 and not 0, unlike the timeout and the delimiter bytes above.
    EXPECT_EQ(1, general->GetNumberOfMpptIC());
    // A power with too many decimals is cut to three and written back with six, hence the padding
    // zeros. The "55.125" expected of the realistic file has three decimals and shows no such
    // padding.
    EXPECT_EQ("1.234000", general->GetRatedOutput());
    EXPECT_EQ("2.718000", general->GetSolarBatteryPower());
    // The length check on this name only logs. The name keeps its 65 characters, in contrast to
    // the plant name, which is cleared when too long.
    EXPECT_EQ(std::string(65, 'C'), pcs->GetConnectedDeviceList()->at(0)->GetName());
    EXPECT_DOUBLE_EQ(0.0, s.devices->GetWeatherSensorList()->GetList().at(0)->GetSensitivityCoefficient());
    EXPECT_EQ("3.141000", s.devices->GetElectricityMeterList()->GetList().at(0)->GetAlternatePcsSettings()->GetRatedOutput());
    // The index carries the replaced values.
    const struct
    {
        const char* id;
        uint32_t timeout;
        uint16_t delimiterBytes;
    } index[] = {{"0101", 0, 0}, {"0105", 0, 0}, {"0201", 0, 0}, {"0202", 600, 0}};
    // Each value is replaced on its own: "0202" keeps its timeout of 600 although other devices
    // have theirs set to 0.
    for (const auto& entry : index) {
        auto info = s.devices->FindDeviceInfo(entry.id);
        ASSERT_TRUE(info) << entry.id;
        EXPECT_EQ(entry.timeout, info->GetTimeout()) << entry.id;
        EXPECT_EQ(entry.delimiterBytes, info->GetDelimiterBytes()) << entry.id;
    }
}

TEST(XmlDataSystemSettingTest, OutOfRangeAddressesAreDropped)
{
    XmlNodePtr root = LoadFixture("out_of_range_channels.xml");
    ASSERT_TRUE(root);
    LogCapture log;
    Settings s = ReadSettings(*root);
    const std::string text = log.Text();
    size_t drops = 0;
    // Each search starts one character after the last match, so the same message is not found
    // twice, and the loop ends when find returns npos. Counting matters because Contains would be
    // satisfied by a single drop.
    for (size_t at = text.find("XmlDataChannelAddress no_ value is out of range."); at != std::string::npos;
         at = text.find("XmlDataChannelAddress no_ value is out of range.", at + 1))
        ++drops;
    EXPECT_EQ(4u, drops) << text;
    EXPECT_TRUE(log.Contains("XmlDataChannelAddress device_id value is out of range.")) << text;
    EXPECT_TRUE(log.Contains("XmlDataChannelAddress com_interval_ value is out of range.")) << text;
    ASSERT_TRUE(s.channels);
    // The id "300" is out of range and does not count towards the maximum, although the address
    // that carries it stays in the list with the id as written.
    EXPECT_EQ(0, s.channels->GetMaxDeviceId());
    const auto& channels = s.channels->GetChannelList();
    ASSERT_EQ(2u, channels.size());
    const auto& addresses = channels[0]->GetAddressList();
    ASSERT_EQ(2u, addresses.size());
    // Only a bad address number drops an address. One with a bad device id is logged and kept, and
    // the addresses after the dropped ones are still read, as "Last" shows.
    EXPECT_EQ("BadId", addresses[0]->GetDeviceName());
    EXPECT_EQ("300", addresses[0]->GetDeviceId());
    EXPECT_EQ(0u, addresses[0]->GetComInterval());
    EXPECT_EQ("Last", addresses[1]->GetDeviceName());
    EXPECT_EQ(31u, addresses[1]->GetComInterval());
    EXPECT_EQ(0, addresses[1]->GetComEnabled());
    // A channel that ends up without addresses stays in the list, so the list size says nothing
    // about whether there is anything to poll. HasAnyAddress looks across the channels and is true
    // here because of the first one.
    EXPECT_FALSE(channels[1]->HasAddresses());
    EXPECT_TRUE(s.channels->HasAnyAddress());
    EXPECT_EQ((std::set<std::string>{"PcsA.xml"}), s.channels->GetDeviceSettingFileNames());
}

// A definition file name from the settings becomes a path in the device
// definition folder; names that would leave it refuse their address.
TEST(XmlDataSystemSettingTest, AddressesWithUnsafeDefinitionFilesAreRefused)
{
    XmlNodePtr root = LoadFixture("unsafe_device_setting_file.xml");
    ASSERT_TRUE(root);
    LogCapture log;
    Settings s = ReadSettings(*root);
    // The names cover a climb to parent folders, a subfolder and a backslash. "upload/PcsA" would
    // stay below the definition folder but is refused as well, because a plain name holds no
    // separator. The brackets in the message make the exact name visible.
    for (const char* name : {"[../../../etc/shadow]", "[upload/PcsA]", "[..\\PcsA]"})
        EXPECT_TRUE(log.Contains(std::string("XmlDataChannelAddress deviceSettingFile is not a plain file name. ") + name))
            << name << "\n" << log.Text();
    ASSERT_TRUE(s.channels);
    const auto& addresses = s.channels->GetChannelList().at(0)->GetAddressList();
    // The address is refused as a whole, not merely stripped of its file name, so only the one
    // with a plain name remains.
    ASSERT_EQ(1u, addresses.size());
    EXPECT_EQ("Plain", addresses[0]->GetDeviceName());
    // Refused addresses add nothing to this set, so code that takes file names from it never meets
    // the three names above.
    EXPECT_EQ((std::set<std::string>{"PcsA.xml"}), s.channels->GetDeviceSettingFileNames());
}

} // namespace
} // namespace tarn
