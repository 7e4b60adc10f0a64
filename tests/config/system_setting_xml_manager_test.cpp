/*
 * Checks how SystemSettingXmlManager loads, stamps, saves and shares the box's settings. The
 * fixture class writes a settings file that fits the test box, with its board code as serial and a
 * package listing with matching versions, so a load has nothing to stamp unless a test changes one
 * of them. The tests then read the model through the manager and look at the file, the number of
 * writes, the log and the listener. The last test reloads while other threads read, and checks
 * that a model taken once stays consistent.
 */
#include "config/system_setting_xml_manager.h"

#include "common/box_fixture.h"
#include "common/constants.h"
#include "common/device_utility.h"
#include "common/file_util.h"
#include "common/system_error_hook.h"
#include "config/logger_setting_xml_manager.h"
#include "config/xml_data_channel_list.h"
#include "config/xml_data_contact_list.h"
#include "config/xml_data_device_info.h"
#include "config/xml_data_general.h"
#include "config/xml_data_logger_attribute.h"
#include "config/xml_device_info.h"
#include "support/test_support.h"
#include "xml_data_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace {

using test::LogCapture;
using test::TempDir;

// The serial written in the fixture files. BoxText replaces it with the code the box really
// reports.
const std::string kFixtureSerial = "TB2403-000127";
// The timestamp of the fixture, in 14 digits. A test that finds another value knows that the
// attributes were stamped.
const std::string kFixtureTimestamp = "20240312031500";

// The heading that dpkg puts above its package list. It precedes the package lines here too, so
// reading the versions has to cope with it.
const std::string kListingHeader =
    "Desired=Unknown/Install/Remove/Purge/Hold\n"
    "||/ Name            Version      Architecture Description\n"
    "+++-===============-============-============-=============================\n";

// The versions the realistic fixture was stamped with.
const std::string kFixturePackages =
    "ii  vx-tkwlogger         3.0.5   armhf  logger\n"
    "ii  vx-tkwcommunication  2.2.1   armhf  communication\n"
    "ii  vx-librs485          2.1.0   armhf  rs485 library\n"
    "ii  vx-libctif           1.4.2   armhf  contact library\n";

// Prepares what a load depends on: the board code, the installed packages with the list of those
// to look up, and the settings directory. The package list path lives in a singleton shared with
// other tests, so it is saved and put back.
class SystemSettingXmlManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FileUtil* files = FileUtil::GetInstance();
        settingsPath_ = files->GetSystemSettingXmlPath();
        ASSERT_TRUE(FileUtil::CreateDirectory(files->GetSettingsXmlDirectory(), true));

        ASSERT_NO_FATAL_FAILURE(test::InstallBoardCode(kFixtureSerial));
        // The code is read once per run; another test may have fixed it first.
        boardCode_ = DeviceUtility::GetSubstrateCode();
        ASSERT_FALSE(boardCode_.empty());

        // The path must be set before SetInstalled is called, because the listing is written next
        // to this program under the same name with ".list" added.
        dpkg_ = test::BoxRoot() + "/usr/bin/dpkg";
        ASSERT_TRUE(test::InstallStandIn("dpkg", dpkg_));
        SetInstalled(kFixturePackages);
        loggerSettings_ = LoggerSettingXmlManager::GetInstance();
        savedPackageList_ = loggerSettings_->GetString(kLoggerSettingPackageListFilePath);
        // Names the four packages whose versions go into the logger attributes.
        ASSERT_TRUE(test::WriteTextFile(dir_ / "package_list",
                                        "vx-tkwlogger\nvx-tkwcommunication\nvx-librs485\nvx-libctif\n"));
        ASSERT_TRUE(loggerSettings_->SetValue(kLoggerSettingPackageListFilePath, dir_ / "package_list"));

        // Only counts the writes of the settings file and lets each go ahead.
        XmlNode::SetBeforeRenameHook([this](const std::string& tempPath) {
            if (tempPath.find("SystemSetting.xml.tmp") != std::string::npos)
                ++settingWrites_;
            return true;
        });
    }

    void TearDown() override
    {
        XmlNode::SetBeforeRenameHook(nullptr);
        // The listener is static, and tests give it lambdas that refer to their local variables,
        // so it must not outlive the test.
        SystemSettingXmlManager::SetGeneralListener(nullptr);
        loggerSettings_->SetValue(kLoggerSettingPackageListFilePath, savedPackageList_);
        test::RemoveFile(settingsPath_);
    }

    // Replaces the whole listing. With an empty text only the heading is left, which means that no
    // package is installed.
    void SetInstalled(const std::string& lines) { ASSERT_TRUE(test::WriteTextFile(dpkg_ + ".list", kListingHeader + lines)); }

    // A fixture file as this box would have stamped it.
    std::string BoxText(const std::string& fixture)
    {
        std::string text = test::ReadTextFile(test::FixturePath(fixture));
        // The attribute is matched with its name and quotes, so the same digits elsewhere stay as
        // they are. A fixture without this serial is returned unchanged.
        const std::string from = "serial=\"" + kFixtureSerial + "\"";
        size_t at = text.find(from);
        if (at != std::string::npos)
            text.replace(at, from.size(), "serial=\"" + boardCode_ + "\"");
        return text;
    }

    void WriteSettings(const std::string& text) { ASSERT_TRUE(test::WriteTextFile(settingsPath_, text)); }

    XmlNodePtr BoxTree(const std::string& fixture) { return XmlNode::ParseText(BoxText(fixture)); }

    std::string settingsPath_;
    std::string boardCode_;
    std::string dpkg_;
    std::string savedPackageList_;
    LoggerSettingXmlManager* loggerSettings_ = nullptr;
    std::atomic<int> settingWrites_{0};
    TempDir dir_;
};

