// The ECHONET Lite channel against the independent node when the network
// renumbers: a node moved to another address, and two nodes that swapped
// addresses. Discovery runs and cycles are driven one by one, so that no
// test waits for the discovery timer. Runs inside the namespaces of
// scripts/echonet-peer (the swap with --pair); skipped alone.

#include <gtest/gtest.h>

#include <Poco/Timer.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/file_util.h"
#include "common/process_runner.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_data_channel_list.h"
#include "echonet/echonet_channel_controller.h"
#include "echonet/echonet_device_controller.h"
#include "echonet/echonet_logging_info_device.h"
#include "support/test_support.h"

namespace tarn {
namespace test {

[[maybe_unused]] ::testing::Environment* const g_channelPeerBoxRoot = AddBoxRootEnvironment();

namespace {

using Controllers = EchonetChannelController::DeviceList;

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// One node of scripts/echonet-peer: where it is and how to move it.
struct PeerNode
{
    std::string address;
    std::string netns;
    std::string dev;
};

bool Ip(const std::vector<std::string>& args)
{
    return ProcessRunner::Run("ip", args) == 0;
}

bool DeleteAddress(const PeerNode& node, const std::string& address)
{
    return Ip({"-n", node.netns, "addr", "del", address + "/24", "dev", node.dev});
}

bool AddAddress(const PeerNode& node, const std::string& address)
{
    return Ip({"-n", node.netns, "addr", "add", address + "/24", "dev", node.dev});
}

// Each node to the address given; the node keeps its objects and socket,
// as a box does over a DHCP renewal.
bool Renumber(std::map<const PeerNode*, std::string>& at, const std::map<const PeerNode*, std::string>& to)
{
    bool done = true;
    for (const auto& move : to) {
        done = DeleteAddress(*move.first, at[move.first]) && done;
    }
    for (const auto& move : to) {
        done = AddAddress(*move.first, move.second) && done;
        at[move.first] = move.second;
        // The device lost its routes with its last address.
        done = Ip({"-n", move.first->netns, "route", "replace", "224.0.0.0/4", "dev", move.first->dev}) && done;
    }
    // The router forgets whom the addresses belonged to.
    Ip({"neigh", "flush", "all"});
    return done;
}

// Puts every node back where the script made it, however the test ends:
// the other tests share them.
class NodePlaces
{
public:
    explicit NodePlaces(const std::vector<const PeerNode*>& nodes)
    {
        for (const PeerNode* node : nodes) {
            at_[node] = node->address;
        }
    }
    ~NodePlaces()
    {
        std::map<const PeerNode*, std::string> home;
        for (const auto& node : at_) {
            home[node.first] = node.first->address;
        }
        Renumber(at_, home);
    }
    NodePlaces(const NodePlaces&) = delete;
    NodePlaces& operator=(const NodePlaces&) = delete;

    bool MoveTo(const std::map<const PeerNode*, std::string>& to) { return Renumber(at_, to); }

private:
    std::map<const PeerNode*, std::string> at_;
};

// The batteries' identification numbers: a battery without a production
// number is known by it.
const std::string kBatteryIdA = "0xFE0000FE5441524E00000000000000007D";
const std::string kBatteryIdB = "0xFE0000FE5441524E02000000000000007D";

// The values of one item that tell the two households apart.
const std::map<std::string, std::map<std::string, std::string>> kValueOfSerial = {
    {"SB0000000001", {{"401101", "50.000000"}}}, {"SB0000000002", {{"401101", "51.000000"}}},
    {kBatteryIdA, {{"401101", "50.000000"}}},    {kBatteryIdB, {{"401101", "51.000000"}}},
    {"PV42", {{"301201", "3000.000000"}}},       {"PV43", {{"301201", "4000.000000"}}},
    {"SM7", {{"501201", "1000.000000"}}},        {"SM8", {{"501201", "2000.000000"}}},
};

// What one stretch of the log handed to the summaries: per physical id, the
// values of the items above.
struct Summaries
{
    std::map<std::string, std::map<std::string, std::set<std::string>>> values;

    explicit Summaries(const std::string& text)
    {
        static const std::regex line(
            "SetSummaryData : physicalId\\[(\\d{4})\\] branch_number\\[01\\] epc\\[0x[0-9a-f]+\\] "
            "mesuarement_id\\[(\\d{6})\\]\\[([-0-9.]+)\\]");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
            values[(*it)[1]][(*it)[2]].insert((*it)[3]);
        }
    }

