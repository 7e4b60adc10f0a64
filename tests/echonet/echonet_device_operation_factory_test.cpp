/*
 * Checks how definition files become EchonetDevice objects, how a unit scale is read from a
 * device, and how files are loaded, written and searched in the definition folder. The building
 * tests load a fixture by path, pass the root to CreateEchonetDevice and compare the result with
 * table rows; given a device, building also reads the scale of a unit property from it. The folder
 * tests start from a fresh folder, since loading by name, writing and FindDeviceXmlFile take no
 * folder argument. A LogCapture has to exist before the call whose lines it checks.
 */
#include <gtest/gtest.h>

#include <Poco/DOM/Document.h>
#include <Poco/File.h>
#include <Poco/Format.h>

#include <memory>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "common/xml_node.h"
#include "echonet/echonet_channel_controller.h"
#include "echonet/echonet_definition_support.h"
#include "echonet/echonet_device_operation_factory.h"
#include "support/test_support.h"

namespace tarn {
namespace test {

// Initialised for what the call does, before main starts the tests; nothing here reads the pointer
// afterwards.
[[maybe_unused]] ::testing::Environment* const g_definitionBoxRoot = AddBoxRootEnvironment();

namespace {

using Factory = EchonetDeviceOperationFactory;

// The definitions as "epc:measurementId" joined by blanks; "none" without a
// definition, "no list" without a property list.
std::string Summary(const std::shared_ptr<EchonetDevice>& definition)
{
    if (!definition) {
        return "none";
    }
    if (!definition->properties) {
        return "no list";
    }
    std::string text;
    for (const auto& property : *definition->properties) {
        // The epc is wider than a byte, so a value such as 0x1e0 shows in full instead of as 0xe0.
        // Poco::format checks the argument's type against %x, hence the cast to unsigned.
        text += (text.empty() ? "" : " ") + Poco::format("0x%02x:", static_cast<unsigned>(property->epc)) +
                property->measurementId;
    }
    return text;
}

TEST(EchonetDeviceOperationFactoryTest, EachFileGivesItsPropertiesOrNone)
{
    const struct
    {
        const char* file;
        // In file order and with duplicates kept: the battery's two 0xe6 and three 0xf3 entries
        // all stay. A measurement id that is no number is left empty, as in the row whose line
        // names abc.
        std::string properties;
        std::string line;
    } rows[] = {
        {"broken_wrong_root.xml", "none", ""},
        {"broken_first_child_not_device.xml", "none",
         "EchonetDeviceOperationFactory CreateEchonetDevice : device tag is not found."},
        {"broken_other_prefix.xml", "none", ""},
        {"broken_not_well_formed.xml", "none", "EchonetDeviceOperationFactory EchonetDeviceXML Load error. file name:["},
        {"missing.xml", "none", "EchonetDeviceOperationFactory EchonetDeviceXML Load error. file name:["},
        {"broken_epc_forms.xml", "0xe0:401001 0xe0:401002 0x1e0:401006", ""},
        {"broken_measurement_id.xml", "0xe4: 0xe5: 0xf3:", "EchonetDeviceOperationFactory abc value is out of range."},
        {"broken_second_holder.xml", "0xe4:401101 0xd4:401202", ""},
        {"broken_no_properties.xml", "no list", ""},
        // Scale rows are definitions too: their EPC is read with the others.
        {"tarn_battery_tb100.xml",
         "0xe4:401101 0xd3:401201 0xd4:401202 0xa8:401301 0xd0:401102 0xe6: 0xe6: 0xf3: 0xf3: 0xf3:", ""},
        {"tarn_meter_ts8m.xml", "0xe7:501201 0xe0:501301 0xe1: 0xe1: 0xe1:", ""},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        LogCapture log;
        const XmlNodePtr root = Factory::LoadDeviceXmlPath(EchonetFixture(rows[i].file));
        const auto definition = Factory::CreateEchonetDevice(root, nullptr);
        EXPECT_EQ(rows[i].properties, Summary(definition)) << "row " << i << " " << rows[i].file;
        if (rows[i].line.empty()) {
            EXPECT_FALSE(log.Contains("Load error")) << "row " << i << " " << rows[i].file << ": " << log.Text();
            EXPECT_FALSE(log.Contains("device tag")) << "row " << i << " " << rows[i].file << ": " << log.Text();
        } else {
            EXPECT_TRUE(log.Contains(rows[i].line)) << "row " << i << " " << rows[i].file << ": " << log.Text();
        }
        // An empty number text is left empty without a line.
        EXPECT_FALSE(log.Contains("EchonetDeviceOperationFactory  value is out of range."))
            << "row " << i << " " << rows[i].file;
    }
}

TEST(EchonetDeviceOperationFactoryTest, DefinitionCarriesIdentificationAndEveryAttribute)
{
    const auto definition =
        Factory::CreateEchonetDevice(Factory::LoadDeviceXmlPath(EchonetFixture(kBatteryFile)), nullptr);
    ASSERT_TRUE(definition);
    EXPECT_EQ("StorageBattery", definition->type);
    // The later Model element overrides the earlier one.
    EXPECT_EQ("TB-100S", definition->model);
    EXPECT_EQ("K", definition->version);
    EXPECT_EQ(0x02, definition->classGroup);
    EXPECT_EQ(0x7D, definition->classCode);
    EXPECT_EQ("1", definition->errorType);
    ASSERT_TRUE(definition->properties);
    ASSERT_EQ(10U, definition->properties->size());

    // Positions are those of the battery row in the test above: 0xE4, 0xD3, 0xD4, 0xA8, 0xD0, then
    // the scale rows from 5 and the 0xF3 entries from 7.
    const EchonetProperty& current = *definition->properties->at(2);
    EXPECT_EQ("charge_current", current.name);
    EXPECT_EQ("", current.type);
    EXPECT_EQ(0xD4, current.epc);
    EXPECT_EQ("", current.timing);
    EXPECT_EQ(2, current.size);
    EXPECT_EQ("A", current.unit);
    // This property has no type and gets 1 even without a device, while a unit property gets 0
    // when its scale cannot be read.
    EXPECT_EQ(1, current.scaleFactor);

    const EchonetProperty& rated = *definition->properties->at(4);
    EXPECT_EQ("unit", rated.type);
    EXPECT_EQ("1", rated.timing);
    // No device to ask: the unit scale is 0.
    EXPECT_EQ(0, rated.scaleFactor);
    EXPECT_EQ("2", definition->properties->at(0)->timing);

    // A scale row brings its EPC into the list but no name or measurement id, so code that walks
    // the list must cope with both being empty.
    const EchonetProperty& scaleRow = *definition->properties->at(5);
    EXPECT_EQ(0xE6, scaleRow.epc);
    EXPECT_EQ("", scaleRow.name);
    EXPECT_EQ("", scaleRow.measurementId);

    const EchonetProperty& fan = *definition->properties->at(9);
    EXPECT_EQ("Fan stop", fan.name);
    EXPECT_EQ(0xF3, fan.epc);
    EXPECT_EQ("116", fan.errCode);
    EXPECT_EQ("2", fan.errLevel);
    EXPECT_EQ("16", fan.errBit);
    EXPECT_EQ("", fan.measurementId);
}

TEST(EchonetDeviceOperationFactoryTest, BuildingWithoutRootOrDeviceGivesNothing)
{
    LogCapture log;
    EXPECT_FALSE(Factory::CreateEchonetDevice(nullptr, nullptr));
    EXPECT_TRUE(log.Contains("EchonetDeviceOperationFactory CreateEchonetDevice : There is no argument content"))
        << log.Text();
    EXPECT_FALSE(Factory::CreateEchonetDevice(std::make_shared<XmlNode>("lggrdev:EchonetLiteDevices"), nullptr));
    // A device without DeviceInfo or Properties is still a definition.
    const XmlNodePtr bare = XmlNode::ParseText("<lggrdev:EchonetLiteDevices><lggrdev:Device/></lggrdev:EchonetLiteDevices>",
                                               nullptr, false);
    const auto definition = Factory::CreateEchonetDevice(bare, nullptr);
    ASSERT_TRUE(definition);
    // Null, not an empty list, so users of a definition have to test properties before going
    // through it, as Summary does.
    EXPECT_FALSE(definition->properties);
    EXPECT_EQ("", definition->model);
}

TEST(EchonetDeviceOperationFactoryTest, NumberTextsAreValidOnlyWhenWhole)
{
    // The whole text has to be a number: a trailing blank or letter spoils it, and 99999999999 is
    // too large for 32 bits. A minus sign, hex with 0x and a leading zero are accepted.
    const struct
    {
        const char* text;
        bool valid;
    } rows[] = {{"401101", true}, {"0xE0", true}, {"010", true}, {"-3", true}, {"", false}, {"abc", false},
                {"224 ", false},  {"2x", false},  {"99999999999", false}};
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        LogCapture log;
        EXPECT_EQ(rows[i].valid, Factory::IsValidNumber(rows[i].text)) << "row " << i << " [" << rows[i].text << "]";
        const bool logged = log.Contains(std::string(rows[i].text) + " value is out of range.");
        EXPECT_EQ(!rows[i].valid && *rows[i].text != '\0', logged) << "row " << i << " " << log.Text();
    }
}

// The scale of a unit property as the device tells it, read once per
// scale row aimed at the property until one matches.
TEST(EchonetDeviceOperationFactoryTest, UnitScaleIsReadFromTheDevice)
{
    // The battery file has two 0xE6 rows for 0xD0. Answer 01 matches the first after one read; 02
    // matches the second, so the device is asked twice; 05 matches neither and gives 0 after both.
    // Without an answer the search stops at the first read instead of trying the next row. The
    // meter's 0A matches the last of three rows and gives -1.
    const struct
    {
        const char* file;
        uint32_t eoj;
        uint8_t scaleEpc;
        const char* answer; // empty: the device does not answer
        uint16_t unitEpc;
        int scale;
        size_t reads;
    } rows[] = {
        {"tarn_battery_tb100.xml", 0x027D01, 0xE6, "01", 0xD0, 1, 1},
        {"tarn_battery_tb100.xml", 0x027D01, 0xE6, "02", 0xD0, 2, 2},
        {"tarn_battery_tb100.xml", 0x027D01, 0xE6, "05", 0xD0, 0, 2},
        {"tarn_battery_tb100.xml", 0x027D01, 0xE6, "", 0xD0, 0, 1},
        // The row's value 0x0A is upper case; the device's digits never are.
        {"broken_upper_case_scale.xml", 0x027D01, 0xE6, "0A", 0xD0, 0, 1},
        {"tarn_meter_ts8m.xml", 0x028801, 0xE1, "0A", 0xE0, -1, 3},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        ScriptedDevice device(rows[i].eoj, "StorageBattery", "SB01");
        if (*rows[i].answer != '\0') {
            device.AnswerRead({rows[i].scaleEpc}, {Property(rows[i].scaleEpc, rows[i].answer)});
        }
        const auto definition =
            Factory::CreateEchonetDevice(Factory::LoadDeviceXmlPath(EchonetFixture(rows[i].file)), device.info);
        ASSERT_TRUE(definition && definition->properties) << "row " << i;
        // No row expects 99, so a definition that lacks the unit property fails instead of passing
        // as scale 0.
        int scale = 99;
        for (const auto& property : *definition->properties) {
            if (property->epc == rows[i].unitEpc) {
                scale = property->scaleFactor;
            }
        }
        EXPECT_EQ(rows[i].scale, scale) << "row " << i << " " << rows[i].file << " answer " << rows[i].answer;
        EXPECT_EQ(rows[i].reads, device.Reads()) << "row " << i << " " << rows[i].file;
    }
}

TEST(EchonetDeviceOperationFactoryTest, UnitScaleNeedsCodeRowsAndDevice)
{
    ScriptedDevice device(0x027D01, "StorageBattery", "SB01");
    device.AnswerRead({0xE6}, {Property(0xE6, "01")});
    // The usable row stands last and is the only one with sf 3, so the result tells that the
    // others were passed over. Its Target 208 is 0xD0, and its Epc 0x1E6 loses the ninth bit and
    // is read as 0xE6.
    const XmlNodePtr holder = XmlNode::ParseText(
        "<L><P Type=\"unit\" Epc=\"0xD0\"/><S value=\"0x01\" sf=\"4\" Target=\"0xD1\" Epc=\"0xE6\"/>"
        "<S value=\"0x01\" sf=\"4\" Target=\"0xD0\"/><S value=\"0x01\" Target=\"0xD0\" Epc=\"0xE6\"/>"
        "<S value=\"0x01\" sf=\"3\" Target=\"208\" Epc=\"0x1E6\"/></L>");
    ASSERT_TRUE(holder);
    // Each of these calls lacks one thing it needs, the property code, the rows or the device, and
    // has to return 0 before any read.
    EXPECT_EQ(0, Factory::ReadUnitScaleFactor(0, holder.get(), device.info));
    EXPECT_EQ(0, Factory::ReadUnitScaleFactor(0xD0, nullptr, device.info));
    EXPECT_EQ(0, Factory::ReadUnitScaleFactor(0xD0, holder.get(), nullptr));
    EXPECT_EQ(0U, device.Reads());
    // Rows aimed elsewhere, without Epc or without sf are passed over; the
    // decimal Target and the wide Epc (read cut to 8 bits) still match.
    EXPECT_EQ(3, Factory::ReadUnitScaleFactor(0xD0, holder.get(), device.info));
    // One read in all: a skipped row costs none, although two of them name 0xE6.
    EXPECT_EQ(1U, device.ReadsOf({0xE6}));
}

// GoogleTest makes a new object per test and runs SetUp on it, so files put or written by one test
// are not there for the next.
class EchonetDefinitionFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { folder_ = FreshDeviceXmlFolder(); }