TEST_F(SystemSettingXmlManagerTest, LoadsTheRealisticFixtureWithoutRewritingIt)
{
    // Serial and package versions both match the box here, so Load has no reason to stamp or save.
    WriteSettings(BoxText("config/SystemSetting.xml"));
    SystemSettingXmlManager manager;
    ASSERT_TRUE(manager.Load());

    EXPECT_EQ(settingWrites_.load(), 0) << "an unchanged file on the same box is not saved";
    EXPECT_EQ(manager.GetLoggerSerial(), boardCode_);
    EXPECT_EQ(manager.GetLoggerId(), "LG00012345");
    EXPECT_EQ(manager.GetPlantId(), "PL00006789");
    EXPECT_EQ(manager.GetTimezone(), "Asia/Tokyo");
    // The period is stored as a code: 2 stands for five minutes.
    EXPECT_EQ(manager.GetSummaryPeriodCode(), 2);
    EXPECT_EQ(manager.GetSummaryPeriodMinutes(), 5);
    // State 4 is reached when a device exists, cooperation is on with a server URL, and both ids
    // are set.
    EXPECT_EQ(manager.GetCloudState(), 4);
    EXPECT_TRUE(manager.IsCloudAvailable());
    EXPECT_FALSE(manager.MustSendSystemSetting());
    ASSERT_TRUE(manager.GetGeneral());
    EXPECT_EQ(manager.GetGeneral()->GetServerUrl(), "https://cloud.example.net/logger");
    ASSERT_TRUE(manager.GetContactList());
    EXPECT_EQ(manager.GetContactList()->GetInputContacts().size(), 3u);
    ASSERT_TRUE(manager.GetChannelList());
    EXPECT_EQ(manager.GetChannelList()->GetMaxDeviceId(), 11);
    ASSERT_TRUE(manager.GetRoot());
    EXPECT_EQ(manager.GetRoot()->name, "logger");

    struct Device
    {
        // Two digits for the channel followed by two for the address: "0105" is channel 1, address
        // 5, which is the Pyranometer in the table below.
        std::string physicalId;
        bool found;
        uint32_t timeout;
        uint16_t delimiterType;
        uint16_t delimiterBytes;
    };
    // The last two rows have no device: channel 1 has no address 3, and an empty id matches
    // nothing. Both must give null.
    const Device devices[] = {
        {"0101", true, 1000, 1, 2}, // PCS on line 1
        {"0102", true, 1000, 1, 2},
        {"0301", true, 3000, 0, 0}, // network PCS
        {"0105", true, 800, 0, 0},  // weather sensor
        {"0201", true, 500, 0, 0},  // electricity meter
        {"0202", true, 600, 0, 0},  // pulse meter
        {"0404", true, 500, 1, 0},  // virtual PCS meter
        {"0103", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (size_t i = 0; i < sizeof(devices) / sizeof(devices[0]); ++i) {
        const Device& d = devices[i];
        std::shared_ptr<XmlDataDeviceInfo> info = manager.FindDeviceInfo(d.physicalId);
        ASSERT_EQ(info != nullptr, d.found) << "row " << i << " [" << d.physicalId << "]";
        if (info) {
            EXPECT_EQ(info->GetTimeout(), d.timeout) << "row " << i;
            EXPECT_EQ(info->GetDelimiterType(), d.delimiterType) << "row " << i;
            EXPECT_EQ(info->GetDelimiterBytes(), d.delimiterBytes) << "row " << i;
        }
    }

    struct Address
    {
        std::string name;
        int channel;
        int address;
        std::string type;
    };
    // The expected order is by channel and, within a channel, by address.
    const Address addresses[] = {
        {"PCS-1", 1, 1, "PCS"},          {"PCS-2", 1, 2, "PCS"},
        {"Pyranometer", 1, 5, "IrradiationMeter"}, {"GridMeter", 2, 1, "UniversalMeter"},
        {"LoadMeter", 2, 2, "PMP"},      {"PCS-TCP", 3, 1, "PCS"},
        {"Battery-1", 4, 1, "StorageBattery"}, {"SmartMeter-1", 4, 2, "SmartMeter"},
        {"HouseSolar-1", 4, 3, "HouseHoldSolarPowerGeneration"}, {"VirtualPcs", 4, 4, "UniversalMeter"},
    };
    std::vector<std::shared_ptr<XmlDeviceInfo>> list;
    // An entry already in the list, to show that the call leaves it in front and adds behind it.
    // That is why the loop reads list[i + 1].
    list.push_back(std::make_shared<XmlDeviceInfo>("kept", 9, 9, "Kept"));
    manager.GetDeviceInfoList(list);
    const size_t count = sizeof(addresses) / sizeof(addresses[0]);
    // This has to stop the test on a mismatch, because the loop below indexes the list without
    // checking.
    ASSERT_EQ(list.size(), count + 1) << "the list is appended to, not cleared";
    EXPECT_EQ(list[0]->GetDeviceName(), "kept");
    for (size_t i = 0; i < count; ++i) {
        const XmlDeviceInfo& got = *list[i + 1];
        EXPECT_EQ(got.GetDeviceName(), addresses[i].name) << "row " << i;
        EXPECT_EQ(got.GetChannelNo(), addresses[i].channel) << "row " << i;
        EXPECT_EQ(got.GetAddressNo(), addresses[i].address) << "row " << i;
        EXPECT_EQ(got.GetType(), addresses[i].type) << "row " << i;
        EXPECT_EQ(got.GetState(), 0u) << "row " << i;
    }
}

TEST_F(SystemSettingXmlManagerTest, EmptyManagerAnswersWithTheFallbacks)
{
    // Never loaded, so the answers come from an empty model. The model itself is not null even
    // now, which lets callers read through it without a check.
    SystemSettingXmlManager manager;
    ASSERT_TRUE(manager.GetModel());
    EXPECT_FALSE(manager.GetRoot());
    EXPECT_FALSE(manager.GetGeneral());
    EXPECT_EQ(manager.GetCloudState(), 1);
    EXPECT_FALSE(manager.IsCloudAvailable());
    EXPECT_FALSE(manager.MustSendSystemSetting());
    EXPECT_EQ(manager.GetSummaryPeriodMinutes(), 5);
    EXPECT_EQ(manager.GetLoggerId(), "");
    EXPECT_EQ(manager.GetTimezone(), "");
    EXPECT_FALSE(manager.FindDeviceInfo("0101"));
    std::vector<std::shared_ptr<XmlDeviceInfo>> list;
    manager.GetDeviceInfoList(list);
    EXPECT_TRUE(list.empty());
    // Without a tree, Save reports failure and creates no file, so it cannot replace settings with
    // an empty document.
    EXPECT_FALSE(manager.Save()) << "nothing to write";
    EXPECT_EQ(settingWrites_.load(), 0);
    EXPECT_FALSE(FileUtil::Exists(settingsPath_));
}

TEST_F(SystemSettingXmlManagerTest, LoggerAttributesAreStampedOnlyWhenTheyDiffer)
{
    // The attribute appversion joins the versions of vx-tkwlogger and vx-tkwcommunication with a
    // comma, and version does the same for vx-librs485 and vx-libctif. A package that is not
    // installed is left out together with its comma: with only vx-tkwcommunication 1.1.0 the text
    // is "1.1.0", not ",1.1.0".
    struct Case
    {
        std::string installed;  // listing lines
        std::string serial;     // empty: the box's code
        std::string appversion; // in the tree before
        std::string version;
        // With force the node is stamped even if nothing differs.
        bool force;
        // The expected return value, which must also agree with whether the timestamp moved.
        bool changed;
        std::string expectAppversion;
        std::string expectVersion;
    };
    const std::string logger120 = "ii  vx-tkwlogger 1.2.0 armhf x\n";
    const std::string comm110 = "ii  vx-tkwcommunication 1.1.0 armhf x\n";
    const std::string rs485 = "ii  vx-librs485 2.0 armhf x\n";
    const std::string ctif = "ii  vx-libctif 1.0 armhf x\n";
    const Case cases[] = {
        // None of the four installed: empty texts, rewritten only when different.
        {"", "", "", "", false, false, "", ""},
        {"", "", "3.0.5,2.2.1", "2.1.0,1.4.2", false, true, "", ""},
        {logger120 + comm110, "", "", "", false, true, "1.2.0,1.1.0", ""},
        {comm110, "", "", "", false, true, "1.1.0", ""},
        {logger120, "", "1.2.0", "", false, false, "1.2.0", ""},
        {rs485 + ctif, "", "", "", false, true, "", "2.0,1.0"},
        {ctif, "", "", "", false, true, "", "1.0"},
        {rs485, "", "", "2.0", false, false, "", "2.0"},
        // The box's own code replaces another serial.
        {kFixturePackages, "OTHER-BOARD", "3.0.5,2.2.1", "2.1.0,1.4.2", false, true, "3.0.5,2.2.1", "2.1.0,1.4.2"},
        // Force stamps an unchanged tree.
        {kFixturePackages, "", "3.0.5,2.2.1", "2.1.0,1.4.2", true, true, "3.0.5,2.2.1", "2.1.0,1.4.2"},
        {kFixturePackages, "", "3.0.5,2.2.1", "2.1.0,1.4.2", false, false, "3.0.5,2.2.1", "2.1.0,1.4.2"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        SetInstalled(c.installed);
        XmlNode node("logger");
        // Unless a row names another serial, the node starts with the box's own code, so only the
        // versions or force can cause a stamp.
        node.SetAttribute(kLoggerAttrSerial, c.serial.empty() ? boardCode_ : c.serial);
        node.SetAttribute(kLoggerAttrAppversion, c.appversion);
        node.SetAttribute(kLoggerAttrVersion, c.version);
        node.SetAttribute(kLoggerAttrTimestamp, kFixtureTimestamp);
        EXPECT_EQ(SystemSettingXmlManager::UpdateLoggerAttributes(&node, c.force), c.changed) << "row " << i;
        // The serial is checked in each row, as the result must carry the box's code whatever the
        // node had before.
        EXPECT_EQ(node.GetAttribute(kLoggerAttrSerial), boardCode_) << "row " << i;
        EXPECT_EQ(node.GetAttribute(kLoggerAttrAppversion), c.expectAppversion) << "row " << i;
        EXPECT_EQ(node.GetAttribute(kLoggerAttrVersion), c.expectVersion) << "row " << i;
        // The timestamp tells when the attributes last changed, so it must stay untouched when
        // nothing else was rewritten.
        const std::string stamp = node.GetAttribute(kLoggerAttrTimestamp);
        if (c.changed) {
            EXPECT_NE(stamp, kFixtureTimestamp) << "row " << i;
            EXPECT_EQ(stamp.size(), 14u) << "row " << i;
        } else {
            EXPECT_EQ(stamp, kFixtureTimestamp) << "row " << i;
        }
    }
    // A null node gives false even with force set.
    EXPECT_FALSE(SystemSettingXmlManager::UpdateLoggerAttributes(nullptr, true));
}

TEST_F(SystemSettingXmlManagerTest, LoadSavesTheFileOnlyWhenTheStampChanged)
{
    WriteSettings(BoxText("config/SystemSetting.xml"));
    // Only the logger package differs from the fixture, 3.1.0 in place of 3.0.5. That alone
    // changes appversion to "3.1.0,2.2.1" and makes the load save the file.
    SetInstalled("ii  vx-tkwlogger 3.1.0 armhf x\n"
                 "ii  vx-tkwcommunication 2.2.1 armhf x\n"
                 "ii  vx-librs485 2.1.0 armhf x\n"
                 "ii  vx-libctif 1.4.2 armhf x\n");
    SystemSettingXmlManager manager;
    {
        LogCapture log;
        ASSERT_TRUE(manager.Load());
        EXPECT_TRUE(log.Contains("SystemSettingXmlManager Update SystemSetting.xml Attribute."));
    }
    EXPECT_EQ(settingWrites_.load(), 1);
    XmlNodePtr saved = SystemSettingXmlManager::LoadCurrentSettingNode();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->GetAttribute(kLoggerAttrAppversion), "3.1.0,2.2.1");
    EXPECT_NE(saved->GetAttribute(kLoggerAttrTimestamp), kFixtureTimestamp);
    // The model is built from the stamped attributes, so it agrees with the file without a second
    // load.
    EXPECT_EQ(manager.GetLoggerAttribute()->GetAppversion(), "3.1.0,2.2.1");

    ASSERT_TRUE(manager.Load());
    EXPECT_EQ(settingWrites_.load(), 1) << "the second load finds the stamp in place";
}

TEST_F(SystemSettingXmlManagerTest, CloudStateFollowsTheTableOrder)
{
    // The smallest channel list that counts as having a device.
    const std::string address = "<channelList><channel no=\"1\"><addressList><address no=\"1\"><deviceId>1</deviceId>"
                                "</address></addressList></channel></channelList>";
    // The channel is there but its address list is empty, which counts the same as having no
    // channel list.
    const std::string noAddress = "<channelList><channel no=\"1\"><addressList/></channel></channelList>";
    const std::string on = "<general><serverUrl>https://c.example</serverUrl><cloudCooperation>1</cloudCooperation></general>";
    const std::string noUrl = "<general><serverUrl></serverUrl><cloudCooperation>1</cloudCooperation></general>";
    const std::string off = "<general><serverUrl>https://c.example</serverUrl><cloudCooperation>0</cloudCooperation></general>";
    // Both ids are needed; the rows that leave one out or empty it end in state 3.
    const std::string ids = "loggerId=\"L1\" plantId=\"P1\"";
    struct Case
    {
        std::string attributes;
        std::string body;
        int state;
        bool available;
        bool mustSend;
    };
    // The first rule that applies gives the state: no device is 1, cooperation off or no server
    // URL is 2, a missing id is 3, and otherwise 4. The two flags ignore devices, so the first row
    // is in state 1 and still available. With cooperation on and a URL, the cloud is available if
    // both ids are set, and the settings must be sent if one is missing.
    const Case cases[] = {
        {ids, on, 1, true, false},                   // no channel list
        {ids, on + noAddress, 1, true, false},       // channels without addresses
        {"", on + noAddress, 1, false, true},        // no device even with cooperation on
        {ids, noUrl + address, 2, false, false},     // cooperation on, empty serverUrl
        {ids, off + address, 2, false, false},
        {ids, address, 2, false, false},             // no general
        {"loggerId=\"L1\" plantId=\"\"", on + address, 3, false, true},
        {"plantId=\"P1\"", on + address, 3, false, true},
        {"", on + address, 3, false, true},
        {ids, on + address, 4, true, false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        const std::string xml = "<logger " + c.attributes + ">" + c.body + "</logger>";
        // A new manager for each row, so that no state carries over from the row before.
        SystemSettingXmlManager manager;
        ASSERT_TRUE(manager.LoadFromXmlNode(XmlNode::ParseText(xml))) << "row " << i << " " << xml;
        EXPECT_EQ(manager.GetCloudState(), c.state) << "row " << i << " " << xml;
        EXPECT_EQ(manager.IsCloudAvailable(), c.available) << "row " << i << " " << xml;
        EXPECT_EQ(manager.MustSendSystemSetting(), c.mustSend) << "row " << i << " " << xml;
    }
}

// An undefined code (6, 100) was stored as the rows' scale while they
// summarised five minutes: a record whose sc is no period code.
TEST_F(SystemSettingXmlManagerTest, SummaryPeriodCodesAndMinutes)
{
    struct Case
    {
        std::string general;
        int code;
        int minutes;
    };
    auto period = [](const std::string& value) {
        return "<general><system><summaryPeriod>" + value + "</summaryPeriod></system></general>";
    };
    // Codes 1 to 5 stand for 1, 5, 10, 30 and 60 minutes. For anything else, including a missing
    // element, both answers fall back together: a file with code 6 reads as code 2 and 5 minutes,
    // so the code and the minutes always describe the same period.
    const Case cases[] = {
        {period("1"), 1, 1},   {period("2"), 2, 5},     {period("3"), 3, 10}, {period("4"), 4, 30},
        {period("5"), 5, 60},  {period("6"), 2, 5},     {period("100"), 2, 5},
        {period("0"), 2, 5},   {period("-1"), 2, 5},    {"<general/>", 2, 5}, {"", 2, 5},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SystemSettingXmlManager manager;
        ASSERT_TRUE(manager.LoadFromXmlNode(XmlNode::ParseText("<logger>" + cases[i].general + "</logger>")));
        EXPECT_EQ(manager.GetSummaryPeriodCode(), cases[i].code) << "row " << i << " " << cases[i].general;
        EXPECT_EQ(manager.GetSummaryPeriodMinutes(), cases[i].minutes) << "row " << i << " " << cases[i].general;
        // Despite the similar name, GetSummaryPeriod gives the minutes and not the code.
        EXPECT_EQ(manager.GetSummaryPeriod(), cases[i].minutes) << "row " << i;
    }
}

// A failed load used to release the settings in force before reading the
// file, leaving every reader without settings.
TEST_F(SystemSettingXmlManagerTest, FailedLoadKeepsTheModelInForce)
{
    WriteSettings(BoxText("config/SystemSetting.xml"));
    SystemSettingXmlManager manager;
    ASSERT_TRUE(manager.Load());
    // Holding the model allows a comparison by pointer below, which proves that the same object
    // stays in force and not just one with equal content.
    const SystemSettingXmlManager::ModelPtr before = manager.GetModel();

    struct Case
    {
        std::string fixture; // empty: no file at all
        std::string message;
    };
    // The missing, truncated and doctype files fail while being read. The last file can be read
    // but has no logger element at its root, so it fails a step later with its own message.
    const Case cases[] = {
        {"", "SystemSettingXmlManager SystemSettingXml Load error(Load from file) ["},
        {"config_manager/truncated.xml", "SystemSettingXmlManager SystemSettingXml Load error(Load from file) ["},
        {"config_manager/doctype.xml", "SystemSettingXmlManager SystemSettingXml Load error(Load from file) ["},
        {"config_manager/wrong_root.xml", "SystemSettingXmlManager SystemSettingXml Load error(logger tag not found.) "},
    };
    int notified = 0;
    // Installed after the successful load, so that load's notification is not counted.
    SystemSettingXmlManager::SetGeneralListener([&notified](const XmlDataGeneral*) { ++notified; });
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        // Removed first, so that the row with an empty fixture name really runs without a file.
        test::RemoveFile(settingsPath_);
        if (!cases[i].fixture.empty())
            WriteSettings(test::ReadTextFile(test::FixturePath(cases[i].fixture)));
        LogCapture log;
        EXPECT_FALSE(manager.Load()) << "row " << i << " " << cases[i].fixture;
        EXPECT_TRUE(log.Contains(cases[i].message)) << "row " << i << " " << log.Text();
        EXPECT_EQ(manager.GetModel(), before) << "row " << i;
        EXPECT_EQ(manager.GetLoggerId(), "LG00012345") << "row " << i;
    }
    EXPECT_EQ(notified, 0) << "a failed load tells nobody";
    EXPECT_EQ(settingWrites_.load(), 0);

    // A null tree is refused in the same way and leaves the model alone.
    EXPECT_FALSE(manager.LoadFromXmlNode(nullptr));
    EXPECT_EQ(manager.GetModel(), before);
}

TEST_F(SystemSettingXmlManagerTest, EachLoadReplacesAllPartsAndTellsTheListener)
{
    std::vector<std::string> urls;
    SystemSettingXmlManager::SetGeneralListener(
        [&urls](const XmlDataGeneral* general) { urls.push_back(general ? general->GetServerUrl() : "<none>"); });

    WriteSettings(BoxText("config/SystemSetting.xml"));
    SystemSettingXmlManager manager;
    ASSERT_TRUE(manager.Load());
    // This shared pointer keeps the contact list of the first model alive while the next load
    // replaces the model.
    std::shared_ptr<const XmlDataContactList> heldContacts = manager.GetContactList();
    ASSERT_TRUE(heldContacts);

    // This file has neither a contact list nor a device list, and one channel instead of four.
    // Anything left over from the first load would show.
    WriteSettings(BoxText("config_manager/no_contact_list.xml"));
    ASSERT_TRUE(manager.Load());
    EXPECT_FALSE(manager.GetContactList()) << "a section absent from the new file is gone";
    EXPECT_FALSE(manager.GetDeviceList());
    EXPECT_EQ(manager.GetChannelList()->GetChannelList().size(), 1u);
    EXPECT_EQ(heldContacts->GetInputContacts().size(), 3u) << "a part a reader holds outlives the reload";
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0], "https://cloud.example.net/logger");

    // A load from a tree replaces the whole model just as a load from the file does: general,
    // which this tree lacks, is gone.
    ASSERT_TRUE(manager.LoadFromXmlNode(XmlNode::ParseText("<logger><contactList/></logger>")));
    EXPECT_FALSE(manager.GetGeneral());
    EXPECT_TRUE(manager.GetContactList());
    EXPECT_EQ(urls.size(), 2u) << "only a load from the file refreshes the listener";

    // Afterwards the parts are null, but the manager can still be asked for them.
    manager.ReleaseAll();
    EXPECT_FALSE(manager.GetRoot());
    EXPECT_FALSE(manager.GetContactList());
}