    // Values summarised under a device that are not its own.
    size_t Foreign(const std::map<std::string, std::string>& serialOfId) const
    {
        size_t count = 0;
        for (const auto& device : values) {
            const auto serial = serialOfId.find(device.first);
            const auto own = serial != serialOfId.end() ? kValueOfSerial.find(serial->second) : kValueOfSerial.end();
            for (const auto& item : device.second) {
                for (const std::string& value : item.second) {
                    const bool known = own != kValueOfSerial.end() && own->second.count(item.first) != 0;
                    count += known && own->second.at(item.first) != value ? 1 : 0;
                }
            }
        }
        return count;
    }

    // The devices whose telling item was summarised with their own value.
    size_t Own(const std::map<std::string, std::string>& serialOfId) const
    {
        size_t count = 0;
        for (const auto& entry : serialOfId) {
            const auto device = values.find(entry.first);
            const auto own = kValueOfSerial.find(entry.second);
            if (device == values.end() || own == kValueOfSerial.end()) {
                continue;
            }
            const auto& item = *own->second.begin();
            const auto value = device->second.find(item.first);
            count += value != device->second.end() && value->second.count(item.second) != 0 ? 1 : 0;
        }
        return count;
    }
};

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The lines of the text that hold part, for the record of the run.
void Print(const std::string& heading, const std::string& text, const std::vector<std::string>& parts)
{
    std::cout << "--- " << heading << "\n";
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        for (const std::string& part : parts) {
            if (line.find(part) != std::string::npos) {
                std::cout << line << "\n";
                break;
            }
        }
        start = end == std::string::npos ? text.size() : end + 1;
    }
}

// Sends a word to the control port of the node at the address and waits
// for its answer.
bool Control(const std::string& address, const std::string& word)
{
    const int port = std::atoi(Env("TARN_ECHONET_PEER_CONTROL").c_str());
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0 || port <= 0) {
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    sendto(fd, word.data(), word.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    pollfd readable{fd, POLLIN, 0};
    const bool answered = poll(&readable, 1, 5000) > 0;
    close(fd);
    return answered;
}

// The nodes' batteries without a production number while it lives; the
// other tests share the nodes. Made before the nodes move, so that it ends
// after they are back.
class Nameless
{
public:
    explicit Nameless(std::vector<std::string> addresses) : addresses_(std::move(addresses))
    {
        for (const std::string& address : addresses_) {
            done_ = Control(address, "nameless") && done_;
        }
    }
    ~Nameless()
    {
        for (const std::string& address : addresses_) {
            Control(address, "named");
        }
    }
    Nameless(const Nameless&) = delete;
    Nameless& operator=(const Nameless&) = delete;

    bool Done() const { return done_; }

private:
    std::vector<std::string> addresses_;
    bool done_ = true;
};

class EchonetChannelPeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        nodeA_ = {Env("TARN_ECHONET_PEER"), Env("TARN_ECHONET_PEER_NETNS"), Env("TARN_ECHONET_PEER_DEV")};
        nodeB_ = {Env("TARN_ECHONET_PEER_B"), Env("TARN_ECHONET_PEER_B_NETNS"), Env("TARN_ECHONET_PEER_B_DEV")};
        if (nodeA_.address.empty() || nodeA_.netns.empty()) {
            GTEST_SKIP() << "no ECHONET Lite node: run through scripts/echonet-peer";
        }
        const std::string folder = FileUtil::GetInstance()->GetDeviceXmlDirectory();
        for (const char* name : {"tarn_peer_battery.xml", "tarn_peer_solar.xml", "tarn_peer_meter.xml"}) {
            ASSERT_TRUE(WriteTextFile(folder + "/" + name,
                                      ReadTextFile(FixturePath(std::string("echonet_channel/peer/") + name))));
        }
        // Channel 4 without addresses: discovery registers what it finds.
        ASSERT_TRUE(WriteTextFile(FileUtil::GetInstance()->GetSystemSettingXmlPath(),
                                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<logger serial=\"TB-E2E\" loggerId=\"\" plantId=\"\"><general>"
                                  "<cloudCooperation>0</cloudCooperation><pvStartupDate>2024-04-01</pvStartupDate>"
                                  "</general><deviceList/><channelList maxDeviceId=\"0\"><channel no=\"4\">"
                                  "<baudRate>254</baudRate><receptionInterval>5</receptionInterval><addressList/>"
                                  "</channel></channelList></logger>\n"));
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->Load());
    }

    void Discover(EchonetChannelController& controller)
    {
        Poco::Timer timer;
        controller.OnTimer(timer);
    }

    // One cycle as the channel runs it: every device read, and read again
    // up to twice when it did not answer. The devices that answered.
    static size_t Cycle(const Controllers& controllers)
    {
        for (const auto& device : controllers) {
            device->BeginCycle();
        }
        for (int run = 0; run < EchonetChannelController::kMaxRuns; ++run) {
            for (const auto& device : controllers) {
                device->Execute();
            }
        }
        size_t answered = 0;
        for (const auto& device : controllers) {
            answered += device->IsAnswered() ? 1 : 0;
        }
        return answered;
    }

    // Physical id to the serial of the device its controller was made for.
    static std::map<std::string, std::string> SerialOfId(const Controllers& controllers)
    {
        std::map<std::string, std::string> serials;
        for (const auto& device : controllers) {
            serials[device->GetPhysicalId()] = device->GetEchonetDeviceInfo()->serialNumber;
        }
        return serials;
    }

    static std::map<std::string, std::string> AddressOfId(const Controllers& controllers)
    {
        std::map<std::string, std::string> addresses;
        for (const auto& device : controllers) {
            addresses[device->GetPhysicalId()] = device->GetEchonetDeviceInfo()->address;
        }
        return addresses;
    }

    PeerNode nodeA_;
    PeerNode nodeB_;
};

