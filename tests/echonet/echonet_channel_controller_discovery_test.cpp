/*
 * Runs EchonetChannelController::OnTimer by hand against scripted nodes and compares what a
 * discovery run leaves in the settings file, in the controller list and in the log. The
 * definitions folder and the settings are state outside the controller, so each discovery test
 * writes them before it constructs one. OnTimer is called on it once or several times, since what
 * it remembers between runs is tested too. Where reading matters, the device controllers that
 * discovery made are then cycled with BeginCycle and Execute. The last test calls the static
 * helpers directly, without a node.
 */
#include <gtest/gtest.h>

#include <Poco/Format.h>
#include <Poco/Timer.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/system_error_hook.h"
#include "config/xml_data_channel_address.h"
#include "echonet/echonet_channel_controller.h"
#include "echonet/echonet_channel_support.h"
#include "echonet/echonet_device_controller.h"
#include "echonet/echonet_logging_info_device.h"

namespace tarn {
namespace test {

// The call runs during static initialisation, before the first test; the variable is only there to
// give it a place to run.
[[maybe_unused]] ::testing::Environment* const g_discoveryBoxRoot = AddBoxRootEnvironment();

namespace {

// In order: EOJ, model, version, production number and the last byte of the identification number.
// Discovery matches on the identification, so 0x7D has to agree with the entry in kKnownAddress.
const NodeObject kKnownBattery{0x027D01, "TB-1", 'J', "111111222222", 0x7D};
const NodeObject kNewSolar{0x027901, "TS-1", 'H', "PV-1", 0x79};
const NodeObject kNewMeter{0x028801, "TM-1", 'F', "SM-1", 0x88};
// An identification of 0 stands for a device that gives no identification number. It shares the
// model of the known battery, so a missing definition cannot be why it is left out.
const NodeObject kNamelessBattery{0x027D02, "TB-1", 'J', "SB-9", 0};
// Same model as the known battery, so the definition "bat" serves both and only the identification
// byte, 0x7E against 0x7D, sets them apart.
const NodeObject kNewBattery{0x027D03, "TB-1", 'J', "SB-NEW", 0x7E};

// The form EchonetAddresses gives: address number, device id, type, definition name and
// identification number. The id 7 is also the maxDeviceId of the fixture, so the next new device
// gets 8.
const std::string kKnownAddress = "1|7|StorageBattery|bat|" + IdentificationOf(0x7D);

// Starts from a fresh folder, so a name left out of the set really means a model without a
// definition. Names other than the three tested below are ignored.
void PutDefinitions(const std::set<std::string>& names)
{
    FreshDeviceXmlFolder();
    const std::string property = "<lggrdev:Property Name=\"p\" Epc=\"0xE0\" Size=\"2\" Unit=\"W\" MeasurementId=\"301201\"/>";
    if (names.count("bat") != 0) {
        PutEchonetDefinition("bat", "StorageBattery", "TB-1", 'J', "0x7D",
                             "<lggrdev:Property Name=\"p\" Epc=\"0xE4\" Size=\"1\" Unit=\"%\" MeasurementId=\"401101\"/>");
    }
    if (names.count("sol") != 0) {
        PutEchonetDefinition("sol", "HouseHoldSolarPowerGeneration", "TS-1", 'H', "0x79", property);
    }
    if (names.count("met") != 0) {
        PutEchonetDefinition("met", "SmartMeter", "TM-1", 'F', "0x88",
                             "<lggrdev:Property Name=\"p\" Epc=\"0xE7\" Size=\"4\" Unit=\"W\" MeasurementId=\"501201\"/>");
    }
}

// The search goes on one character after each hit, so overlapping matches count as well: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Keeps the order of the controller list, so a comparison with the result checks order as well as
// content. An id is the channel and the two-digit address number: "0402" is address 2 on channel
// 4.
std::vector<std::string> PhysicalIds(const EchonetChannelController& controller)
{
    std::vector<std::string> ids;
    for (const auto& device : controller.GetDeviceControllers()) {
        ids.push_back(device->GetPhysicalId());
    }
    return ids;
}

// One controller lives through all runs of a row. Its controllers are compared after each run, the
// settings only after the last, so a second run that registered a device twice would show in both.
TEST(EchonetChannelControllerDiscovery, RunsRegisterNewDevicesAndLogEachDeviceOnce)
{
    // In the row tried again at each run, the meter has no definition in runs 1 and 2 and stays
    // out; the definition appears before run 3, which gives it address 2 and id 8. With address 31
    // used, the new device gets address 2 and id 9, and the entry at 31 has no controller because
    // its device is not on the node.
    const struct
    {
        const char* what;
        const char* fixture;
        std::vector<NodeObject> objects;
        std::set<std::string> definitions;
        // Runs; before the run of this number (from 1) every definition is
        // there; 0: never.
        int runs;
        int allDefinitionsFrom;
        std::vector<std::string> addresses;
        // A device that is passed over must not use up an id, so this stays at 7 in the rows that
        // register nothing new.
        std::string maxDeviceId;
        // The physical ids of the controllers after each run.
        std::vector<std::vector<std::string>> controllers;
        // The run reached its end, so the device information was written.
        bool complete;
        // Empty when the row makes no demand on the log.
        std::string logLine;
    } rows[] = {
        {"known battery", "known.xml", {kKnownBattery}, {"bat"}, 2, 0, {kKnownAddress}, "7",
         {{"0401"}, {"0401"}}, true, ""},
        {"new device with a definition", "known.xml", {kKnownBattery, kNewSolar}, {"bat", "sol"}, 2, 0,
         {kKnownAddress, "2|8|HouseHoldSolarPowerGeneration|sol|" + IdentificationOf(0x79)}, "8",
         {{"0401", "0402"}, {"0401", "0402"}}, true, ""},
        {"two new devices", "known.xml", {kKnownBattery, kNewSolar, kNewMeter}, {"bat", "sol", "met"}, 1, 0,
         {kKnownAddress, "2|8|HouseHoldSolarPowerGeneration|sol|" + IdentificationOf(0x79),
          "3|9|SmartMeter|met|" + IdentificationOf(0x88)},
         "9", {{"0401", "0402", "0403"}}, true, ""},
        {"no definition, tried again at each run", "known.xml", {kKnownBattery, kNewMeter}, {"bat"}, 3, 3,
         {kKnownAddress, "2|8|SmartMeter|met|" + IdentificationOf(0x88)}, "8",
         {{"0401"}, {"0401"}, {"0401", "0402"}}, true, ""},
        {"no identification number", "known.xml", {kKnownBattery, kNamelessBattery}, {"bat"}, 2, 0, {kKnownAddress},
         "7", {{"0401"}, {"0401"}}, true, ""},
        {"no channel 4", "no_channel4.xml", {kKnownBattery, kNewSolar}, {"bat", "sol"}, 1, 0, {}, "7", {{}}, false,
         "AddAutoInputDevice failed. [channel 4 not found]"},
        {"replacement entry", "replacement.xml", {kKnownBattery, kNewBattery}, {"bat"}, 2, 0,
         {kKnownAddress, "3|9|StorageBattery|bat|" + IdentificationOf(0x7E)}, "9",
         {{"0401", "0403"}, {"0401", "0403"}}, true, ""},
        // The free number below 31, not 32, which would be stored but never
        // parsed.
        {"address 31 used", "address31_used.xml", {kKnownBattery, kNewSolar}, {"bat", "sol"}, 2, 0,
         {kKnownAddress, "31|8|StorageBattery|bat|" + IdentificationOf(0x71),
          "2|9|HouseHoldSolarPowerGeneration|sol|" + IdentificationOf(0x79)},
         "9", {{"0401", "0402"}, {"0401", "0402"}}, true, ""},
    };
    for (const auto& row : rows) {
        // Made anew for each row, so no object or scripted answer of one row can be found in the
        // next.
        ScriptedNode node;
        for (const NodeObject& object : row.objects) {
            node.AddObject(object);
        }
        // The device information step asks the first battery.
        node.AnswerRead(kKnownBattery.eoj, {0x8D}, {TextProperty(0x8D, "111111222222")});
        node.AnswerRead(kKnownBattery.eoj, {0x8C}, {TextProperty(0x8C, "A")});
        PutDefinitions(row.definitions);
        // A failed ASSERT leaves the whole test, not just this row, since nothing after it would
        // mean anything without the settings.
        ASSERT_TRUE(UsePlantSettings(row.fixture)) << row.what;
        EchonetChannelController controller;
        LogCapture log;
        for (int run = 1; run <= row.runs; ++run) {
            // Runs count from 1, so a row with 0 here never gets the late definition.
            if (run == row.allDefinitionsFrom) {
                PutEchonetDefinition("met", "SmartMeter", "TM-1", 'F', "0x88",
                                     "<lggrdev:Property Name=\"p\" Epc=\"0xE7\" Size=\"4\" Unit=\"W\" "
                                     "MeasurementId=\"501201\"/>");
            }
            // The timer is never started; it only serves as the argument. OnTimer runs on this
            // thread, so the results can be compared as soon as it returns.
            Poco::Timer timer;
            controller.OnTimer(timer);
            EXPECT_EQ(row.controllers[run - 1], PhysicalIds(controller)) << row.what << " run " << run;
        }
        EXPECT_EQ(row.addresses, EchonetAddresses()) << row.what;
        EXPECT_EQ(row.maxDeviceId, SettingsXPath("string(//channelList/@maxDeviceId)")) << row.what;
        // The production number 111111222222 scripted above ends up as the pcsSerial 111111.
        // XPath's string() gives an empty string for a missing element, which is what a run that
        // stopped early leaves.
        EXPECT_EQ(row.complete ? "111111" : "", SettingsXPath("string(//general/echonetDeviceInfo/pcsSerial)"))
            << row.what;
        if (!row.logLine.empty()) {
            EXPECT_TRUE(log.Contains(row.logLine)) << row.what << ": " << log.Text();
        }
    }
}

// Fault: the next number was the highest in use plus one, so a gap was
// never filled and nothing was registered once 31 was taken, not even a
// device replacing an entry.
TEST(EchonetChannelControllerDiscovery, ANewDeviceTakesTheLowestFreeNumberOrTheReplacedOne)
{
    // Both ends are included, so numbers(1, 31) fills the whole range of address numbers.
    const auto numbers = [](int from, int to) {
        std::vector<int> list;
        for (int no = from; no <= to; ++no) {
            list.push_back(no);
        }
        return list;
    };
    // A marked entry wins over a free number: with 1 to 3 used and 2 marked, the new device takes
    // 2 and not 4. It also makes room where there is none, as with all 31 used and 7 marked.
    const struct
    {
        const char* what;
        std::vector<int> used;
        // The address whose device is marked for replacement; 0: none.
        int replaced;
        // The number the new device takes; 0: refused.
        int taken;
    } rows[] = {
        {"none used", {}, 0, 1},
        {"1 to 3 used", numbers(1, 3), 0, 4},
        {"2 and 3 used", {2, 3}, 0, 1},
        {"1 and 31 used", {1, 31}, 0, 2},
        {"all 31 used", numbers(1, 31), 0, 0},
        {"all used, 7 replaced", numbers(1, 31), 7, 7},
        {"1 to 3 used, 2 replaced", numbers(1, 3), 2, 2},
    };
    // Each row needs the same single definition, so it is written once; the settings are written
    // again for every row.
    PutDefinitions({"sol"});
    const std::string solar = IdentificationOf(0x79);
    // Ends without a predicate so that it can be counted as it is or narrowed to one
    // identification number below.
    const std::string base = "//channelList/channel[@no='4']/addressList/address";
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const auto& row = rows[i];
        std::string addresses;
        // The identification bytes run from 0x21 for address 1 to 0x3F for address 31. None is the
        // new device's 0x79, so no old entry can be taken for it.
        for (int no : row.used) {
            addresses += AddressElement(no, "HouseHoldSolarPowerGeneration", "sol",
                                        IdentificationOf(static_cast<uint8_t>(0x20 + no)));
        }
        std::string devices;
        // The mark sits in the device's own entry, not in the address list; communicationAddress
        // is what ties it to the address, 7 or 2 in the rows here.
        if (row.replaced != 0) {
            const std::string name = "dev" + std::to_string(row.replaced);
            devices = "<houseHoldSolarPowerGenerationDeviceList><houseHoldSolarPowerGenerationDevice deviceName=\"" +
                      name + "\" model=\"TS-0\"><replace>1</replace><enable_summary>1</enable_summary>"
                      "<communicationAddress>" + std::to_string(row.replaced) +
                      "</communicationAddress><serialNumber>" + name +
                      "</serialNumber><virtualPcsInterface/><virtualPcsCommunicationAddress/>"
                      "</houseHoldSolarPowerGenerationDevice></houseHoldSolarPowerGenerationDeviceList>";
        }
        ScriptedNode node;
        node.AddObject(kNewSolar);
        ASSERT_TRUE(UsePlantSettingsText(PlantSettings(addresses, 0, "", devices))) << "row " << i;
        EchonetChannelController controller;
        LogCapture log;
        Poco::Timer timer;
        controller.OnTimer(timer);
        // A replacement takes over an existing entry and a refusal writes none, so only a device
        // put on a free number makes the list longer.
        const bool added = row.taken != 0 && row.replaced == 0;
        EXPECT_EQ(std::to_string(row.used.size() + (added ? 1 : 0)), SettingsXPath("count(" + base + ")"))
            << "row " << i << " " << row.what;
        // An added entry spends one device id, from 20 to 21; replacing or refusing leaves it at
        // 20.
        EXPECT_EQ(added ? "21" : "20", SettingsXPath("string(//channelList/@maxDeviceId)"))
            << "row " << i << " " << row.what;
        // A refused device has no entry and no controller, so the checks after this block, which
        // look for both, do not apply.
        if (row.taken == 0) {
            EXPECT_TRUE(log.Contains("No free address number on channel 4. IdentificationNumber[" + solar + "]"))
                << "row " << i << " " << row.what << ": " << log.Text();
            EXPECT_EQ(std::vector<std::string>{}, PhysicalIds(controller)) << "row " << i << " " << row.what;
            continue;
        }
        // Looks the entry up by the new device's identification number, so an old entry that
        // happens to have the expected number does not pass.
        EXPECT_EQ(std::to_string(row.taken),
                  SettingsXPath("string(" + base + "[identificationNumber='" + solar + "']/@no)"))
            << "row " << i << " " << row.what;
        // Exactly one controller, though up to 31 addresses are in the settings: the others'
        // devices are not on the node. Number 4 gives "0404".
        EXPECT_EQ(std::vector<std::string>{Poco::format("04%02d", row.taken)}, PhysicalIds(controller))
            << "row " << i << " " << row.what;
        // The device's entry names the address it has.
        EXPECT_EQ(std::to_string(row.taken),
                  SettingsXPath("string(//houseHoldSolarPowerGenerationDevice[serialNumber='PV-1']/"
                                "communicationAddress)"))
            << "row " << i << " " << row.what;
        EXPECT_FALSE(log.Contains("No free address number")) << "row " << i << " " << row.what;
    }
}

// Fault: reads kept going to the address of the first discovery, so a
// device that moved stayed silent until the logger restarted.
TEST(EchonetChannelControllerDiscovery, ADeviceThatMovedIsReadAtItsNewAddressAfterTheNextRun)
{
    PutDefinitions({"bat"});
    ASSERT_TRUE(UsePlantSettings("known.xml"));
    EchonetChannelController controller;
    LogCapture log;
    Poco::Timer timer;
    // Kept across the runs on purpose: the checks after the second run use this same object, so
    // they show that the run updates the existing controller instead of putting a new one in its
    // place.
    std::shared_ptr<EchonetDeviceController> battery;
    {
        // Lives only in this block, so that nothing answers at the old address once the device has
        // moved.
        ScriptedNode node;
        node.AddObject(kKnownBattery);
        node.AnswerRead(kKnownBattery.eoj, {0xE4}, {Property(0xE4, "32")});
        controller.OnTimer(timer);
        ASSERT_EQ(std::vector<std::string>{"0401"}, PhysicalIds(controller));
        battery = controller.GetDeviceControllers().front();
        // BeginCycle comes before each Execute, and IsAnswered tells of the latest cycle: true
        // here, false in the next one, when the old address is silent.
        battery->BeginCycle();
        battery->Execute();
        ASSERT_TRUE(battery->IsAnswered());
    }
    ScriptedNode moved(200, "127.0.0.3");
    moved.AddObject(kKnownBattery);
    moved.AnswerRead(kKnownBattery.eoj, {0xE4}, {Property(0xE4, "33")});
    // Without a discovery run in between, the controller still asks the old address: it gets no
    // answer, and the node at the new one has seen no read.
    battery->BeginCycle();
    battery->Execute();
    EXPECT_FALSE(battery->IsAnswered());
    EXPECT_EQ(0U, moved.ReadsOf(kKnownBattery.eoj, {0xE4}));

    controller.OnTimer(timer);
    // The device keeps its physical id, because it is recognised by its identification number and
    // not by where it answers.
    EXPECT_EQ(std::vector<std::string>{"0401"}, PhysicalIds(controller));
    EXPECT_EQ("127.0.0.3", battery->GetEchonetDeviceInfo()->address);
    battery->BeginCycle();
    battery->Execute();
    EXPECT_TRUE(battery->IsAnswered());
    EXPECT_EQ(1U, moved.ReadsOf(kKnownBattery.eoj, {0xE4}));
    // A copy taken before the third run, so the counts on it below cover the one move only.
    const std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("EchonetChannelController [0401]Device address changed. Old[127.0.0.2 "
                                           "027D01] New[127.0.0.3 027D01]"))
        << text;
    // 0x33 is 51, while the first node answered 0x32, which is 50, so the value shows which node
    // it came from. The spelling is that of the log line and has to match it.
    EXPECT_NE(std::string::npos, text.find("SetSummaryData : physicalId[0401] branch_number[01] epc[0xe4] "
                                           "mesuarement_id[401101][51.000000]"))
        << text;
    // A run that finds it where it is changes nothing.
    LogCapture again;
    controller.OnTimer(timer);
    EXPECT_EQ(0U, Count(again.Text(), "Device address changed."));
    EXPECT_EQ(1U, Count(text, "Device address changed.")) << text;
}

// Fault: a new device whose production number held control bytes made the
// settings write fail, and the run ended there: the devices after it that
// had moved were never followed, and the same errors came at every run.
TEST(EchonetChannelControllerDiscovery, ADeviceWhoseTextsTheSettingsCannotHoldCostsOnlyItself)
{
    // Guards the list below, as reports can come from a thread other than the test's; the second
    // run is itself on another thread.
    std::mutex mutex;
    std::vector<SystemErrorHook::Kind> reported;
    // Takes the reporter away however the test ends, a failed ASSERT included. It is declared
    // after the mutex and the list, so it is destroyed before them and the reporter never outlives
    // what it refers to.
    struct Uninstall
    {
        ~Uninstall() { SystemErrorHook::SetReporter(nullptr); }
    } uninstall;
    SystemErrorHook::SetReporter([&](SystemErrorHook::Kind kind) {
        std::lock_guard<std::mutex> lock(mutex);
        reported.push_back(kind);
    });
    PutDefinitions({"bat"});
    ASSERT_TRUE(UsePlantSettings("known.xml"));
    {
        std::lock_guard<std::mutex> lock(mutex);
        reported.clear(); // reports queued by earlier tests
    }
    // Kept to show later that the second run did write the file, rather than leaving it alone
    // because it stopped early.
    const std::string before = ReadTextFile(SettingsPath());
    EchonetChannelController controller;
    Poco::Timer timer;
    std::shared_ptr<EchonetDeviceController> battery;
    {
        ScriptedNode node;
        node.AddObject(kKnownBattery);
        controller.OnTimer(timer);
        ASSERT_EQ(std::vector<std::string>{"0401"}, PhysicalIds(controller));
        battery = controller.GetDeviceControllers().front();
    }
    // A battery of a model with a definition, whose production number is
    // "AB", ESC "[31m", CR, LF, NUL, "CD", and the known battery moved to
    // another node; the odd one answers the search first.
    const std::string oddSerial("AB\x1b[31m\r\n\0CD", 12);
    ScriptedNode odd(1000, "127.0.0.4");
    // The explicit length of 12 keeps the NUL and the "CD" behind it, which a plain C string would
    // cut off. The EOJ is the known battery's own, so only the identification, 0x7A against 0x7D,
    // tells the two apart.
    odd.AddObject({0x027D01, "TB-1", 'J', oddSerial, 0x7A});
    // Built from the first node, whose network it shares, so it must be destroyed before it;
    // declaring it second ensures that.
    ScriptedNode moved(odd, "127.0.0.3");
    moved.AddObject(kKnownBattery);
    moved.AnswerRead(kKnownBattery.eoj, {0xE4}, {Property(0xE4, "33")});
    moved.AnswerRead(kKnownBattery.eoj, {0x8D}, {TextProperty(0x8D, "111111222222")});
    moved.AnswerRead(kKnownBattery.eoj, {0x8C}, {TextProperty(0x8C, "A")});
    // Both answers to the search are held back so that the test, not the scheduling of threads,
    // decides which one the controller gets first.
    odd.HoldFirstSearch();
    moved.HoldFirstSearch();
    LogCapture log;
    // OnTimer waits for the search answers, and this thread has to release them, so the run needs
    // a thread of its own.
    std::thread run([&] { controller.OnTimer(timer); });
    // The result is only stored here and asserted after the join: an ASSERT that returned with the
    // thread still joinable would end the whole program.
    const bool held = WaitUntil([&] { return odd.Peer().HeldCount() == 1 && moved.Peer().HeldCount() == 1; });
    // Each answer is in the host's socket once Release returns.
    odd.Peer().Release();
    // Released second, so the moved battery comes after the device that cannot be registered.
    // Following it then proves that the run went on past the failure.
    moved.Peer().Release();
    run.join();
    ASSERT_TRUE(held);

    EXPECT_EQ(std::vector<std::string>{"0401"}, PhysicalIds(controller));
    EXPECT_EQ("127.0.0.3", battery->GetEchonetDeviceInfo()->address);
    battery->BeginCycle();
    battery->Execute();
    EXPECT_TRUE(battery->IsAnswered());
    EXPECT_EQ(1U, moved.ReadsOf(kKnownBattery.eoj, {0xE4}));
    // The settings are as they were, but for the device information of the
    // step after the devices, which this run reached.
    EXPECT_EQ(std::vector<std::string>{kKnownAddress}, EchonetAddresses());
    // The device that was passed over has used up no id.
    EXPECT_EQ("7", SettingsXPath("string(//channelList/@maxDeviceId)"));
    EXPECT_EQ("111111", SettingsXPath("string(//general/echonetDeviceInfo/pcsSerial)"));
    // Only the known battery has an entry, so nothing of the odd one was left behind in the type's
    // own list.
    EXPECT_EQ("1", SettingsXPath("count(//storageBatteryDevice)"));
    EXPECT_NE(before, ReadTextFile(SettingsPath()));
    const std::string text = log.Text();
    // The node's bytes whole: the "CD" after the NUL used to be lost.
    EXPECT_TRUE(InOrder(text, {"SerialNumber_ = [AB\\x1b[31m  \\x00CD]", "SerialNumber_ = [111111222222]"}, nullptr))
        << "the odd battery answered first: " << text;
    // The log shows the ESC as the visible text \x1b, the CR and LF as one space each and the NUL
    // as \x00, so the whole number stays on one line.
    const std::string line = "[WARN] EchonetChannelController Device not registered, its text cannot be written to "
                             "the settings file. Type[StorageBattery] IdentificationNumber[" +
                             IdentificationOf(0x7A) + "] Field[deviceName] Text[AB\\x1b[31m  \\x00CD]";
    EXPECT_EQ(1U, Count(text, line)) << text;
    // Together with the check before it, this makes that line the only warning or error of the
    // run.
    EXPECT_EQ(1U, Count(text, "[WARN]") + Count(text, "[ERROR]")) << text;
    // This looks for the real ESC byte, not for its written form, which the log does contain.
    EXPECT_EQ(0U, Count(text, "\x1b")) << text;
    EXPECT_TRUE(text.find("[127.0.0.2 027D01] New[127.0.0.3 027D01]") != std::string::npos) << text;
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(reported.empty()) << reported.size();
    }