TEST_F(SystemSettingXmlManagerTest, SaveWritesTheWholeTreeForOwnerOnly)
{
    // The file is then made readable for everyone, so the mode checked below cannot be left over
    // from the old file.
    WriteSettings(BoxText("config_manager/no_contact_list.xml"));
    ::chmod(settingsPath_.c_str(), 0644);
    SystemSettingXmlManager manager;
    ASSERT_TRUE(manager.Load());
    ASSERT_TRUE(manager.Save());

    struct stat info {};
    ASSERT_EQ(::stat(settingsPath_.c_str(), &info), 0);
    // Only the owner may read or write the saved file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    XmlNodePtr reread = SystemSettingXmlManager::LoadCurrentSettingNode();
    ASSERT_TRUE(reread);
    // Save writes the tree kept from the load and does not rebuild it from the parts. An element
    // that no part knows, such as maintenanceNote, therefore survives.
    EXPECT_EQ(test::DiffTrees(*manager.GetRoot(), *reread), "");
    EXPECT_EQ(reread->GetChildValue("maintenanceNote"), "kept although no part reads it");

    // The realistic file, saved and reloaded, gives the same tree and model.
    WriteSettings(BoxText("config/SystemSetting.xml"));
    ASSERT_TRUE(manager.Load());
    ASSERT_TRUE(manager.Save());
    SystemSettingXmlManager second;
    ASSERT_TRUE(second.Load());
    XmlNodePtr original = BoxTree("config/SystemSetting.xml");
    ASSERT_TRUE(original);
    // The original still has its old timestamp, so this also shows that neither saving nor loading
    // again stamped the file.
    EXPECT_EQ(test::DiffTrees(*original, *second.GetRoot()), "");
    EXPECT_EQ(second.GetCloudState(), 4);
    std::vector<std::shared_ptr<XmlDeviceInfo>> a;
    std::vector<std::shared_ptr<XmlDeviceInfo>> b;
    manager.GetDeviceInfoList(a);
    second.GetDeviceInfoList(b);
    // Stops the test if the sizes differ, because the loop reads both lists with one index.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i]->GetDeviceName(), b[i]->GetDeviceName()) << "row " << i;
}