TEST_F(EchonetChannelPeerTest, ANodeThatMovedIsReadAgainAfterOneDiscoveryRunUnderTheSameIds)
{
    EchonetChannelController controller;
    Discover(controller);
    const Controllers devices = controller.GetDeviceControllers();
    ASSERT_EQ(3U, devices.size());
    const auto serials = SerialOfId(devices);
    {
        LogCapture log;
        ASSERT_EQ(3U, Cycle(devices));
        EXPECT_EQ(3U, Summaries(log.Text()).Own(serials)) << log.Text();
    }

    const std::string moved = "198.18.77.4";
    NodePlaces places({&nodeA_});
    ASSERT_TRUE(places.MoveTo({{&nodeA_, moved}}));
    {
        LogCapture log;
        EXPECT_EQ(0U, Cycle(devices));
        EXPECT_TRUE(Summaries(log.Text()).values.empty()) << log.Text();
        Print("moved, before the discovery run", log.Text(), {"GetProperty Error", "Communication error detect"});
    }
    LogCapture log;
    Discover(controller);
    const size_t answered = Cycle(devices);
    const std::string text = log.Text();
    Print("the discovery run and the cycle after it", text,
          {"Device address changed", "DiscoverEchonetDevice : Success", "epc[0xe4]", "epc[0xe0]", "epc[0xe7]"});
    EXPECT_EQ(3U, answered) << text;
    EXPECT_EQ(3U, Count(text, "]Device address changed. Old[198.18.77.2 ")) << text;
    EXPECT_EQ(devices, controller.GetDeviceControllers());
    EXPECT_EQ(serials, SerialOfId(controller.GetDeviceControllers()));
    for (const auto& address : AddressOfId(devices)) {
        EXPECT_EQ(moved, address.second) << address.first;
    }
    const Summaries summaries(text);
    EXPECT_EQ(3U, summaries.Own(serials)) << text;
    EXPECT_EQ(0U, summaries.Foreign(serials)) << text;
    // Nothing registered again.
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->GetChannelList());
    EXPECT_EQ(3, SystemSettingXmlManager::GetInstance()->GetChannelList()->GetMaxDeviceId());
    std::cout << "figures: devices answering after the move, before the run 0/3, after one run " << answered
              << "/3; physical ids kept " << (SerialOfId(controller.GetDeviceControllers()) == serials ? "yes" : "no")
              << "\n";
}

class EchonetPairPeerTest : public EchonetChannelPeerTest
{
protected:
    void SetUp() override
    {
        EchonetChannelPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (nodeB_.address.empty() || nodeB_.netns.empty()) {
            GTEST_SKIP() << "no second node: run through scripts/echonet-peer --pair";
        }
    }
};