    std::string folder_;
};

TEST_F(EchonetDefinitionFolderTest, LoadingByNameTakesPlainNamesOnly)
{
    PutDefinition(kSolarFile, kSolarFile);
    const XmlNodePtr root = Factory::LoadDeviceXmlFile(kSolarFile);
    ASSERT_TRUE(root);
    EXPECT_EQ("lggrdev:EchonetLiteDevices", root->name);
    EXPECT_EQ(kSolarFile, root->GetAttribute("FileName"));

    // A real definition is put where "../outside.xml" points, so the refusal comes from the name,
    // not from a missing file. The last name likewise is the full path of the file just loaded.
    WriteTextFile(FileUtil::GetParentDirectory(folder_) + "outside.xml", ReadTextFile(EchonetFixture(kSolarFile)));
    for (const std::string& name : std::vector<std::string>{"../outside.xml", "", ".", "..", "sub/" + kSolarFile,
                                                          folder_ + "/" + kSolarFile}) {
        LogCapture log;
        EXPECT_FALSE(Factory::LoadDeviceXmlFile(name)) << "[" << name << "]";
        EXPECT_TRUE(log.Contains("Device xml file name is not a plain name. [" + name + "]")) << log.Text();
    }
}

// The DOM of a definition text and its tree, as a command receives them.
struct Received
{
    explicit Received(const std::string& text)
        : document(XmlNode::ParseDocumentText(text, nullptr, false)),
          root(document.isNull() ? nullptr : std::make_shared<XmlNode>(nullptr, document->documentElement()))
    {
    }