TEST_F(SystemSettingXmlManagerTest, ReadingAFileReportsWhatCannotBeRead)
{
    // The reporter may be called from another thread, so each access to the list of reports takes
    // this mutex.
    std::mutex mutex;
    std::vector<SystemErrorHook::Kind> reported;
    // Removes the reporter when the test ends, also when an ASSERT leaves it early. It is declared
    // after the mutex and the list and is therefore destroyed before them, so the reporter cannot
    // be called with references to dead variables.
    struct Uninstall
    {
        ~Uninstall() { SystemErrorHook::SetReporter(nullptr); }
    } uninstall;
    SystemErrorHook::SetReporter([&](SystemErrorHook::Kind kind) {
        std::lock_guard<std::mutex> lock(mutex);
        reported.push_back(kind);
    });
    {
        std::lock_guard<std::mutex> lock(mutex);
        reported.clear(); // reports queued by earlier tests
    }
    struct Case
    {
        std::string fixture; // empty: missing file
        bool tree;
        bool reported;
    };
    // The wrong root gives no tree but also no report and no log line, since the file itself could
    // be read. Only missing or malformed files count as a failed file operation.
    const Case cases[] = {
        {"config/SystemSetting.xml", true, false},
        {"config_manager/wrong_root.xml", false, false},
        {"config_manager/truncated.xml", false, true},
        {"config_manager/doctype.xml", false, true},
        {"", false, true},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const std::string path = cases[i].fixture.empty() ? dir_ / "missing.xml" : test::FixturePath(cases[i].fixture);
        {
            std::lock_guard<std::mutex> lock(mutex);
            reported.clear();
        }
        LogCapture log;
        XmlNodePtr tree = SystemSettingXmlManager::LoadSystemSettingXmlNode(path);
        EXPECT_EQ(tree != nullptr, cases[i].tree) << "row " << i << " " << path;
        EXPECT_EQ(log.Contains("SystemSettingXmlManager LoadSystemSettingXmlNode failed. ["), cases[i].reported)
            << "row " << i << " " << log.Text();
        std::lock_guard<std::mutex> lock(mutex);
        // Exactly one report for each file that cannot be read, so one failure is not announced
        // twice.
        EXPECT_EQ(reported.size(), cases[i].reported ? 1u : 0u) << "row " << i;
        if (!reported.empty()) {
            EXPECT_EQ(reported[0], SystemErrorHook::Kind::FileOperation) << "row " << i;
        }
    }

    WriteSettings(BoxText("config_manager/no_contact_list.xml"));
    ASSERT_TRUE(SystemSettingXmlManager::LoadCurrentSettingNode());
    // The factory settings are a second file with a path of its own. It is given other content
    // than the current file so that the two functions are tested on different documents.
    ASSERT_TRUE(test::WriteTextFile(FileUtil::GetInstance()->GetDefaultSystemSettingXmlPath(),
                                    BoxText("config/SystemSetting.xml")));
    XmlNodePtr factory = SystemSettingXmlManager::LoadDefaultSettingNode();
    ASSERT_TRUE(factory);
    EXPECT_EQ(factory->GetAttribute(kLoggerAttrPlantId), "PL00006789");
    // TearDown removes only the current settings file, so this one has to be deleted here.
    test::RemoveFile(FileUtil::GetInstance()->GetDefaultSystemSettingXmlPath());
}

