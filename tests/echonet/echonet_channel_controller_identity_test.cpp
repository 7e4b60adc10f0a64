// How discovery and the polls tell devices apart when their production
// numbers (0x8D) do not: absent, all zero, PDC 0, shared by two devices
// (equal, or equal once the padding is dropped), or changed between runs,
// and when two nodes whose devices have none swap addresses.

#include <gtest/gtest.h>

#include <Poco/String.h>
#include <Poco/Timer.h>

#include <cstdio>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/process_runner.h"
#include "echonet/echonet_channel_controller.h"
#include "echonet/echonet_channel_support.h"
#include "echonet/echonet_device_controller.h"

namespace tarn {
namespace test {

[[maybe_unused]] ::testing::Environment* const g_identityBoxRoot = AddBoxRootEnvironment();

namespace {

constexpr const char* kNodeB = "127.0.0.3";

// A battery of the definition "bat" whose 0xE4 value is the last byte of
// its identification number, so that every value names the device it came
// from.
NodeObject Battery(uint32_t instance, uint8_t identification, const std::string& serial,
                   SerialForm form = SerialForm::kText)
{
    return NodeObject{0x027D00 + instance, "TB-1", 'J', serial, identification, form};
}

// The objects of one node and where it is.
struct NodeSpec
{
    std::string address;
    std::vector<NodeObject> objects;
};

// The nodes of one discovery run; the first is at 127.0.0.2.
class Network
{
public:
    explicit Network(const std::vector<NodeSpec>& nodes)
    {
        for (const NodeSpec& spec : nodes) {
            if (!first_) {
                first_ = std::make_unique<ScriptedNode>(200, spec.address);
                Fill(*first_, spec);
            } else {
                others_.push_back(std::make_unique<ScriptedNode>(*first_, spec.address));
                Fill(*others_.back(), spec);
            }
        }
    }
    ~Network()
    {
        // The others share the first's network.
        others_.clear();
        first_.reset();
    }
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

private:
    static void Fill(ScriptedNode& node, const NodeSpec& spec)
    {
        for (const NodeObject& object : spec.objects) {
            node.AddObject(object);
            const unsigned char value = object.identification;
            node.AnswerRead(object.eoj, {0xE4}, {Property(0xE4, Hex(&value, 1))});
        }
    }

