/*
 * Runs the controller once per table row against a scripted node and checks what it writes into
 * the plant settings: the solar start-up date, two serials, the board code and the battery
 * revision. The board-code tool and the device definitions are installed once. Each row then sets
 * up the node's answers and the settings, calls OnTimer, and reads the settings back by XPath. The
 * node's read counts show which devices were asked, and so where the search for the date ended.
 */
#include <gtest/gtest.h>

#include <Poco/Timer.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/time_stamp.h"
#include "echonet/echonet_channel_controller.h"
#include "echonet/echonet_channel_support.h"

namespace tarn {
namespace test {

// Initialised with the globals, ahead of the tests. The pointer is there so that the call can be
// made at namespace scope.
[[maybe_unused]] ::testing::Environment* const g_deviceInfoBoxRoot = AddBoxRootEnvironment();

namespace {

// Each code is class group, class and instance: instance 1 of the storage battery class 0x027D and
// of the household solar class 0x0279.
constexpr uint32_t kBattery = 0x027D01;
constexpr uint32_t kSolar = 0x027901;
const std::string kBoardCode = "BC-4242";

// The serial stands in both the device name and serialNumber. Communication address 2 is the one
// the test gives the solar unit in its address list, and the battery entry uses 1.
std::string SolarEntry(const std::string& serial)
{
    return "<houseHoldSolarPowerGenerationDevice deviceName=\"" + serial +
           "\" model=\"TS-1\"><replace>0</replace><enable_summary>1</enable_summary>"
           "<communicationAddress>2</communicationAddress><serialNumber>" +
           serial + "</serialNumber><virtualPcsInterface/><virtualPcsCommunicationAddress/>"
                    "</houseHoldSolarPowerGenerationDevice>";
}

std::string BatteryEntry(const std::string& serial)
{
    return "<storageBatteryDevice deviceName=\"" + serial +
           "\" model=\"TB-1\"><replace>0</replace><enable_summary>1</enable_summary>"
           "<communicationAddress>1</communicationAddress><serialNumber>" +
           serial + "</serialNumber></storageBatteryDevice>";
}

// The board-code tool of the box, answering with the code.
void InstallBoardCodeTool()
{
    // A shell script stands in for the tool and needs the execute bit to be run. echo adds a
    // newline, which must not show up in the stored bMConnectSerial.
    const std::string tool = FileUtil::BoxPath("/usr/local/bin/substratecode-generator");
    ASSERT_TRUE(WriteTextFile(tool, "#!/bin/sh\necho " + kBoardCode + "\n"));
    ASSERT_EQ(0, ::chmod(tool.c_str(), 0755));
}

std::string Today()
{
    return TimeStamp::FormatLocal(*TimeStamp::Now(), "%Y-%m-%d");
}

TEST(EchonetChannelControllerDeviceInfo, StartUpDateAndProductionNumbersComeFromTheLoggedDevices)
{
    // A failed ASSERT in the helper leaves only the helper, so this macro is needed to stop the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(InstallBoardCodeTool());
    FreshDeviceXmlFolder();
    PutEchonetDefinition("bat", "StorageBattery", "TB-1", 'J', "0x7D",
                         "<lggrdev:Property Name=\"p\" Epc=\"0xE4\" Size=\"1\" Unit=\"%\" MeasurementId=\"401101\"/>");
    PutEchonetDefinition("sol", "HouseHoldSolarPowerGeneration", "TS-1", 'H', "0x79",
                         "<lggrdev:Property Name=\"p\" Epc=\"0xE0\" Size=\"2\" Unit=\"W\" MeasurementId=\"301201\"/>");
    const std::string addresses = AddressElement(1, "StorageBattery", "bat", IdentificationOf(0x7D)) +
                                  AddressElement(2, "HouseHoldSolarPowerGeneration", "sol", IdentificationOf(0x79));
    // A marker and not a date: rows with it are compared with the current day.
    const std::string today = "today";
    // For the date, solar 0xD0 is asked first. 0x00 sets the date at once and the battery is not
    // read. 0x01 or no answer leads on to the battery's 0xDB, where 0x02 sets the date and 0x01
    // leaves it empty.
    const struct
    {
        const char* what;
        std::string general;
        std::vector<std::string> solars;
        std::vector<std::string> batteries;
        // Answers of the solar unit to 0xD0 and 0x8D, of the battery to
        // 0xDB, 0x8D and 0x8C (hex of the value; empty: no answer).
        std::string solarD0, solar8D, batteryDB, battery8D, battery8C;
        // A production number of twelve characters is cut into two of six: "123456654321" gives
        // 123456 and 654321, whether the battery or the solar unit answered it. Eleven characters
        // leave both empty. The revision follows the first letter of the product code: 0x41 gives
        // A, 0x42 gives B, and "C-1" gives none.
        std::string date, pcsSerial, batterySerial, revision;
        bool infoWritten;
        // A date already in the settings keeps 0xD0 and 0xDB from being read at all. Solar 0x8D is
        // still read once in each row that lists a solar unit.
        size_t solarD0Reads, batteryDBReads, solar8DReads;
    } rows[] = {
        {"solar 1, battery 0x02", "", {"PV-1"}, {"SB-1"}, "01", "", "02", "", "41", today, "", "", "A", true, 1, 1,
         1},
        {"date already set", "<pvStartupDate>2024-04-01</pvStartupDate>", {"PV-1"}, {"SB-1"}, "00", "", "02", "",
         "", "2024-04-01", "", "", "", true, 0, 0, 1},
        {"solar 0x00 ends the search", "", {"PV-1"}, {"SB-1"}, "00", "", "02", "", "", today, "", "", "", true, 1, 0,
         1},
        {"neither interconnected", "", {"PV-1"}, {"SB-1"}, "01", "", "01", "", "", "", "", "", "", true, 1, 1, 1},
        {"two six-digit numbers", "<pvStartupDate>2024-04-01</pvStartupDate>", {}, {"SB-1"}, "", "", "",
         "313233343536363534333231", "", "2024-04-01", "123456", "654321", "", true, 0, 0, 0},
        {"revision C", "<pvStartupDate>2024-04-01</pvStartupDate>", {}, {"SB-1"}, "", "", "", "", "432d31", "2024-04-01",
         "", "", "", true, 0, 0, 0},
        {"revision B", "<pvStartupDate>2024-04-01</pvStartupDate>", {}, {"SB-1"}, "", "", "", "", "42", "2024-04-01",
         "", "", "B", true, 0, 0, 0},
        // "4a" is the letter J, not the digit pair 4 and 10.
        {"a J in a serial", "<pvStartupDate>2024-04-01</pvStartupDate>", {}, {"SB-1"}, "", "", "",
         "31323334354a36373839304a", "", "2024-04-01", "12345J", "67890J", "", true, 0, 0, 0},
        {"first battery not discovered", "", {"PV-1"}, {"SB-GONE", "SB-1"}, "", "414141414141424242424242", "02", "",
         "", today, "AAAAAA", "BBBBBB", "", true, 1, 1, 1},
        {"a short production number", "<pvStartupDate>2024-04-01</pvStartupDate>", {}, {"SB-1"}, "", "", "",
         "3132333435363635343332", "", "2024-04-01", "", "", "", true, 0, 0, 0},
        {"no lists", "", {}, {}, "00", "", "02", "", "", "", "", "", "", false, 0, 0, 0},
    };
    for (const auto& row : rows) {
        // A device answers its production number as discovery found it, and
        // the plant's lists name it so.
        const auto serialOf = [](const std::string& hex, const std::string& otherwise) {
            // An empty hex text means that no 0x8D answer is scripted. The device then goes by the
            // fixed name, so it can still be found from the plant's list.
            const std::vector<unsigned char> bytes = Bytes(hex);
            return hex.empty() ? otherwise : std::string(bytes.begin(), bytes.end());
        };
        const std::string batterySerial = serialOf(row.battery8D, "SB-1");
        const std::string solarSerial = serialOf(row.solar8D, "PV-1");
        // A new node for each row, so that the read counts start at zero and no answer carries
        // over.
        ScriptedNode node;
        node.AddObject({kBattery, "TB-1", 'J', batterySerial, 0x7D});
        node.AddObject({kSolar, "TS-1", 'H', solarSerial, 0x79});
        // Without a value no answer is registered, and the controller's read goes unanswered.
        const auto answer = [&](uint32_t eoj, uint8_t epc, const std::string& value) {
            if (value.empty()) {
                return;
            }
            std::vector<unsigned char> bytes = Bytes(value);
            // The product code fills its twelve bytes.
            if (epc == 0x8C) {
                bytes.resize(12, 0);
            }
            node.AnswerRead(eoj, {epc}, {Property(epc, Hex(bytes))});
        };
        answer(kSolar, 0xD0, row.solarD0);
        answer(kSolar, 0x8D, row.solar8D);
        answer(kBattery, 0xDB, row.batteryDB);
        answer(kBattery, 0x8D, row.battery8D);
        answer(kBattery, 0x8C, row.battery8C);
        std::string devices;
        // An empty list leaves out the whole element. The row "no lists" depends on this: no date,
        // no device information and no reads.
        if (!row.solars.empty()) {
            devices += "<houseHoldSolarPowerGenerationDeviceList>";
            for (const auto& serial : row.solars) {
                devices += SolarEntry(serial == "PV-1" ? solarSerial : serial);
            }
            devices += "</houseHoldSolarPowerGenerationDeviceList>";
        }
        if (!row.batteries.empty()) {
            devices += "<storageBatteryDeviceList>";
            for (const auto& serial : row.batteries) {
                // "SB-1" is replaced by the serial that the node's battery has. "SB-GONE" is kept
                // as it is and matches no object on the node, so the search has to pass over it to
                // the next entry.
                devices += BatteryEntry(serial == "SB-1" ? batterySerial : serial);
            }
            devices += "</storageBatteryDeviceList>";
        }
        ASSERT_TRUE(UsePlantSettingsText(PlantSettings(addresses, 0, row.general, devices))) << row.what;
        EchonetChannelController controller;
        // The day is taken before the run and again afterwards, so a run across midnight passes
        // with either date.
        const std::string before = Today();
        Poco::Timer timer;
        // Called directly with a timer that was never started, so the run is over when the call
        // returns and the settings can be read.
        controller.OnTimer(timer);
        const std::string date = SettingsXPath("string(//general/pvStartupDate)");
        if (row.date == today) {
            EXPECT_TRUE(date == before || date == Today()) << row.what << ": " << date;
        } else {
            EXPECT_EQ(row.date, date) << row.what;
        }
        const std::string info = "//general/echonetDeviceInfo";
        // The count is needed because string() gives "" for a missing element as well as for an
        // empty one.
        EXPECT_EQ(row.infoWritten ? "1" : "0", SettingsXPath("count(" + info + ")")) << row.what;
        EXPECT_EQ(row.pcsSerial, SettingsXPath("string(" + info + "/pcsSerial)")) << row.what;
        EXPECT_EQ(row.batterySerial, SettingsXPath("string(" + info + "/storageBatterySerial)")) << row.what;
        EXPECT_EQ(row.infoWritten ? kBoardCode : "", SettingsXPath("string(" + info + "/bMConnectSerial)"))
            << row.what;
        EXPECT_EQ(row.revision, SettingsXPath("string(" + info + "/storageBatteryRevision)")) << row.what;
        EXPECT_EQ(row.solarD0Reads, node.ReadsOf(kSolar, {0xD0})) << row.what;
        EXPECT_EQ(row.batteryDBReads, node.ReadsOf(kBattery, {0xDB})) << row.what;
        EXPECT_EQ(row.solar8DReads, node.ReadsOf(kSolar, {0x8D})) << row.what;
    }
}

} // namespace
} // namespace test
} // namespace tarn