TEST_F(SystemSettingXmlManagerTest, LoadFromXmlNodeAndSaveStampsAndOptionallyApplies)
{
    SystemSettingXmlManager manager;
    // Without a tree there is nothing to stamp or apply, whatever the flags say.
    EXPECT_FALSE(manager.LoadFromXmlNodeAndSave(nullptr, true, true));

    // Without apply the tree is only stamped.
    XmlNodePtr tree = XmlNode::ParseText("<logger loggerId=\"L1\" plantId=\"P1\"><general/></logger>");
    // The stamp goes into the caller's own tree. The manager stays empty and no file is written.
    ASSERT_TRUE(manager.LoadFromXmlNodeAndSave(tree, false, false));
    EXPECT_EQ(tree->GetAttribute(kLoggerAttrSerial), boardCode_);
    EXPECT_EQ(tree->GetAttribute(kLoggerAttrAppversion), "3.0.5,2.2.1");
    EXPECT_FALSE(manager.GetRoot());
    EXPECT_EQ(settingWrites_.load(), 0);

    // The first-load copy: forced stamp, taken over and saved.
    XmlNodePtr first = BoxTree("config/SystemSetting.xml");
    ASSERT_TRUE(manager.LoadFromXmlNodeAndSave(first, true, true));
    EXPECT_EQ(settingWrites_.load(), 1);
    // The pointers are equal, so the manager shares the tree with the caller and does not copy it.
    EXPECT_EQ(manager.GetRoot(), first);
    XmlNodePtr saved = SystemSettingXmlManager::LoadCurrentSettingNode();
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->GetAttribute(kLoggerAttrTimestamp), kFixtureTimestamp) << "force stamps an unchanged tree";
    EXPECT_EQ(manager.GetPlantId(), "PL00006789");
}