    std::unique_ptr<ScriptedNode> first_;
    std::vector<std::unique_ptr<ScriptedNode>> others_;
};

// Physical id to "serial|identification byte" of the device its controller
// stands for.
std::map<std::string, std::string> Registered(const EchonetChannelController& controller)
{
    std::map<std::string, std::string> registered;
    for (const auto& device : controller.GetDeviceControllers()) {
        const auto info = device->GetEchonetDeviceInfo();
        registered[device->GetPhysicalId()] = info->serialNumber + "|" + info->identificationNumber.substr(34);
    }
    return registered;
}

// One discovery run; its lines are added to the text.
void Discover(EchonetChannelController& controller, std::string* text)
{
    LogCapture log;
    Poco::Timer timer;
    controller.OnTimer(timer);
    *text += log.Text();
}

// One cycle of every device; physical id to the values summarised, as the
// identification byte in hex. Its lines are added to all.
std::map<std::string, std::vector<std::string>> Poll(const EchonetChannelController& controller, std::string* all)
{
    std::string text;
    {
        LogCapture log;
        for (const auto& device : controller.GetDeviceControllers()) {
            device->BeginCycle();
            device->Execute();
        }
        text = log.Text();
    }
    *all += text;
    std::map<std::string, std::vector<std::string>> values;
    static const std::regex line("SetSummaryData : physicalId\\[(\\d{4})\\] branch_number\\[01\\] epc\\[0xe4\\] "
                                 "mesuarement_id\\[401101\\]\\[([0-9]+)\\.000000\\]");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
        char hex[8];
        snprintf(hex, sizeof hex, "%02X", std::stoi((*it)[2]));
        values[(*it)[1]].push_back(hex);
    }
    return values;
}

// The values of devices summarised under another device's physical id.
size_t Foreign(const std::map<std::string, std::vector<std::string>>& values,
               const std::map<std::string, std::string>& registered)
{
    size_t foreign = 0;
    for (const auto& device : values) {
        const auto own = registered.find(device.first);
        for (const std::string& value : device.second) {
            foreign += own == registered.end() || own->second.substr(own->second.size() - 2) != value ? 1 : 0;
        }
    }
    return foreign;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

std::string DeviceLogPath()
{
    return FileUtil::GetInstance()->GetEchonetDeviceLogDirectory() + "/read_echonet_device_log.db";
}

// The device log's rows of 0xE4 of the serial, as sqlite3 reads them:
// "classCode|manufactureCode|serialNumber|value", one a line.
std::string DeviceLogRows(const std::string& serial)
{
    std::string output;
    ProcessRunner::Run("sqlite3", {DeviceLogPath(), "SELECT classCode, manufactureCode, serialNumber, value FROM "
                                                    "read_echonet_device_log WHERE epc = '0xe4' AND serialNumber = '" +
                                                        serial + "'"},
                       output);
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

std::string Id(uint8_t last)
{
    return IdentificationOf(last);
}

TEST(EchonetChannelControllerIdentity, DevicesAreToldApartWhateverTheirProductionNumbersSay)
{
    const struct
    {
        const char* what;
        // The network of the first run and of the second; no second run
        // when it is empty.
        std::vector<NodeSpec> first;
        std::vector<NodeSpec> second;
        // Physical id to "serial|last identification byte" after each run.
        std::map<std::string, std::string> afterFirst;
        std::map<std::string, std::string> afterSecond;
        // Lines of the two runs.
        size_t alikeWarnings;
        size_t changedInfos;
        size_t movedInfos;
        // The nodes answer the first search in either order, so the ids the
        // devices get: the second run only has to keep them.
        bool anyOrder = false;
        // The logger starts again before the second run: only the settings
        // remember the first.
        bool restart = false;
    } rows[] = {
        {"0x8D absent",
         {{ScriptedNode::kNode, {Battery(1, 0x71, "", SerialForm::kAbsent)}}},
         {},
         {{"0401", Id(0x71) + "|71"}},
         {},
         0, 0, 0},
        {"0x8D all zero",
         {{ScriptedNode::kNode, {Battery(1, 0x72, std::string(12, '\0'), SerialForm::kExact)}}},
         {},
         {{"0401", Id(0x72) + "|72"}},
         {},
         0, 0, 0},
        {"0x8D with PDC 0",
         {{ScriptedNode::kNode, {Battery(1, 0x73, "", SerialForm::kEmpty)}}},
         {},
         {{"0401", Id(0x73) + "|73"}},
         {},
         0, 0, 0},
        {"two devices without 0x8D on one node",
         {{ScriptedNode::kNode, {Battery(1, 0x74, "", SerialForm::kAbsent), Battery(2, 0x75, "", SerialForm::kEmpty)}}},
         {},
         {{"0401", Id(0x74) + "|74"}, {"0402", Id(0x75) + "|75"}},
         {},
         0, 0, 0},
        {"equal serials in one run",
         {{ScriptedNode::kNode, {Battery(1, 0x76, "DUPSERIAL001"), Battery(2, 0x77, "DUPSERIAL001")}}},
         {},
         {{"0401", "DUPSERIAL001|76"}, {"0402", Id(0x77) + "|77"}},
         {},
         0, 0, 0},
        {"equal to a registered device's serial",
         {{ScriptedNode::kNode, {Battery(1, 0x78, "DUPSERIAL002")}}},
         {{ScriptedNode::kNode, {Battery(1, 0x78, "DUPSERIAL002"), Battery(2, 0x79, "DUPSERIAL002")}}},
         {{"0401", "DUPSERIAL002|78"}},
         {{"0401", "DUPSERIAL002|78"}, {"0402", Id(0x79) + "|79"}},
         0, 0, 0},
        {"equal to the serial of a registered device not found",
         {{ScriptedNode::kNode, {Battery(1, 0x83, "DUPSERIAL003")}}},
         {{ScriptedNode::kNode, {Battery(2, 0x84, "DUPSERIAL003")}}},
         {{"0401", "DUPSERIAL003|83"}},
         {{"0402", Id(0x84) + "|84"}},
         0, 0, 0, false, true},
        {"0x8D changed over a restart",
         {{ScriptedNode::kNode, {Battery(1, 0x85, "BOARD-OLD2")}}},
         {{ScriptedNode::kNode, {Battery(1, 0x85, "BOARD-NEW2")}}},
         {{"0401", "BOARD-OLD2|85"}},
         {{"0401", "BOARD-OLD2|85"}},
         0, 0, 0, false, true},
        {"equal after the padding is dropped",
         {{ScriptedNode::kNode,
           {Battery(1, 0x7A, "PADDED", SerialForm::kExact), Battery(2, 0x7B, std::string("PADDED\0\0\0\0\0\0", 12),
                                                                    SerialForm::kExact)}}},
         {},
         {{"0401", "PADDED|7A"}, {"0402", Id(0x7B) + "|7B"}},
         {},
         0, 0, 0},
        {"nothing tells two apart",
         {{ScriptedNode::kNode, {Battery(1, 0x7C, "TWIN-1"), Battery(2, 0x7C, "TWIN-1")}}},
         {{ScriptedNode::kNode, {Battery(1, 0x7C, "TWIN-1"), Battery(2, 0x7C, "TWIN-1")}}},
         {{"0401", "TWIN-1|7C"}},
         {{"0401", "TWIN-1|7C"}},
         1, 0, 0},
        {"0x8D changed between runs",
         {{ScriptedNode::kNode, {Battery(1, 0x7D, "BOARD-OLD")}}},
         {{ScriptedNode::kNode, {Battery(1, 0x7D, "BOARD-NEW")}}},
         {{"0401", "BOARD-OLD|7D"}},
         {{"0401", "BOARD-OLD|7D"}},
         0, 1, 0},
        {"a device without 0x8D starts sending one",
         {{ScriptedNode::kNode, {Battery(1, 0x7E, "", SerialForm::kAbsent)}}},
         {{ScriptedNode::kNode, {Battery(1, 0x7E, "LATE-1")}}},
         {{"0401", Id(0x7E) + "|7E"}},
         {{"0401", Id(0x7E) + "|7E"}},
         0, 1, 0},
        {"two nodes' devices without 0x8D swap addresses",
         {{ScriptedNode::kNode, {Battery(1, 0x81, "", SerialForm::kAbsent)}},
          {kNodeB, {Battery(1, 0x82, "", SerialForm::kAbsent)}}},
         {{ScriptedNode::kNode, {Battery(1, 0x82, "", SerialForm::kAbsent)}},
          {kNodeB, {Battery(1, 0x81, "", SerialForm::kAbsent)}}},
         {{"0401", Id(0x81) + "|81"}, {"0402", Id(0x82) + "|82"}},
         {},
         0, 0, 2, true},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(std::string("row ") + std::to_string(i) + " " + row.what);
        FreshDeviceXmlFolder();
        PutEchonetDefinition("bat", "StorageBattery", "TB-1", 'J', "0x7D",
                             "<lggrdev:Property Name=\"p\" Epc=\"0xE4\" Size=\"1\" Unit=\"%\" MeasurementId=\"401101\" "
                             "Timing=\"2\"/>");
        ASSERT_TRUE(UsePlantSettingsText(PlantSettings("", 0, "<pvStartupDate>2024-04-01</pvStartupDate>")));
        auto owned = std::make_unique<EchonetChannelController>();
        EchonetChannelController* controllerOf = owned.get();
        auto afterFirst = row.afterFirst;
        auto afterSecond = row.anyOrder ? std::map<std::string, std::string>() : row.afterSecond;
        std::string text;
        size_t foreign = 0;
        {
            EchonetChannelController& controller = *controllerOf;
            Network network(row.first);
            Discover(controller, &text);
            if (row.anyOrder) {
                // Held whatever the order: each device once, by its own serial.
                afterFirst = Registered(controller);
                std::set<std::string> expected;
                std::set<std::string> found;
                for (const auto& device : row.afterFirst) {
                    expected.insert(device.second);
                }
                for (const auto& device : afterFirst) {
                    found.insert(device.second);
                }
                EXPECT_EQ(expected, found);
            }
            EXPECT_EQ(afterFirst, Registered(controller));
            const auto values = Poll(controller, &text);
            foreign += Foreign(values, Registered(controller));
            EXPECT_EQ(row.afterFirst.size(), values.size());
        }
        auto registered = afterFirst;
        if (row.anyOrder) {
            afterSecond = afterFirst;
        }
        if (row.restart) {
            owned = std::make_unique<EchonetChannelController>();
            controllerOf = owned.get();
        }
        if (!row.second.empty()) {
            EchonetChannelController& controller = *controllerOf;
            Network network(row.second);
            // Before the run finds the change: nothing of one device under
            // another, whatever now answers at its address.
            foreign += Foreign(Poll(controller, &text), Registered(controller));
            Discover(controller, &text);
            EXPECT_EQ(afterSecond, Registered(controller));
            const auto values = Poll(controller, &text);
            foreign += Foreign(values, Registered(controller));
            EXPECT_EQ(afterSecond.size(), values.size());
            registered = afterSecond;
        }
        EXPECT_EQ(0U, foreign);
        // Registered under the serial they are read by, never nameless (a
        // changed production number keeps it, as the settings and the cloud
        // name the device by it); one device-log row each.
        for (const auto& device : registered) {
            const std::string serial = device.second.substr(0, device.second.size() - 3);
            EXPECT_FALSE(serial.empty());
            const std::string no = std::to_string(std::stoi(device.first.substr(2)));
            const std::string address = "//channelList/channel[@no='4']/addressList/address[@no='" + no + "']";
            EXPECT_EQ(serial, SettingsXPath("string(" + address + "/deviceName)")) << device.first;
            EXPECT_EQ(serial, SettingsXPath("string(//storageBatteryDevice[communicationAddress='" + no +
                                            "']/serialNumber)"))
                << device.first;
            EXPECT_EQ("0x7d|0x0000FE|" + serial + "|0x" + Poco::toLower(device.second.substr(device.second.size() - 2)),
                      DeviceLogRows(serial))
                << device.first;
        }
        EXPECT_EQ(row.alikeWarnings, Count(text, "Device passed over, another device has the same identification."))
            << text;
        EXPECT_EQ(row.changedInfos, Count(text, "]Device production number changed.")) << text;
        EXPECT_EQ(row.movedInfos, Count(text, "]Device address changed.")) << text;
        EXPECT_EQ(0U, Count(text, "[ERROR]")) << text;
    }
}

// Fault: two devices of one production number, or two without one, kept
// one device-log row between them, the value of whichever was read last,
// and a command by their serial reached the first only (none without one).
TEST(EchonetChannelControllerIdentity, DevicesOfOneProductionNumberOrNoneKeepADeviceLogRowEach)
{
    FreshDeviceXmlFolder();
    PutEchonetDefinition("bat", "StorageBattery", "TB-1", 'J', "0x7D",
                         "<lggrdev:Property Name=\"p\" Epc=\"0xE4\" Size=\"1\" Unit=\"%\" MeasurementId=\"401101\" "
                         "Timing=\"2\"/>");
    ASSERT_TRUE(UsePlantSettingsText(PlantSettings("", 0, "<pvStartupDate>2024-04-01</pvStartupDate>")));
    EchonetChannelController controller;
    std::string text;
    Network network({{ScriptedNode::kNode,
                      {Battery(1, 0x91, "DUPLOG"), Battery(2, 0x92, "DUPLOG"), Battery(3, 0x93, "", SerialForm::kAbsent),
                       Battery(4, 0x94, "", SerialForm::kEmpty)}}});
    Discover(controller, &text);
    ASSERT_EQ(4U, controller.GetDeviceControllers().size());
    Poll(controller, &text);
    Poll(controller, &text);
    std::string rows;
    ProcessRunner::Run("sqlite3", {DeviceLogPath(), "SELECT classCode, manufactureCode, serialNumber, epc, value FROM "
                                                    "read_echonet_device_log WHERE serialNumber IN ('DUPLOG', '" +
                                                        Id(0x92) + "', '" + Id(0x93) + "', '" + Id(0x94) +
                                                        "', '') ORDER BY value"},
                       rows);
    EXPECT_EQ("0x7d|0x0000FE|DUPLOG|0xe4|0x91\n0x7d|0x0000FE|" + Id(0x92) + "|0xe4|0x92\n0x7d|0x0000FE|" + Id(0x93) +
                  "|0xe4|0x93\n0x7d|0x0000FE|" + Id(0x94) + "|0xe4|0x94\n",
              rows)
        << text;
    // Each is read on command by its own serial.
    for (const auto& device : std::map<std::string, std::string>{
             {"DUPLOG", "0x91"}, {Id(0x92), "0x92"}, {Id(0x93), "0x93"}, {Id(0x94), "0x94"}, {"", ""}}) {
        const std::string value = controller.ReadEchonetDevice({{kParamClassCode, "0x7D"},
                                                                {kParamMakerCode, "0x0000FE"},
                                                                {kParamSerial, device.first},
                                                                {kParamEPC, "0xE4"}});
        EXPECT_EQ(Poco::toLower(device.second), value) << device.first;
    }
}

} // namespace
} // namespace test
} // namespace tarn
