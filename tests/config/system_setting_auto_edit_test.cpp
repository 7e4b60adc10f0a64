/*
 * Checks the edits that SystemSettingXmlManager makes to the settings file by itself: storing the
 * PV start date, filling in ECHONET device data and adding or replacing an auto-input device. A
 * test calls Start to write a fixture, load it and clear the records, then runs an edit and
 * compares the reparsed file, the model in the manager and the sender calls. The cloud is played
 * by two recording senders, and a hook on the rename of the temporary file counts writes or makes
 * them fail. The senders and the hook are global and point back at the fixture object, so TearDown
 * has to remove them.
 */
#include "config/system_setting_xml_manager.h"

#include "common/box_fixture.h"
#include "common/constants.h"
#include "common/file_util.h"
#include "config/xml_data_channel_list.h"
#include "config/xml_data_general.h"
#include "support/test_support.h"
#include "xml_data_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tarn {
namespace {

using test::LogCapture;

// The bracketed part picks the channel whose no is 4, the one the auto-input devices go under. The
// same number is the first half of the relocation entry "4;7"; the second half is the address no.
const std::string kChannel4Addresses = "channelList/channel[no:4]/addressList";

// One text replacement made in a fixture before it is written. The from text has to occur in the
// fixture, and only its first occurrence is replaced.
struct TextEdit
{
    const char* from;
    const char* to;
};

// The texts of the direct children, as "name=value".
std::vector<std::string> ChildTexts(const XmlNode* node)
{
    // A null node gives an empty list, so a missing element shows up as a failed comparison and
    // not as a crash.
    std::vector<std::string> texts;
    if (node == nullptr)
        return texts;
    // The order of the children is kept, so comparing two lists also checks the order. An empty
    // element gives "name=", and a child with children of its own gives "name=..." whatever it
    // holds.
    for (const auto& child : node->children)
        texts.push_back(child->name + "=" + (child->children.empty() ? child->value : std::string("...")));
    return texts;
}

// An address element as the ECHONET discovery builds it.
XmlNodePtr AddressNode(const std::string& no, const std::string& type, const std::string& deviceName)
{
    // The node is shared because the manager takes an XmlNodePtr and the tests go on using it
    // after the call.
    auto node = std::make_shared<XmlNode>(kXmlAddress);
    node->SetAttribute(kXmlAddressNo, no);
    // The names are held as pointers to the shared constants. The deviceId 13 is one above the
    // counter of 12 that the tests pass in, so it fits a newly added device; when a marked device
    // is replaced, the file keeps the old id instead. The order matters too, because the tests
    // compare the children in sequence.
    const std::pair<const std::string*, std::string> children[] = {
        {&kXmlDeviceId, "13"},
        {&kXmlDeviceName, deviceName},
        {&kXmlType, type},
        {&kXmlManufacturer, "0x000008"},
        {&kXmlModel, "NEW-1"},
        {&kXmlModelVersion, "B"},
        {&kXmlDeviceSettingFile, "EchonetNew"},
        {&kXmlIgnoreMeasurementList, ""},
        {&kXmlIdentificationNumber, "FE77"},
    };
    for (const auto& child : children) {
        // Each child is built on its own and then moved, since the parent owns its children
        // through unique pointers.
        auto element = std::make_unique<XmlNode>(*child.first);
        element->SetValue(child.second);
        node->AddChild(std::move(element));
    }
    return node;
}

// Holds one manager at a time and the records of what its last edit did. The members
// settingSender_, relocateResult_ and failWrites_ steer the outcome and are not reset by Start, so
// a test with several rows has to set them for each row.
class SystemSettingAutoEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FileUtil* files = FileUtil::GetInstance();
        settingsPath_ = files->GetSystemSettingXmlPath();
        // Start writes the settings file straight into this directory, so it has to exist first.
        ASSERT_TRUE(FileUtil::CreateDirectory(files->GetSettingsXmlDirectory(), true));
        // The edits stamp the board code into the file.
        ASSERT_NO_FATAL_FAILURE(test::InstallBoardCode("TB2403-000127"));
        InstallSenders();
        // The hook is called with the path of the temporary file just before it replaces the real
        // one. Other XML files pass untouched and uncounted; for the settings file, returning
        // false makes the write fail at its last step.
        XmlNode::SetBeforeRenameHook([this](const std::string& tempPath) {
            if (tempPath.find("SystemSetting.xml.tmp") == std::string::npos)
                return true;
            // Counted before the verdict, so a refused write counts as well.
            ++writes_;
            return !failWrites_;
        });
    }

    void TearDown() override
    {
        // The hook and the senders are static and capture this, so they must be gone before the
        // fixture object is destroyed.
        XmlNode::SetBeforeRenameHook(nullptr);
        SystemSettingXmlManager::SetCloudSenders(nullptr, nullptr);
        test::RemoveFile(settingsPath_);
    }

    // Senders that record what they were asked and what the file held then.
    void InstallSenders()
    {
        // The senders belong to the class and not to one manager, which is why they can be
        // installed before Start creates a manager.
        SystemSettingXmlManager::SetCloudSenders(
            [this] {
                // Both senders push into the same list, so its contents also give the order of the
                // calls.
                calls_.push_back("settings");
                // Reading the file at this moment shows whether the edit was saved before the sync
                // began. A look at the file after the edit could not tell.
                fileAtSync_ = test::ReadTextFile(settingsPath_);
                // With no settingSender_ set the sync succeeds. A test sets one to make it fail or
                // to act as a cloud that answers with settings.
                return settingSender_ ? settingSender_() : true;
            },
            [this](const std::vector<std::string>& devices) {
                calls_.push_back("relocate");
                relocated_ = devices;
                return relocateResult_;
            });
    }

    std::string FixtureText(const std::string& fixture, const std::vector<TextEdit>& edits = {})
    {
        std::string text = test::ReadTextFile(test::FixturePath("config_auto_edit/" + fixture));
        for (const auto& edit : edits) {
            // The edits are applied one after the other, so a later one searches the text already
            // changed by the earlier ones. A text that is not found fails the test, which stops a
            // changed fixture from silently turning a row into a different case.
            size_t at = text.find(edit.from);
            EXPECT_NE(at, std::string::npos) << edit.from;
            if (at != std::string::npos)
                text.replace(at, std::string(edit.from).size(), edit.to);
        }
        return text;
    }

    // Writes the fixture as the settings file, loads it and notes the state
    // every failure must leave behind.
    void Start(const std::string& fixture, const std::vector<TextEdit>& edits = {})
    {
        ASSERT_TRUE(test::WriteTextFile(settingsPath_, FixtureText(fixture, edits)));
        // A new manager for each call keeps the rows of a table from sharing a model.
        manager_ = std::make_unique<SystemSettingXmlManager>();
        // The result is not checked, because some rows use a malformed fixture whose load has to
        // fail and leave the manager without a tree.
        manager_->Load();
        // Read after Load and not taken from the fixture text, because Load may stamp the box's
        // own attributes into the file and save it.
        fileBefore_ = test::ReadTextFile(settingsPath_);
        // Cleared only after Load, so the records hold nothing but what the edit under test
        // causes. The same goes for the write counter, which a stamping load would raise.
        calls_.clear();
        relocated_.clear();
        fileAtSync_.clear();
        writes_ = 0;
    }

    // Parses the file afresh, so the checks see what reached the disk and not the manager's model.
    // The result is null when the file is missing or malformed.
    XmlNodePtr FileTree() { return XmlNode::ParseFile(settingsPath_); }

    std::string settingsPath_;
    std::unique_ptr<SystemSettingXmlManager> manager_;
    // The bytes of the file after Load, for rows where nothing may be written or where the file
    // cannot be parsed.
    std::string fileBefore_;
    std::vector<std::string> calls_;
    std::vector<std::string> relocated_;
    // The file as it was when the settings sender ran; it stays empty if the sender was not
    // called.
    std::string fileAtSync_;
    std::function<bool()> settingSender_;
    bool relocateResult_ = true;
    bool failWrites_ = false;
    int writes_ = 0;
};