TEST_F(SystemSettingXmlManagerTest, EditSequenceUnderTheLockReadsChangesAndSaves)
{
    WriteSettings(BoxText("config/SystemSetting.xml"));
    SystemSettingXmlManager manager;
    ASSERT_TRUE(manager.Load());
    {
        // The block ends the lock's scope, so it is released before another manager reads the
        // file.
        SystemSettingXmlManager::EditLock edit = manager.LockForEdit();
        // The edit starts from the file and not from the model, and this fresh tree can be changed
        // without touching what readers hold.
        XmlNodePtr tree = SystemSettingXmlManager::LoadCurrentSettingNode();
        ASSERT_TRUE(tree);
        XmlNode* url = tree->GetPath("general/serverUrl");
        ASSERT_NE(url, nullptr);
        url->SetValue("https://cloud.example.net/edited");
        // The same thread may take the lock again inside the sequence.
        ASSERT_TRUE(manager.LoadFromXmlNode(tree));
        ASSERT_TRUE(manager.Save());
    }
    // A separate manager proves that the edit reached the file and not just the first manager's
    // model.
    SystemSettingXmlManager reader;
    ASSERT_TRUE(reader.Load());
    EXPECT_EQ(reader.GetGeneral()->GetServerUrl(), "https://cloud.example.net/edited");
}