TEST_F(EchonetPairPeerTest, NodesThatSwappedAddressesNeverGiveEachOthersValues)
{
    EchonetChannelController controller;
    Discover(controller);
    const Controllers devices = controller.GetDeviceControllers();
    ASSERT_EQ(6U, devices.size());
    const auto serials = SerialOfId(devices);
    const auto before = AddressOfId(devices);
    size_t foreign = 0;
    {
        LogCapture log;
        ASSERT_EQ(6U, Cycle(devices));
        const Summaries summaries(log.Text());
        EXPECT_EQ(6U, summaries.Own(serials)) << log.Text();
        foreign += summaries.Foreign(serials);
    }

    NodePlaces places({&nodeA_, &nodeB_});
    ASSERT_TRUE(places.MoveTo({{&nodeA_, nodeB_.address}, {&nodeB_, nodeA_.address}}));
    size_t answeredBeforeRun = 0;
    {
        // Each device's address now answers with the other household's
        // object of the same class: every read is refused, for two cycles.
        LogCapture log;
        answeredBeforeRun = Cycle(devices) + Cycle(devices);
        const std::string text = log.Text();
        Print("swapped, two cycles before the discovery run", text, {"Reply of another device refused"});
        EXPECT_EQ(0U, answeredBeforeRun) << text;
        const Summaries summaries(text);
        EXPECT_TRUE(summaries.values.empty()) << text;
        foreign += summaries.Foreign(serials);
        // Once per device, although each was read six times.
        EXPECT_EQ(6U, Count(text, "]Reply of another device refused.")) << text;
        EXPECT_EQ(36U, Count(text, "]GetProperty Error   Device : ")) << text;
    }
    LogCapture log;
    Discover(controller);
    const size_t answered = Cycle(devices);
    const std::string text = log.Text();
    Print("the discovery run and the cycle after it", text,
          {"Device address changed", "epc[0xe4]", "epc[0xe0] mesuarement_id[301201]", "epc[0xe7]"});
    EXPECT_EQ(6U, answered) << text;
    EXPECT_EQ(6U, Count(text, "]Device address changed.")) << text;
    EXPECT_EQ(devices, controller.GetDeviceControllers());
    EXPECT_EQ(serials, SerialOfId(controller.GetDeviceControllers()));
    for (const auto& address : AddressOfId(devices)) {
        EXPECT_NE(before.at(address.first), address.second) << address.first;
    }
    const Summaries summaries(text);
    EXPECT_EQ(6U, summaries.Own(serials)) << text;
    foreign += summaries.Foreign(serials);
    EXPECT_EQ(0U, foreign);
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->GetChannelList());
    EXPECT_EQ(6, SystemSettingXmlManager::GetInstance()->GetChannelList()->GetMaxDeviceId());
    std::cout << "figures: values summarised under the other household's device " << foreign
              << "; devices answering in the two cycles after the swap, before the run " << answeredBeforeRun
              << ", in the cycle after one run " << answered << "/6; physical ids kept "
              << (SerialOfId(controller.GetDeviceControllers()) == serials ? "yes" : "no") << "\n";
}