    // Has to stay declared before root: members are initialised in this order and root is built
    // from document. It also keeps alive the element whose bare pointer is passed to
    // WriteDeviceXml.
    Poco::AutoPtr<Poco::XML::Document> document;
    XmlNodePtr root;
};

// Both values go into the XML unescaped, so they must not contain characters such as an ampersand
// or a quote. Version 7 belongs to the file and is what WriteDeviceXml logs; the J is the model's
// own version.
std::string DefinitionText(const std::string& fileName, const std::string& model)
{
    return "<lggrdev:EchonetLiteDevices xmlns:lggrdev=\"urn:tarn:echonet\" FileName=\"" + fileName +
           "\" Version=\"7\"><lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Model Version=\"J\">" + model +
           "</lggrdev:Model></lggrdev:DeviceInfo></lggrdev:Device></lggrdev:EchonetLiteDevices>";
}

TEST_F(EchonetDefinitionFolderTest, WritingStoresTheReceivedFileUnderItsFileName)
{
    // Both passes write to the same name. The second must load back as TB-2, which shows that the
    // old content is replaced and not kept or appended to.
    for (const std::string model : {"TB-1", "TB-2"}) {
        const Received received(DefinitionText("tarn_new.xml", model));
        ASSERT_TRUE(received.root);
        LogCapture log;
        EXPECT_TRUE(Factory::WriteDeviceXml(*received.root, received.document->documentElement()));
        EXPECT_TRUE(log.Contains("EchonetDeviceOperationFactory Write DeviceXml Version[7] Name[tarn_new.xml]"))
            << log.Text();
        // The file replaces the one before and loads back.
        const auto definition = Factory::CreateEchonetDevice(Factory::LoadDeviceXmlFile("tarn_new.xml"), nullptr);
        ASSERT_TRUE(definition) << model;
        EXPECT_EQ(model, definition->model);
    }
}

// A FileName with a path wrote the received file outside the definition folder.
TEST_F(EchonetDefinitionFolderTest, WritingRefusesAMissingOrUnsafeFileName)
{
    {
        const Received received(DefinitionText("", "TB-1"));
        LogCapture log;
        EXPECT_FALSE(Factory::WriteDeviceXml(*received.root, received.document->documentElement()));
        EXPECT_TRUE(log.Contains("EchonetDeviceOperationFactory WriteDeviceXml FileName tag not found.")) << log.Text();
    }
    const std::string parent = FileUtil::GetParentDirectory(folder_);
    for (const std::string& name :
         std::vector<std::string>{"../escaped.xml", "..", "sub/escaped.xml", parent + "escaped.xml"}) {
        const Received received(DefinitionText(name, "TB-1"));
        LogCapture log;
        EXPECT_FALSE(Factory::WriteDeviceXml(*received.root, received.document->documentElement())) << name;
        // With the blank this is the line of a successful write; the refusal message above spells
        // WriteDeviceXml as one word.
        EXPECT_FALSE(log.Contains("Write DeviceXml")) << name << ": " << log.Text();
    }
    // "../escaped.xml" and the absolute path both lead to this file. The listing covers
    // "sub/escaped.xml", which would leave something inside the folder.
    EXPECT_FALSE(FileUtil::Exists(parent + "escaped.xml"));
    EXPECT_TRUE(FileUtil::ListDirectory(folder_).empty());
}

// One entry that did not parse (a README, a folder) ended the whole search.
TEST_F(EchonetDefinitionFolderTest, SearchFindsTheDefinitionAmongOtherEntries)
{
    PutDefinition(kBatteryFile, kBatteryFile);
    PutDefinition(kMeterFile, kMeterFile);
    // An ending after .xml does not keep a file out of the search: the TS-40 rows are found in
    // this one.
    PutDefinition(kSolarFile, kSolarFile + ".orig");
    // Strays made last, so that a folder listed newest first shows them first.
    Poco::File(FixturePath("devices/" + kRtuPcsFile)).copyTo(folder_ + "/" + kRtuPcsFile);
    PutDefinition("broken_not_well_formed.xml", "broken.xml");
    // All else matches the TG-1 row below, so the class group alone decides: cut to a byte, 0x102
    // would be 0x02 and the file would be found.
    WriteTextFile(folder_ + "/tarn_group_102.xml",
                  "<lggrdev:EchonetLiteDevices><lggrdev:Device><lggrdev:DeviceInfo>"
                  "<lggrdev:Model Version=\"J\">TG-1</lggrdev:Model><lggrdev:ClassGroup>0x102</lggrdev:ClassGroup>"
                  "<lggrdev:Class>0x7D</lggrdev:Class><lggrdev:ManufacturerCode>0xFE</lggrdev:ManufacturerCode>"
                  "</lggrdev:DeviceInfo></lggrdev:Device></lggrdev:EchonetLiteDevices>");
    WriteTextFile(folder_ + "/README", "Device definitions of the box.\n");
    Poco::File(folder_ + "/old").createDirectories();

    // The four rows after the first two change one key at a time, version, maker, class code and
    // class group, and each change alone must lose the match. Model and version count as a pair
    // from one Model element, so TB-100 with K finds nothing although both occur in the file.
    const struct
    {
        const char* model;
        uint8_t classGroup;
        uint8_t classCode;
        const char* makerCode;
        const char* version;
        const char* found;
    } rows[] = {
        {"TB-100", 0x02, 0x7D, "0x0000FE", "J", "tarn_battery_tb100"},
        {"TB-100S", 0x02, 0x7D, "0x0000FE", "K", "tarn_battery_tb100"},
        {"TB-100", 0x02, 0x7D, "0x0000FE", "K", ""},
        {"TB-100", 0x02, 0x7D, "0x0000FF", "J", ""},
        {"TB-100", 0x02, 0x79, "0x0000FE", "J", ""},
        {"TB-100", 0x03, 0x7D, "0x0000FE", "J", ""},
        // The meter's file gives its maker code in decimal (254).
        {"TS-8M", 0x02, 0x88, "0x0000FE", "F", "tarn_meter_ts8m"},
        // Keys TS-40_K and TS-40L_ (no Version); the name is cut before ".xml".
        {"TS-40", 0x02, 0x79, "0x0000FE", "K", "tarn_solar_ts40"},
        {"TS-40L", 0x02, 0x79, "0x0000FE", "", "tarn_solar_ts40"},
        {"TS-40L", 0x02, 0x79, "0x0000FE", "K", ""},
        // A class group above 255 never equals a byte.
        {"TG-1", 0x02, 0x7D, "0x0000FE", "J", ""},
        {"TP-55K", 0x02, 0x7D, "0x0000FE", "1.2", ""},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        EXPECT_EQ(rows[i].found, EchonetChannelController::FindDeviceXmlFile(
                                     rows[i].model, rows[i].classGroup, rows[i].classCode, rows[i].makerCode,
                                     rows[i].version))
            << "row " << i << " " << rows[i].model << " " << rows[i].makerCode << " " << rows[i].version;
    }

    // A search that matches nothing passes over every stray with its line.
    LogCapture log;
    // A match could end the search before every entry is opened, so the lines for the strays are
    // checked on a search that has to go through the whole folder.
    EXPECT_EQ("", EchonetChannelController::FindDeviceXmlFile("none", 2, 0x7D, "0x0000FE", "J"));
    for (const std::string entry : {"README", "old", "broken.xml"}) {
        EXPECT_TRUE(log.Contains("EchonetChannelController EchonetDeviceXML Load error. file name:[" + entry +
                                 "] message:["))
            << entry << ": " << log.Text();
    }
}

TEST_F(EchonetDefinitionFolderTest, SearchOfAMissingFolderFindsNothing)
{
    // The argument true removes the folder with its content. The search must then log and return
    // an empty name rather than throw, with the same keys that find the battery file when it is
    // there.
    Poco::File(folder_).remove(true);
    LogCapture log;
    EXPECT_EQ("", EchonetChannelController::FindDeviceXmlFile("TB-100", 2, 0x7D, "0x0000FE", "J"));
    EXPECT_TRUE(log.Contains("EchonetChannelController EchonetDeviceXML Load error.")) << log.Text();
}

} // namespace
} // namespace test
} // namespace tarn