// Readers used to hold raw pointers into parts that a reload deleted.
TEST_F(SystemSettingXmlManagerTest, ReloadWhileEightThreadsReadTheModel)
{
    // The two texts differ in the number of channels, contacts and devices, so a reader can tell
    // from the counts if it ever sees a mixture of both.
    const std::string full = BoxText("config/SystemSetting.xml");
    const std::string small = BoxText("config_manager/no_contact_list.xml");
    WriteSettings(full);
    SystemSettingXmlManager manager;
    ASSERT_TRUE(manager.Load());

    constexpr int kReaders = 8;
    // Counts the readers that have started. The reloads wait for all eight, so they do not finish
    // before some thread has begun.
    std::atomic<int> ready{0};
    std::atomic<bool> done{false};
    std::atomic<int> inconsistent{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&]() {
            ++ready;
            // The body runs before done is tested, so each reader completes at least one pass even
            // if the reloads are over quickly. The last check relies on this.
            do {
                // All parts are read from one model taken once. Asking the manager for each part
                // could return parts from before and after a reload.
                SystemSettingXmlManager::ModelPtr model = manager.GetModel();
                const size_t channels = model->GetChannelList() ? model->GetChannelList()->GetChannelList().size() : 0;
                const bool contacts = static_cast<bool>(model->GetContactList());
                // The full text has four channels, three contacts and device "0101". The small one
                // has one channel, no contact list and no such device. Any other combination means
                // that the model was seen half replaced.
                const bool fullShape = channels == 4 && contacts && model->GetContactList()->GetInputContacts().size() == 3 &&
                                       model->FindDeviceInfo("0101") != nullptr;
                const bool smallShape = channels == 1 && !contacts && model->FindDeviceInfo("0101") == nullptr;
                if (!fullShape && !smallShape)
                    ++inconsistent;
                // Single-part reads between reloads.
                std::shared_ptr<const XmlDataGeneral> general = manager.GetGeneral();
                // These calls may hit different models, so each check accepts what either text
                // gives: general with a server URL, ten devices or one, and cloud state 4.
                if (!general || general->GetServerUrl().empty())
                    ++inconsistent;
                std::vector<std::shared_ptr<XmlDeviceInfo>> list;
                manager.GetDeviceInfoList(list);
                if (list.size() != 10 && list.size() != 1)
                    ++inconsistent;
                if (manager.GetCloudState() != 4)
                    ++inconsistent;
                ++reads;
            } while (!done.load());
        });
    }
    while (ready.load() < kReaders)
        std::this_thread::yield();

    for (int i = 0; i < 40; ++i) {
        const bool useFull = i % 2 == 0;
        // Every tenth pass goes through the file and the others hand over a parsed tree. Passes 0,
        // 10, 20 and 30 are even, so they load the full text; pass 11, for example, switches to
        // the small one from memory.
        if (i % 10 == 0) {
            // EXPECT and not ASSERT: leaving the test here would destroy threads that are still
            // running, and that ends the whole program.
            EXPECT_TRUE(test::WriteTextFile(settingsPath_, useFull ? full : small));
            EXPECT_TRUE(manager.Load()) << "iteration " << i;
        } else {
            EXPECT_TRUE(manager.LoadFromXmlNode(XmlNode::ParseText(useFull ? full : small))) << "iteration " << i;
        }
    }
    // Set before the joins, because the readers loop until they see it.
    done = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(inconsistent.load(), 0);
    EXPECT_GE(reads.load(), kReaders);
}

} // namespace
} // namespace tarn