// The sync used to run before the edit was saved: the cloud got the old file
// and the older local tree then overwrote the settings the cloud returned.
TEST_F(SystemSettingAutoEditTest, PvStartupDateIsSavedBeforeTheSync)
{
    const struct
    {
        std::vector<TextEdit> edits;
        // True when the fixture has no date yet, so the new element is expected as the last child
        // of general. In the other row the date already stands behind cloudCooperation and its
        // value is replaced.
        bool appended;
    } cases[] = {
        {{}, true},
        {{{"<cloudCooperation>1</cloudCooperation>",
           "<cloudCooperation>1</cloudCooperation><pvStartupDate>2020-01-01</pvStartupDate>"}},
         false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        Start("base.xml", cases[i].edits);
        ASSERT_TRUE(manager_->SetPvStartupDate("2024-05-01")) << "row " << i;
        XmlNodePtr file = FileTree();
        ASSERT_TRUE(file) << "row " << i;
        XmlNode* general = file->GetPath(kXmlGeneral);
        ASSERT_NE(general, nullptr);
        // Reading the value alone would not reveal a second pvStartupDate beside the first, so the
        // elements are counted.
        int dates = 0;
        for (const auto& child : general->children)
            dates += child->name == kXmlPvStartupDate ? 1 : 0;
        EXPECT_EQ(dates, 1) << "row " << i;
        EXPECT_EQ(general->GetChildValue(kXmlPvStartupDate), "2024-05-01") << "row " << i;
        if (cases[i].appended) {
            EXPECT_EQ(general->children.back()->name, kXmlPvStartupDate) << "row " << i;
        }
        // The same manager has to answer with the new date without another Load.
        EXPECT_EQ(manager_->GetGeneral()->GetPvStartupDate(), "2024-05-01") << "row " << i;
        // A date does not move a device, so only the settings are sent and no relocation follows.
        EXPECT_EQ(calls_, std::vector<std::string>{"settings"}) << "row " << i;
        EXPECT_NE(fileAtSync_.find("<pvStartupDate>2024-05-01</pvStartupDate>"), std::string::npos) << "row " << i;
    }
}

// An empty value "filled" with an empty argument used to count as a change,
// so every run rewrote the file and synced it with the cloud.
TEST_F(SystemSettingAutoEditTest, EchonetDeviceInfoFillsOnlyEmptyChildren)
{
    // Renames the element, so the manager finds no echonetDeviceInfo and has to create one with
    // all four children.
    const std::vector<TextEdit> noInfo = {
        {"<echonetDeviceInfo>", "<other>"}, {"</echonetDeviceInfo>", "</other>"}};
    // Fills the two children that base.xml leaves empty, so no argument finds a place to go.
    const std::vector<TextEdit> allSet = {
        {"<storageBatterySerial></storageBatterySerial>", "<storageBatterySerial>SB</storageBatterySerial>"},
        {"<bMConnectSerial/>", "<bMConnectSerial>BM</bMConnectSerial>"}};
    // In base.xml pcsSerial and storageBatteryRevision have values and the other two children are
    // empty. In the second row "B-NEW" fills bMConnectSerial, while "P-NEW" meets a value that
    // stays and the empty arguments change nothing. In the third row the only arguments with text,
    // "P-NEW" and "R-NEW", both meet existing values, so nothing is written.
    const struct
    {
        std::vector<TextEdit> edits;
        std::vector<std::string> args;
        std::vector<std::string> expected; // the four children afterwards
        // False when the call has nothing to fill. It must then still return true, but leave the
        // file untouched and send nothing.
        bool written;
    } cases[] = {
        {{}, {"P-NEW", "S-NEW", "B-NEW", "R-NEW"},
         {"pcsSerial=HB-PCS-4471", "storageBatterySerial=S-NEW", "bMConnectSerial=B-NEW", "storageBatteryRevision=R3"},
         true},
        {{}, {"P-NEW", "", "B-NEW", ""},
         {"pcsSerial=HB-PCS-4471", "storageBatterySerial=", "bMConnectSerial=B-NEW", "storageBatteryRevision=R3"},
         true},
        {{}, {"P-NEW", "", "", "R-NEW"},
         {"pcsSerial=HB-PCS-4471", "storageBatterySerial=", "bMConnectSerial=", "storageBatteryRevision=R3"},
         false},
        {allSet, {"P-NEW", "S-NEW", "B-NEW", "R-NEW"},
         {"pcsSerial=HB-PCS-4471", "storageBatterySerial=SB", "bMConnectSerial=BM", "storageBatteryRevision=R3"},
         false},
        {noInfo, {"P", "S", "", "R"},
         {"pcsSerial=P", "storageBatterySerial=S", "bMConnectSerial=", "storageBatteryRevision=R"}, true},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        Start("base.xml", c.edits);
        ASSERT_TRUE(manager_->SetEchonetDeviceInfo(c.args[0], c.args[1], c.args[2], c.args[3])) << "row " << i;
        XmlNodePtr file = FileTree();
        ASSERT_TRUE(file) << "row " << i;
        EXPECT_EQ(ChildTexts(file->GetPath("general/echonetDeviceInfo")), c.expected) << "row " << i;
        if (!c.written) {
            EXPECT_EQ(writes_, 0) << "row " << i;
            // The bytes are compared here and not the trees, because even a rewrite with the same
            // content would be wrong.
            EXPECT_EQ(test::ReadTextFile(settingsPath_), fileBefore_) << "row " << i;
            EXPECT_TRUE(calls_.empty()) << "row " << i;
            continue;
        }
        EXPECT_EQ(calls_, std::vector<std::string>{"settings"}) << "row " << i;
        EXPECT_EQ(fileAtSync_, test::ReadTextFile(settingsPath_)) << "the sync sends the edited file, row " << i;
        // In the noInfo row the element is newly made, and its last place shows that it was
        // appended to general.
        EXPECT_EQ(file->GetPath(kXmlGeneral)->children.back()->name, kXmlEchonetDeviceInfo) << "row " << i;
    }
}

// The type of the address decides whether the device also gets an entry under deviceList.
// SmartMeter and HouseHoldSolarPowerGeneration do, each in its own list, while PCS gets the
// address in channel 4 and nothing more.
TEST_F(SystemSettingAutoEditTest, NewDevicesGetAnEntryAndTheNextDeviceId)
{
    const struct
    {
        const char* type;
        const char* listPath; // empty: the device lists stay as they were
        const char* entryName;
        std::vector<std::string> entryChildren;
    } cases[] = {
        {"SmartMeter", "deviceList/smartMeterDeviceList", "smartMeterDevice",
         {"replace=0", "enable_summary=1", "communicationAddress=7", "serialNumber=SER-7"}},
        {"HouseHoldSolarPowerGeneration", "deviceList/houseHoldSolarPowerGenerationDeviceList",
         "houseHoldSolarPowerGenerationDevice",
         {"replace=0", "enable_summary=1", "communicationAddress=7", "serialNumber=SER-7", "virtualPcsInterface=",
          "virtualPcsCommunicationAddress="}},
        {"PCS", "", "", {}},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        Start("base.xml");
        XmlNodePtr before = FileTree();
        XmlNodePtr node = AddressNode("7", c.type, "SER-7");
        // The counter goes in as 12 and comes back as 13. The caller's variable, the maxDeviceId
        // attribute in the file and the model must then agree.
        int32_t maxDeviceId = 12;
        // Starts with a text so that the check sees the call clear it when no device was replaced.
        std::string replacedNo = "stale";
        ASSERT_TRUE(manager_->AddAutoInputDevice(node, "SER-7", maxDeviceId, "", replacedNo)) << "row " << i;
        EXPECT_EQ(maxDeviceId, 13) << "row " << i;
        EXPECT_EQ(replacedNo, "") << "row " << i;

        XmlNodePtr file = FileTree();
        ASSERT_TRUE(file) << "row " << i;
        EXPECT_EQ(file->GetPath(kXmlChannelList)->GetAttribute("maxDeviceId"), "13") << "row " << i;
        EXPECT_EQ(manager_->GetChannelList()->GetMaxDeviceId(), 13) << "row " << i;
        XmlNode* addresses = file->GetPath(kChannel4Addresses);
        ASSERT_NE(addresses, nullptr);
        // The channel holds three addresses in base.xml, so four means exactly one was added.
        ASSERT_EQ(addresses->children.size(), 4u) << "row " << i;
        // The whole address is compared with the node passed in, including the order of its
        // children.
        EXPECT_EQ(test::DiffTrees(*node, *addresses->children.back()), "") << "row " << i;
        // The node still has its nine children, so the file's tree was given a copy and not the
        // caller's own elements.
        EXPECT_EQ(node->children.size(), 9u) << "the caller keeps its node";

        if (*c.listPath == '\0') {
            EXPECT_EQ(test::DiffTrees(*before->GetPath(kXmlDeviceList), *file->GetPath(kXmlDeviceList)), "")
                << "row " << i;
        } else {
            XmlNode* list = file->GetPath(c.listPath);
            ASSERT_NE(list, nullptr) << "row " << i;
            // New entries go to the end of their list. The communicationAddress 7 is the no of the
            // address, and the model NEW-1 comes from its children.
            const XmlNode& entry = *list->children.back();
            EXPECT_EQ(entry.name, c.entryName) << "row " << i;
            EXPECT_EQ(entry.GetAttribute("deviceName"), "SER-7") << "row " << i;
            EXPECT_EQ(entry.GetAttribute("model"), "NEW-1") << "row " << i;
            EXPECT_EQ(ChildTexts(&entry), c.entryChildren) << "row " << i;
        }

        // The cloud is sent the file that already holds the device.
        EXPECT_EQ(calls_, (std::vector<std::string>{"settings", "relocate"})) << "row " << i;
        EXPECT_EQ(relocated_, std::vector<std::string>{"4;7"}) << "row " << i;
        EXPECT_NE(fileAtSync_.find("<identificationNumber>FE77</identificationNumber>"), std::string::npos)
            << "row " << i;
    }
}

// A UniversalMeter address gets an electricityMeter entry and is also linked to a solar device,
// found by its communicationAddress. The one in base.xml has address 3: passing "3" links it to
// channel 4, address 7, while "9" matches nothing and leaves the two virtualPcs fields empty. A
// missing match is only logged; the device is added and the call succeeds.
TEST_F(SystemSettingAutoEditTest, UniversalMeterStandsInForTheSolarDevice)
{
    const struct
    {
        const char* solarAddress;
        std::vector<std::string> solarChildren;
        bool linked;
    } cases[] = {
        {"3", {"replace=0", "enable_summary=1", "communicationAddress=3", "serialNumber=HB-PCS-4471",
               "virtualPcsInterface=4", "virtualPcsCommunicationAddress=7"}, true},
        {"9", {"replace=0", "enable_summary=1", "communicationAddress=3", "serialNumber=HB-PCS-4471",
               "virtualPcsInterface=", "virtualPcsCommunicationAddress="}, false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        Start("base.xml");
        int32_t maxDeviceId = 12;
        std::string replacedNo;
        LogCapture log;
        // The serial is empty here, so the expected meterName can only come from the deviceName of
        // the node.
        ASSERT_TRUE(manager_->AddAutoInputDevice(AddressNode("7", "UniversalMeter", "AutoInputPcs13"), "",
                                                 maxDeviceId, c.solarAddress, replacedNo))
            << "row " << i;
        EXPECT_EQ(log.Contains("SystemSettingXmlManager Could not Set VirtualPcsInfo."), !c.linked) << "row " << i;
        EXPECT_EQ(maxDeviceId, 13) << "row " << i;

        XmlNodePtr file = FileTree();
        ASSERT_TRUE(file) << "row " << i;
        XmlNode* meter = file->GetPath("deviceList/electricityMeterList/electricityMeter");
        ASSERT_NE(meter, nullptr) << "row " << i;
        EXPECT_EQ(meter->GetAttribute("meterName"), "AutoInputPcs13");
        EXPECT_EQ(meter->GetAttribute("use"), "0");
        EXPECT_EQ(meter->GetAttribute("model"), "AIPCS");
        // Only the presence of the attribute is checked, not its value.
        EXPECT_EQ(meter->attributes.count("serial"), 1u);
        // The first two values are the channel and the address of the new device. The others are
        // the same in both rows, whether or not a solar device was linked.
        EXPECT_EQ(ChildTexts(meter->GetPath("alternatePcsSettings")),
                  (std::vector<std::string>{"rs485Interface=4", "communicationAddress=7", "timeout=500", "rs485Mode=1",
                                            "ExpressionNo=0", "delimiterType=1", "delimiterBytes=0", "ratedOutput=0",
                                            "solarBatteryPower=0", "selectedModuleField=1"}));
        EXPECT_EQ(ChildTexts(file->GetPath(
                      "deviceList/houseHoldSolarPowerGenerationDeviceList/houseHoldSolarPowerGenerationDevice")),
                  c.solarChildren)
            << "row " << i;
        // The address is added in both rows, on top of the three already there.
        EXPECT_EQ(file->GetPath(kChannel4Addresses)->children.size(), 4u) << "row " << i;
    }
}

// An entry marked for replacement whose deviceName was empty used to be
// taken for "no entry": it was rewritten and a duplicate entry and address
// were added as well.
TEST_F(SystemSettingAutoEditTest, MarkedEntryAndItsAddressTakeTheNewDevice)
{
    const struct
    {
        // Both fixtures have an entry marked for replacement; they differ in whether it has a
        // deviceName to find its address by.
        const char* fixture;
    } cases[] = {{"base.xml"}, {"empty_name_replace.xml"}};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        Start(cases[i].fixture);
        int32_t maxDeviceId = 12;
        std::string replacedNo;
        ASSERT_TRUE(manager_->AddAutoInputDevice(AddressNode("7", "StorageBattery", "SER-7"), "SER-7", maxDeviceId,
                                                 "", replacedNo))
            << "row " << i << " " << cases[i].fixture;
        // The new device takes over the id of the old one, so no id is used up and the counter
        // stays at 12, in the file as well.
        EXPECT_EQ(maxDeviceId, 12) << "row " << i;
        // The caller learns the no of the address that was taken over.
        EXPECT_EQ(replacedNo, "2") << "row " << i;

        XmlNodePtr file = FileTree();
        ASSERT_TRUE(file) << "row " << i;
        XmlNode* list = file->GetPath("deviceList/storageBatteryDeviceList");
        // The marked entry is the second of two and is rewritten where it stands. Its replace mark
        // is back at 0, so a later device would not take it again.
        ASSERT_EQ(list->children.size(), 2u) << "row " << i;
        const XmlNode& entry = *list->children[1];
        EXPECT_EQ(entry.GetAttribute("deviceName"), "SER-7") << "row " << i;
        EXPECT_EQ(entry.GetAttribute("model"), "NEW-1") << "row " << i;
        EXPECT_EQ(ChildTexts(&entry), (std::vector<std::string>{"replace=0", "enable_summary=1",
                                                                 "communicationAddress=7", "serialNumber=SER-7"}))
            << "row " << i;

        EXPECT_EQ(file->GetPath(kXmlChannelList)->GetAttribute("maxDeviceId"), "12") << "row " << i;
        XmlNode* addresses = file->GetPath(kChannel4Addresses);
        // Still three addresses, the second now describing the new device. It keeps deviceId 9
        // although the node came with 13, and it has comEnabled, which the node does not carry.
        // The other values are those of the node, including its empty ignoreMeasurementList.
        ASSERT_EQ(addresses->children.size(), 3u) << "row " << i;
        // The former device's ignore list does not stay behind either.
        EXPECT_EQ(ChildTexts(addresses->children[1].get()),
                  (std::vector<std::string>{"deviceId=9", "deviceName=SER-7", "type=StorageBattery",
                                            "manufacturer=0x000008", "model=NEW-1", "modelVersion=B",
                                            "deviceSettingFile=EchonetNew", "ignoreMeasurementList=", "comEnabled=1",
                                            "identificationNumber=FE77"}))
            << "row " << i;
        EXPECT_EQ(calls_, (std::vector<std::string>{"settings", "relocate"})) << "row " << i;
        EXPECT_EQ(relocated_, std::vector<std::string>{"4;7"}) << "row " << i;
    }
}

// Two settings rule out an exchange: cooperation switched off, or an empty plantId. The edits must
// still succeed and be saved, because having no usable link is not a failure.
TEST_F(SystemSettingAutoEditTest, UnusableCloudLinkExchangesNothing)
{
    const std::vector<TextEdit> cloudOff = {{"<cloudCooperation>1<", "<cloudCooperation>0<"}};
    const std::vector<TextEdit> noIds = {{"plantId=\"PL00006789\"", "plantId=\"\""}};
    for (const auto* edits : {&cloudOff, &noIds}) {
        Start("base.xml", *edits);
        EXPECT_TRUE(manager_->SetPvStartupDate("2024-05-01"));
        EXPECT_TRUE(manager_->SetEchonetDeviceInfo("P", "S", "B", "R"));
        int32_t maxDeviceId = 12;
        std::string replacedNo;
        XmlNodePtr node = AddressNode("7", "SmartMeter", "SER-7");
        EXPECT_TRUE(manager_->AddAutoInputDevice(node, "SER-7", maxDeviceId, "", replacedNo));
        EXPECT_EQ(maxDeviceId, 13);
        EXPECT_TRUE(calls_.empty());
        // The edits run one after the other on the same file, so finding the results of all three
        // shows that no edit dropped what an earlier one had saved.
        XmlNodePtr file = FileTree();
        ASSERT_TRUE(file);
        EXPECT_EQ(file->GetPath("general/pvStartupDate")->value, "2024-05-01");
        EXPECT_EQ(file->GetPath("general/echonetDeviceInfo/storageBatterySerial")->value, "S");
        EXPECT_NE(file->GetPath("deviceList/smartMeterDeviceList/smartMeterDevice"), nullptr);
    }
}

// Failures used to be reported as success, left the edit in the file after
// a failed cloud step, and raised the caller's maxDeviceId all the same.
TEST_F(SystemSettingAutoEditTest, EveryFailureLeavesFileModelAndCounterAlone)
{
    // NewDevice passes a SmartMeter, which has no marked entry and so is added. Replacement passes
    // a StorageBattery, for which base.xml holds the marked entry named Battery-Old.
    enum class Op { PvDate, DeviceInfo, NewDevice, Replacement, NullNode };
    // None means that the fixture or the argument itself causes the failure. The other faults are
    // set up after a normal start.
    enum class Fault { None, NoFile, SyncFails, RelocateFails, WriteFails, NoSenders };
    // The rows follow the steps of an edit: reading the file, finding the elements, syncing,
    // relocating and writing. The row that renames Battery-Old to Other leaves the marked entry
    // without an address to take over, and the whole edit has to be refused.
    const struct
    {
        const char* fixture;
        std::vector<TextEdit> edits;
        Op op;
        Fault fault;
        const char* message; // a log line the failure gives; empty: none checked
    } cases[] = {
        {"base.xml", {}, Op::PvDate, Fault::NoFile, "LoadSystemSettingXmlNode failed."},
        {"base.xml", {}, Op::DeviceInfo, Fault::NoFile, "LoadSystemSettingXmlNode failed."},
        {"base.xml", {}, Op::NewDevice, Fault::NoFile, "LoadSystemSettingXmlNode failed."},
        {"malformed.xml", {}, Op::PvDate, Fault::None, "LoadSystemSettingXmlNode failed."},
        {"malformed.xml", {}, Op::NewDevice, Fault::None, "LoadSystemSettingXmlNode failed."},
        {"no_general.xml", {}, Op::PvDate, Fault::None, "SetPvStartupDate failed. [general not found]"},
        {"no_general.xml", {}, Op::DeviceInfo, Fault::None, "SetEchonetDeviceInfo failed. [general not found]"},
        {"no_device_list.xml", {}, Op::NewDevice, Fault::None, "AddAutoInputDevice failed. [deviceList not found]"},
        {"no_channel4.xml", {}, Op::NewDevice, Fault::None, "AddAutoInputDevice failed. [channel 4 not found]"},
        {"no_channel4.xml", {}, Op::Replacement, Fault::None, "AddAutoInputDevice failed. [channel 4 not found]"},
        {"base.xml", {{"<deviceName>Battery-Old</deviceName>", "<deviceName>Other</deviceName>"}}, Op::Replacement,
         Fault::None, "[address of the replaced device not found] [Battery-Old]"},
        {"base.xml", {}, Op::NullNode, Fault::None, ""},
        {"base.xml", {}, Op::PvDate, Fault::SyncFails, "Could not send SystemSetting.xml to the cloud."},
        {"base.xml", {}, Op::DeviceInfo, Fault::SyncFails, "Could not send SystemSetting.xml to the cloud."},
        {"base.xml", {}, Op::NewDevice, Fault::SyncFails, "Could not send SystemSetting.xml to the cloud."},
        {"base.xml", {}, Op::NewDevice, Fault::NoSenders, "Could not send SystemSetting.xml to the cloud."},
        {"base.xml", {}, Op::NewDevice, Fault::RelocateFails, "Send RelocateDevice failed."},
        {"base.xml", {}, Op::Replacement, Fault::RelocateFails, "Send RelocateDevice failed."},
        {"base.xml", {}, Op::PvDate, Fault::WriteFails, ""},
        {"base.xml", {}, Op::DeviceInfo, Fault::WriteFails, ""},
        {"base.xml", {}, Op::NewDevice, Fault::WriteFails, ""},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        Start(c.fixture, c.edits);
        // Null for the malformed fixture, whose load fails. Otherwise this shared pointer keeps
        // the old tree alive for the comparison, even if the edit replaces it in the manager.
        std::shared_ptr<const XmlNode> modelRoot = manager_->GetRoot();
        XmlNodePtr fileTree = FileTree();
        // Removed only now, so the manager holds a loaded model while its file is gone. The edit
        // reads the file and not the model, so it has to fail.
        if (c.fault == Fault::NoFile)
            test::RemoveFile(settingsPath_);
        settingSender_ = [&c] { return c.fault != Fault::SyncFails; };
        relocateResult_ = c.fault != Fault::RelocateFails;
        // The faults are set after Start, because Load may save the file itself and must not be
        // refused.
        failWrites_ = c.fault == Fault::WriteFails;
        // The settings still say that the cloud is usable, so having no sender counts as a failed
        // sync and not as a reason to skip it.
        if (c.fault == Fault::NoSenders)
            SystemSettingXmlManager::SetCloudSenders(nullptr, nullptr);

        int32_t maxDeviceId = 12;
        // On failure the output must keep this text; a successful call would have cleared or
        // replaced it.
        std::string replacedNo = "unchanged";
        bool result = true;
        {
            // The capture covers only the edit, so a message logged by Start cannot satisfy the
            // check.
            LogCapture log;
            switch (c.op) {
            case Op::PvDate:
                result = manager_->SetPvStartupDate("2024-05-01");
                break;
            case Op::DeviceInfo:
                result = manager_->SetEchonetDeviceInfo("P", "S", "B", "R");
                break;
            case Op::NewDevice:
                result = manager_->AddAutoInputDevice(AddressNode("7", "SmartMeter", "SER-7"), "SER-7", maxDeviceId,
                                                      "", replacedNo);
                break;
            case Op::Replacement:
                result = manager_->AddAutoInputDevice(AddressNode("7", "StorageBattery", "SER-7"), "SER-7",
                                                      maxDeviceId, "", replacedNo);
                break;
            case Op::NullNode:
                result = manager_->AddAutoInputDevice(nullptr, "SER-7", maxDeviceId, "", replacedNo);
                break;
            }
            EXPECT_TRUE(*c.message == '\0' || log.Contains(c.message)) << "row " << i << " " << log.Text();
        }
        // Undone before the next row, whose Start may need to write. The senders are put back as
        // well, since the NoSenders row took them away.
        failWrites_ = false;
        InstallSenders();

        EXPECT_FALSE(result) << "row " << i;
        EXPECT_EQ(maxDeviceId, 12) << "row " << i;
        EXPECT_EQ(replacedNo, "unchanged") << "row " << i;
        // A failed edit must not create the file that was missing.
        if (c.fault == Fault::NoFile) {
            EXPECT_FALSE(FileUtil::Exists(settingsPath_)) << "row " << i;
        } else if (fileTree) {
            // The trees are compared and not the bytes, so a file that was written and then put
            // back passes even if its layout differs.
            XmlNodePtr after = FileTree();
            ASSERT_TRUE(after) << "row " << i;
            EXPECT_EQ(test::DiffTrees(*fileTree, *after), "") << "row " << i;
        } else {
            // A malformed file has no tree to compare, so its bytes must be unchanged.
            EXPECT_EQ(test::ReadTextFile(settingsPath_), fileBefore_) << "row " << i;
        }
        if (modelRoot) {
            ASSERT_TRUE(manager_->GetRoot()) << "row " << i;
            EXPECT_EQ(test::DiffTrees(*modelRoot, *manager_->GetRoot()), "") << "row " << i;
        } else {
            EXPECT_FALSE(manager_->GetRoot()) << "row " << i;
        }
    }
}

// Settings the cloud returned and the sync applied stay, even when the sync
// then reports a failure.
TEST_F(SystemSettingAutoEditTest, FailedSyncKeepsSettingsTheCloudApplied)
{
    Start("base.xml");
    // Plays a cloud that answers with other settings: it loads them into the manager and saves
    // them from inside the running edit. The negation makes it report failure exactly when both
    // steps worked; if one of them failed, the edit would succeed and the test would notice.
    settingSender_ = [this] {
        XmlNodePtr answer = XmlNode::ParseText(FixtureText("base.xml", {{"LG00012345", "LG-FROM-CLOUD"}}));
        return !(manager_->LoadFromXmlNode(answer) && manager_->Save());
    };
    // Undoing the edit here would bring back LG00012345 in the model or the file, and the checks
    // below would fail.
    EXPECT_FALSE(manager_->SetPvStartupDate("2024-05-01"));
    EXPECT_EQ(manager_->GetLoggerId(), "LG-FROM-CLOUD");
    XmlNodePtr file = FileTree();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetAttribute("loggerId"), "LG-FROM-CLOUD");
}

} // namespace
} // namespace tarn