// Fault: two batteries without a production number were both known by the
// empty serial, so after two nodes swapped addresses each battery's reply
// was taken as the other's and its values stored under the other's id.
TEST_F(EchonetPairPeerTest, BatteriesWithoutProductionNumbersThatSwappedNeverGiveEachOthersValues)
{
    Nameless nameless({nodeA_.address, nodeB_.address});
    ASSERT_TRUE(nameless.Done());
    EchonetChannelController controller;
    Discover(controller);
    const Controllers devices = controller.GetDeviceControllers();
    ASSERT_EQ(6U, devices.size());
    const auto serials = SerialOfId(devices);
    std::set<std::string> batteries;
    for (const auto& device : devices) {
        if (device->GetLoggingInfoDevice()->GetType() == "StorageBattery") {
            batteries.insert(device->GetEchonetDeviceInfo()->serialNumber);
            EXPECT_EQ("", device->GetEchonetDeviceInfo()->productionNumber);
        }
    }
    // Known by their identification numbers, in the settings too.
    EXPECT_EQ((std::set<std::string>{kBatteryIdA, kBatteryIdB}), batteries);
    size_t foreign = 0;
    {
        LogCapture log;
        ASSERT_EQ(6U, Cycle(devices));
        const Summaries summaries(log.Text());
        EXPECT_EQ(6U, summaries.Own(serials)) << log.Text();
        foreign += summaries.Foreign(serials);
    }

    NodePlaces places({&nodeA_, &nodeB_});
    ASSERT_TRUE(places.MoveTo({{&nodeA_, nodeB_.address}, {&nodeB_, nodeA_.address}}));
    size_t batteryValuesBeforeRun = 0;
    {
        LogCapture log;
        const size_t answered = Cycle(devices) + Cycle(devices);
        const std::string text = log.Text();
        Print("nameless batteries swapped, two cycles before the discovery run", text,
              {"Reply of another device refused", "epc[0xe4]"});
        EXPECT_EQ(0U, answered) << text;
        const Summaries summaries(text);
        for (const auto& device : summaries.values) {
            batteryValuesBeforeRun += device.second.count("401101");
        }
        EXPECT_TRUE(summaries.values.empty()) << text;
        foreign += summaries.Foreign(serials);
        // The batteries' refusals name the other's identification number.
        EXPECT_EQ(1U, Count(text, "SerialNumber[] IdentificationNumber[" + kBatteryIdB +
                                      "] expected SerialNumber[] IdentificationNumber[" + kBatteryIdA + "]"))
            << text;
        EXPECT_EQ(1U, Count(text, "SerialNumber[] IdentificationNumber[" + kBatteryIdA +
                                      "] expected SerialNumber[] IdentificationNumber[" + kBatteryIdB + "]"))
            << text;
    }
    LogCapture log;
    Discover(controller);
    const size_t answered = Cycle(devices);
    const std::string text = log.Text();
    Print("the discovery run and the cycle after it", text, {"Device address changed", "epc[0xe4]"});
    EXPECT_EQ(6U, answered) << text;
    EXPECT_EQ(6U, Count(text, "]Device address changed.")) << text;
    EXPECT_EQ(devices, controller.GetDeviceControllers());
    EXPECT_EQ(serials, SerialOfId(controller.GetDeviceControllers()));
    const Summaries summaries(text);
    EXPECT_EQ(6U, summaries.Own(serials)) << text;
    foreign += summaries.Foreign(serials);
    EXPECT_EQ(0U, foreign);
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->GetChannelList());
    EXPECT_EQ(6, SystemSettingXmlManager::GetInstance()->GetChannelList()->GetMaxDeviceId());
    std::cout << "figures: nameless batteries, values summarised under the other household's device " << foreign
              << "; battery values in the two cycles after the swap, before the run " << batteryValuesBeforeRun
              << ", devices answering in the cycle after one run " << answered << "/6\n";
}

// A write goes to the device asked for only: while the two households'
// addresses are swapped and discovery has not run yet, a write to the first
// battery meets the second household's battery at its address and fails,
// and that battery keeps its value; after the run the same write succeeds.
TEST_F(EchonetPairPeerTest, AWriteToADeviceWhoseAddressAnotherDeviceHoldsFailsAndWritesNothing)
{
    EchonetChannelController controller;
    Discover(controller);
    ASSERT_EQ(6U, controller.GetDeviceControllers().size());
    auto battery = [](const std::string& serial) {
        return EchonetChannelController::Parameters{
            {kParamClassCode, "0x7D"}, {kParamMakerCode, "0x0000FE"}, {kParamSerial, serial}, {kParamEPC, "0xA6"}};
    };
    auto write = battery("SB0000000001");
    write[kParamWriteData] = "0x50";
    ASSERT_EQ("0x5a", controller.ReadEchonetDevice(battery("SB0000000001")));
    ASSERT_EQ("0x5a", controller.ReadEchonetDevice(battery("SB0000000002")));

    NodePlaces places({&nodeA_, &nodeB_});
    ASSERT_TRUE(places.MoveTo({{&nodeA_, nodeB_.address}, {&nodeB_, nodeA_.address}}));
    {
        LogCapture log;
        EXPECT_FALSE(controller.WriteEchonetDevice(write));
        const std::string text = log.Text();
        Print("swapped, a write before the discovery run", text, {"another device answers"});
        EXPECT_EQ(1U, Count(text, "WARN")) << text;
        EXPECT_EQ(1U, Count(text, "another device answers at the address, not written. Address[" + nodeA_.address +
                                      "] ManufactureCode[0x0000FE] SerialNumber[SB0000000002] IdentificationNumber[" +
                                      kBatteryIdB + "] expected SerialNumber[SB0000000001] IdentificationNumber[" +
                                      kBatteryIdA + "]"))
            << text;
    }
    Discover(controller);
    EXPECT_EQ("0x5a", controller.ReadEchonetDevice(battery("SB0000000002")));
    EXPECT_EQ("0x5a", controller.ReadEchonetDevice(battery("SB0000000001")));

    EXPECT_TRUE(controller.WriteEchonetDevice(write));
    EXPECT_EQ("0x50", controller.ReadEchonetDevice(battery("SB0000000001")));
    EXPECT_EQ("0x5a", controller.ReadEchonetDevice(battery("SB0000000002")));
}

} // namespace
} // namespace test
} // namespace tarn