    // The next run passes it over again without a word.
    LogCapture again;
    // The same controller remembers the device, so it stays unregistered but is not reported a
    // second time.
    controller.OnTimer(timer);
    EXPECT_EQ(std::vector<std::string>{kKnownAddress}, EchonetAddresses());
    EXPECT_EQ(0U, Count(again.Text(), "[WARN]") + Count(again.Text(), "[ERROR]")) << again.Text();
}

// Fault: a production number longer than 12 bytes was not taken, so its
// device was registered with an empty serial and name, and no command or
// poll that needs the serial reached it.
TEST(EchonetChannelControllerDiscovery, AProductionNumberOfAnyLengthIsRegisteredWholeAsTheSerial)
{
    // 255 bytes is the most that the one-byte length of an ECHONET Lite property can state, so the
    // rows go right up to the limit. In the last row the literal is split before "42", as those
    // digits would otherwise be read as part of the hex escape.
    const struct
    {
        const char* what;
        NodeObject object;
        const char* definition;
        // The element name of the device in its type's own list, used to build the XPath
        // expressions below.
        std::string list;
    } rows[] = {
        {"battery, 13 bytes", {0x027D01, "TB-1", 'J', LongText("SB", 13), 0x7D}, "bat", "storageBatteryDevice"},
        {"battery, 16 bytes", {0x027D01, "TB-1", 'J', LongText("SB", 16), 0x7D}, "bat", "storageBatteryDevice"},
        {"battery, 64 bytes", {0x027D01, "TB-1", 'J', LongText("SB", 64), 0x7D}, "bat", "storageBatteryDevice"},
        {"battery, 128 bytes", {0x027D01, "TB-1", 'J', LongText("SB", 128), 0x7D}, "bat", "storageBatteryDevice"},
        {"battery, 200 bytes", {0x027D01, "TB-1", 'J', LongText("SB", 200), 0x7D}, "bat", "storageBatteryDevice"},
        {"battery, 254 bytes", {0x027D01, "TB-1", 'J', LongText("SB", 254), 0x7D}, "bat", "storageBatteryDevice"},
        {"battery, 255 bytes", {0x027D01, "TB-1", 'J', LongText("SB", 255), 0x7D}, "bat", "storageBatteryDevice"},
        {"solar, 255 bytes", {0x027901, "TS-1", 'H', LongText("PV", 255), 0x79}, "sol",
         "houseHoldSolarPowerGenerationDevice"},
        // Valid UTF-8 the settings hold, a right-to-left override in it.
        {"battery, U+202E inside", {0x027D01, "TB-1", 'J', "SB\xE2\x80\xAE" "42", 0x7D}, "bat",
         "storageBatteryDevice"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const auto& row = rows[i];
        const std::string& serial = row.object.serial;
        ScriptedNode node;
        node.AddObject(row.object);
        // The answer has to fit the property in the definition: one byte of 0xE4 for a battery,
        // two bytes of 0xE0 for solar, where 01 F4 is 500.
        if (row.object.eoj == 0x027D01) {
            node.AnswerRead(row.object.eoj, {0xE4}, {Property(0xE4, "32")});
        } else {
            node.AnswerRead(row.object.eoj, {0xE0}, {Property(0xE0, "01 F4")});
        }
        PutDefinitions({row.definition});
        // The settings start without an address, so the one entry found afterwards is the one
        // discovery wrote.
        ASSERT_TRUE(UsePlantSettingsText(PlantSettings(""))) << "row " << i << " " << row.what;
        EchonetChannelController controller;
        LogCapture log;
        Poco::Timer timer;
        controller.OnTimer(timer);
        const auto devices = controller.GetDeviceControllers();
        // An ASSERT, because front() on an empty list below would be undefined.
        ASSERT_EQ(1U, devices.size()) << "row " << i << " " << row.what << ": " << log.Text();
        EXPECT_EQ(serial, devices.front()->GetEchonetDeviceInfo()->serialNumber) << "row " << i << " " << row.what;
        EXPECT_EQ(serial, devices.front()->GetLoggingInfoDevice()->GetDeviceName()) << "row " << i << " " << row.what;
        // As an independent reader finds the settings file.
        EXPECT_EQ(serial, SettingsXPath("string(//channelList/channel[@no='4']/addressList/address/deviceName)"))
            << "row " << i << " " << row.what;
        // The type's own list holds the number twice, as the serialNumber element and as the
        // deviceName attribute, and neither may be shortened.
        EXPECT_EQ(serial, SettingsXPath("string(//" + row.list + "/serialNumber)")) << "row " << i << " " << row.what;
        EXPECT_EQ(serial, SettingsXPath("string(//" + row.list + "/@deviceName)")) << "row " << i << " " << row.what;
        EXPECT_EQ(0U, Count(log.Text(), "[WARN]") + Count(log.Text(), "[ERROR]")) << "row " << i << " " << log.Text();
        // The settings keep the override character as it is, but its raw bytes must not reach the
        // log.
        EXPECT_EQ(0U, Count(log.Text(), "\xE2\x80\xAE")) << "row " << i << " " << log.Text();
        // Its polls are its own, not refused as without identification.
        devices.front()->BeginCycle();
        devices.front()->Execute();
        EXPECT_TRUE(devices.front()->IsAnswered()) << "row " << i << " " << row.what << ": " << log.Text();
        EXPECT_FALSE(log.Contains("Reply without the device's identification refused.")) << "row " << i;
        // A second run finds it registered.
        controller.OnTimer(timer);
        EXPECT_EQ(1U, controller.GetDeviceControllers().size()) << "row " << i << " " << row.what;
        EXPECT_EQ("1", SettingsXPath("count(//channelList/channel[@no='4']/addressList/address)"))
            << "row " << i << " " << row.what;
    }
}

// Fault: the memory of devices already told of was cleared once it held 64,
// so a node with 70 odd batteries had all 70 Warn lines again at every run.
TEST(EchonetChannelControllerDiscovery, MoreOddDevicesThanTheMemoryHoldsAreToldOfInTheFirstRunOnly)
{
    // Six more than the 64 that are named one by one, which is where the Count[6] of the summary
    // line comes from.
    constexpr int kBatteries = 70;
    ScriptedNode node;
    // Instance and identification byte both run from 1 to 70, so no two batteries can be taken for
    // the same device. The number is joined on at run time and so cannot become part of the hex
    // escape.
    for (int i = 1; i <= kBatteries; ++i) {
        // An ESC in each production number, which the settings cannot hold.
        node.AddObject({static_cast<uint32_t>(0x027D00 + i), "TB-1", 'J', "SB\x1b" + std::to_string(i),
                        static_cast<uint8_t>(i)});
    }
    PutDefinitions({"bat"});
    ASSERT_TRUE(UsePlantSettingsText(PlantSettings("")));
    EchonetChannelController controller;
    Poco::Timer timer;
    const std::string notRegistered = "[WARN] EchonetChannelController Device not registered, its text cannot be "
                                      "written to the settings file.";
    const std::string unnamed = "[WARN] EchonetChannelController Devices not registered, their texts cannot be "
                                "written to the settings file, not named one by one. Count[6]";
    std::set<std::string> named;
    // The controller lives through all three runs, as the memory under test is its own; the
    // capture is made anew, so the counts are those of one run.
    for (int run = 1; run <= 3; ++run) {
        LogCapture log;
        controller.OnTimer(timer);
        const std::string text = log.Text();
        if (run == 1) {
            EXPECT_EQ(64U, Count(text, notRegistered)) << text;
            EXPECT_EQ(1U, Count(text, unnamed)) << text;
            // 64 named devices and one summary line, with no other warning beside them.
            EXPECT_EQ(65U, Count(text, "[WARN]")) << text;
            for (int i = 1; i <= kBatteries; ++i) {
                // The closing bracket matters: without it the text for battery 1 would also match
                // batteries 10 to 19.
                if (Count(text, "Text[SB\\x1b" + std::to_string(i) + "]") == 1) {
                    named.insert(std::to_string(i));
                }
            }
            // Counts different devices, so a battery named twice in place of another would fail
            // here even though the number of lines is right. Which 64 are named is left open.
            EXPECT_EQ(64U, named.size()) << text;
        } else {
            // No line of the first run is said again.
            EXPECT_EQ(0U, Count(text, "[WARN]") + Count(text, "[ERROR]")) << "run " << run << ": " << text;
        }
        // Being left out of the log does not mean being registered: none of the 70 gets a
        // controller or an address in any run.
        EXPECT_EQ(std::vector<std::string>{}, PhysicalIds(controller)) << "run " << run;
        EXPECT_EQ(std::vector<std::string>{}, EchonetAddresses()) << "run " << run;
    }
}

TEST(EchonetChannelControllerDiscovery, ANewDeviceControllerFeedsChannelFourFromItsNewAddress)
{
    ScriptedNode node;
    node.AddObject(kNewSolar);
    node.AnswerRead(kNewSolar.eoj, {0xE0}, {Property(0xE0, "01 F4")});
    PutDefinitions({"sol"});
    // The fixture already has the known battery at address 1 with id 7, but it is not on this
    // node. The solar device therefore gets address 2 and id 8, and is the only one with a
    // controller.
    ASSERT_TRUE(UsePlantSettings("known.xml"));
    EchonetChannelController controller;
    LogCapture log;
    Poco::Timer timer;
    controller.OnTimer(timer);
    const auto devices = controller.GetDeviceControllers();
    ASSERT_EQ(1U, devices.size());
    const auto record = devices.front()->GetLoggingInfoDevice();
    EXPECT_EQ("0402", record->GetPhysicalId());
    EXPECT_EQ(8, record->GetDeviceId());
    EXPECT_EQ("PV-1", record->GetDeviceName());
    EXPECT_EQ("sol", record->GetDeviceSettingFile());
    // A new entry is written with an errorWaitingTime of 300, and the record gives it multiplied
    // by 1000.
    EXPECT_EQ(300000, record->GetErrorWaitingTime());
    devices.front()->BeginCycle();
    devices.front()->Execute();
    EXPECT_TRUE(devices.front()->IsAnswered());
    const std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("EchonetChannelController Type[HouseHoldSolarPowerGeneration] Model[TS-1] "
                                           "Version[H] ManufactureCode[0x0000FE] IdentificationNumber[" +
                                           IdentificationOf(0x79) + "]"))
        << text;
    // Shows that the value went out under the id assigned in this very run, without a restart in
    // between.
    EXPECT_NE(std::string::npos, text.find("SetSummaryData : physicalId[0402]")) << text;
    // The registered entry of its type.
    EXPECT_EQ("PV-1", SettingsXPath("string(//houseHoldSolarPowerGenerationDeviceList/"
                                    "houseHoldSolarPowerGenerationDevice/serialNumber)"));
}

TEST(EchonetChannelControllerDiscovery, TheAddressNodeHoldsTheDeviceInTheSettingsOrder)
{
    auto device = std::make_shared<EchonetLite::EchonetDeviceInfo>();
    device->deviceType = "StorageBattery";
    device->model = "TB-1";
    device->version = "J";
    device->serialNumber = "SB-1";
    device->makerCode = "0x0000FE";
    device->identificationNumber = IdentificationOf(0x7D);
    // The arguments are the address number, the device id, the definition name and the device; the
    // two numbers are passed as text.
    const XmlNodePtr node = EchonetChannelController::CreateAddressNode("5", "12", "bat", device);
    ASSERT_TRUE(node);
    EXPECT_EQ("address", node->name);
    EXPECT_EQ("5", node->GetAttribute("no"));
    std::vector<std::string> children;
    for (const auto& child : node->children) {
        // Name and value are joined in document order, so the single comparison below covers
        // order, names and values together.
        children.push_back(child->name + "=" + child->value);
    }
    // Elements without a value are still present, only empty. The address number 5 comes back as
    // modbusAddress, and the serial number becomes the deviceName.
    const std::vector<std::string> expected = {
        "deviceId=12", "deviceName=SB-1", "enable_measurement_time=1", "enable_error_time=1", "modbusAddress=5",
        "errorWaitingTime=300", "ipAddressHostAddress=", "unitId=", "type=StorageBattery", "subtype=",
        "manufacturer=0x0000FE", "model=TB-1", "modelVersion=J", "deviceSettingFile=bat", "databit=", "stopbit=",
        "parity=", "comInterval=", "comIntervalUnit=", "ignoreMeasurementList=", "comEnabled=",
        "identificationNumber=" + IdentificationOf(0x7D)};
    EXPECT_EQ(expected, children);
    // Reads the node back with the parser for the settings, so what is created here is shown to be
    // loadable as well.
    auto address = XmlDataChannelAddress::Parse(*node);
    ASSERT_TRUE(address);
    EXPECT_EQ(5, address->GetNo());

    // The lookups by identification number and type.
    EchonetChannelController::AddressList addresses = {std::shared_ptr<XmlDataChannelAddress>(address.release())};
    // A match needs the identification number and the type together; the cases below take away one
    // condition at a time.
    EXPECT_TRUE(EchonetChannelController::CheckRecordDevice(device, &addresses));
    // A missing list counts as one without the device, so the answer is false.
    EXPECT_FALSE(EchonetChannelController::CheckRecordDevice(device, nullptr));
    // A copy, so that the change of type leaves the original as it was for the later checks.
    auto otherType = std::make_shared<EchonetLite::EchonetDeviceInfo>(*device);
    otherType->deviceType = "SmartMeter";
    EXPECT_FALSE(EchonetChannelController::CheckRecordDevice(otherType, &addresses));
    auto nameless = std::make_shared<EchonetLite::EchonetDeviceInfo>(*device);
    nameless->identificationNumber.clear();
    LogCapture log;
    // An empty identification number matches nothing, even with a filled list, and is logged
    // instead of being compared.
    EXPECT_FALSE(EchonetChannelController::CheckRecordDevice(nameless, &addresses));
    EXPECT_FALSE(EchonetChannelController::CheckLoggingDevice(device, nullptr));
    EXPECT_TRUE(log.Contains("CheckRecordDevice : identification_number is empty.")) << log.Text();
    EXPECT_TRUE(log.Contains("CheckLoggingDevice : echonet_device_info OR device_controller_list is empty"))
        << log.Text();
}

} // namespace
} // namespace test
} // namespace tarn
