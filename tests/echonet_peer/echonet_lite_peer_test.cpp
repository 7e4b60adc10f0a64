// Discovery, reads and writes against an independent ECHONET Lite node (the
// echonet-lite package, platform/tools/echonet_peer) on a network of two
// namespaces. scripts/echonet-peer makes them and runs this binary in the
// system's one; run alone, every test is skipped.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "echonet/echonet_lite.h"
#include "echonet/echonet_lite_text.h"
#include "support/test_support.h"

namespace tarn {
namespace test {

// Each test builds by hand a record of the device it wants, then has the library read or write
// that device at the node's address over real UDP and compares the answer with fixed values. The
// record's serial counts as much as its address, since a read for a serial the node does not hold
// is refused. What a write changes stays in the node after the test, so the write test ends by
// putting its value back. The flood test also opens raw sockets, to start the notifications and to
// see them arrive before it reads.
[[maybe_unused]] ::testing::Environment* const g_boxRoot = AddBoxRootEnvironment();

namespace {

using DeviceInfo = EchonetLite::EchonetDeviceInfo;

// How long a bounded wait for the node's datagrams may take.
constexpr int kWaitMs = 5000;

// An unset variable becomes the empty string, because a std::string must not be built from a null
// pointer; SetUp takes empty as the sign to skip.
std::string PeerAddress()
{
    const char* address = std::getenv("TARN_ECHONET_PEER");
    return address != nullptr ? address : "";
}

// Gives 17 bytes as hex: eight fixed, eight zero, and the one passed in. "7D" yields
// 0xFE0000FE5441524E00000000000000007D.
std::string Identification(const std::string& last)
{
    return "0xFE0000FE5441524E" + std::string(16, '0') + last;
}

// A UDP socket; bound to port (0: any) and joined to the ECHONET Lite
// group when asked.
class Socket
{
public:
    explicit Socket(uint16_t port, bool joinGroup = false) : fd_(socket(AF_INET, SOCK_DGRAM, 0))
    {
        const int on = 1;
        // Has to come before bind: it lets this socket share a port with another UDP socket that
        // also set the option.
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The zeroed address is INADDR_ANY, so datagrams arrive whichever local address they were
        // sent to, multicast ones included.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        if (joinGroup) {
            // With the interface left zero, the kernel picks the one to join on.
            ip_mreq membership{};
            membership.imr_multiaddr.s_addr = inet_addr("224.0.23.0");
            setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership);
        }
    }
    // Closing also drops the group membership.
    ~Socket() { close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    void SendTo(const std::string& address, uint16_t port, const std::string& text)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    // The next datagram within the wait; empty when none came.
    std::string Receive()
    {
        pollfd readable{fd_, POLLIN, 0};
        // Zero is a timeout and a negative value an error; both end as the empty string. Without
        // the poll, recv would block for good when nothing comes.
        if (poll(&readable, 1, kWaitMs) <= 0) {
            return "";
        }
        // A datagram longer than this is cut to 2048 bytes.
        char buffer[2048];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
    }

private:
    int fd_;
};

class EchonetLitePeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (PeerAddress().empty()) {
            GTEST_SKIP() << "no ECHONET Lite node: run through scripts/echonet-peer";
        }
    }

    // The record of a device as the node should present it, with the one serial used for both the
    // serial and the production number. A test passes a wrong serial to ask for a device that is
    // not there.
    static std::shared_ptr<DeviceInfo> Device(const std::string& type, uint32_t eoj, const std::string& serial)
    {
        auto device = std::make_shared<DeviceInfo>();
        device->deviceType = type;
        device->eoj = eoj;
        device->makerCode = "0x0000FE";
        device->serialNumber = serial;
        device->productionNumber = serial;
        char last[3];
        // The middle byte of the object code ends the identification number: 0x027D01 >> 8 is
        // 0x027D, and masking with 0xFF leaves 0x7D, written "7D".
        snprintf(last, sizeof last, "%02X", static_cast<unsigned>(eoj >> 8 & 0xFF));
        device->identificationNumber = Identification(last);
        device->address = PeerAddress();
        return device;
    }

    const std::shared_ptr<DeviceInfo> battery_ = Device("StorageBattery", 0x027D01, "SB0000000001");
};

// The last two fields hold the same bytes in two notations; here 0x32 is 50 percent.
const std::string kBatteryE4 = "E4|remaining_amount_of_storage_three|char|1|%|0|32|32";

TEST_F(EchonetLitePeerTest, DiscoveryFindsTheThreeDevicesAndPassesTheControllerOver)
{
    const auto devices = EchonetLite::DiscoverEchonetDevice();
    ASSERT_TRUE(devices);
    std::map<std::string, std::string> found;
    for (const auto& device : *devices) {
        found[device->deviceType] = Describe(*device);
    }
    const std::string at = "|FFFF|" + PeerAddress();
    const std::map<std::string, std::string> expected = {
        {"StorageBattery",
         "StorageBattery|TB-7D1|J|02|7D|SB0000000001|027D01|0x0000FE|" + Identification("7D") + at + "|SB0000000001"},
        {"HouseHoldSolarPowerGeneration", "HouseHoldSolarPowerGeneration|TSOLAR-79-12|H|02|79|PV42|027901|0x0000FE|" +
                                              Identification("79") + at + "|PV42"},
        {"SmartMeter", "SmartMeter|TM-88|F|02|88|SM7|028801|0x0000FE|" + Identification("88") + at + "|SM7"},
    };
    EXPECT_EQ(expected, found);
    // The map keeps one entry per type, so a device reported twice would pass the comparison
    // above; the count catches it.
    EXPECT_EQ(3U, devices->size());
}

TEST_F(EchonetLitePeerTest, ReadsGiveTheValuesWithNamesTypesUnitsAndScales)
{
    // Values are listed lowest byte first: b80b is 0x0BB8, 3000 W, and 0cfeffff is 0xFFFFFE0C,
    // -500 W. The smart meter's E8 packs two int16 values into its four bytes, 10 and 20.
    const struct
    {
        std::shared_ptr<DeviceInfo> device;
        std::vector<uint8_t> epcs;
        std::vector<std::string> properties;
    } rows[] = {
        {battery_,
         {0xE4, 0xA8, 0xD3, 0xD4},
         {kBatteryE4, "A8|ac_cumulative_charging_power_amount|uint32|4|kWh|3|40e20100|40 E2 01 00",
          "D3|instantaneous_charge_discharge_power|int32|4|W|0|0cfeffff|0C FE FF FF",
          "D4|instantaneous_charge_discharge_current|int16|2|A|1|ecff|EC FF"}},
        {Device("HouseHoldSolarPowerGeneration", 0x027901, "PV42"),
         {0xE0, 0xE1},
         {"E0|measured_instantaneous_amount_of_electricity_generated|uint16|2|W|0|b80b|B8 0B",
          "E1|measured_cumulative_amount_of_electricity_generated |uint32|4|kWh|3|87d61200|87 D6 12 00"}},
        {Device("SmartMeter", 0x028801, "SM7"),
         {0xE0, 0xE1, 0xE7, 0xE8},
         {"E0|integral_power_consumption_forward|uint32|4|kWh|1|39300000|39 30 00 00",
          "E1|integral_power_consumption_unit|char|1|kWh|1|01|01",
          "E7|instantaneous_power|int32|4|W|0|e8030000|E8 03 00 00",
          "E8|instantaneous_current|int16|4|A|1|0a001400|0A 00 14 00"}},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const auto list = el_host_read_result(rows[i].device, rows[i].epcs);
        EXPECT_EQ(rows[i].properties, Describe(list)) << "row " << i << " " << rows[i].device->deviceType;
        // A failed read has already been reported by the comparison above; the check on list keeps
        // the loop from dereferencing null, so the remaining rows still run.
        for (size_t k = 0; list && k < list->size(); ++k) {
            EXPECT_EQ("0000FE", list->at(k)->makerCode) << "row " << i << " property " << k;
        }
    }
    const auto serial = el_host_read_result(battery_, {0xE4});
    ASSERT_TRUE(serial);
    EXPECT_EQ("SB0000000001", serial->at(0)->serialNumber);
    EXPECT_EQ("027D01", serial->at(0)->eoj);
}

// Fault: a reply was taken for the device asked whoever sent it.
TEST_F(EchonetLitePeerTest, AReadIsRefusedWhenTheNodesObjectIsAnotherDevice)
{
    EchonetLite::OtherDeviceReply other;
    // The node does have object 027D01, but under serial SB0000000001, so only the identity
    // differs. The read returns nothing and other tells who answered.
    EXPECT_FALSE(el_host_read_result(Device("StorageBattery", 0x027D01, "SB0000000009"), {0xE4}, &other));
    EXPECT_TRUE(other.refused);
    EXPECT_EQ(PeerAddress(), other.address);
    EXPECT_EQ("0000FE", other.makerCode);
    EXPECT_EQ("SB0000000001", other.serialNumber);
}

TEST_F(EchonetLitePeerTest, AWrittenValueReadsBack)
{
    // Text with 0x is taken as hex and plain digits as decimal: "0x50" reads back as 50, while
    // "90" further down reads back as 5a. That second write also restores the value other tests
    // start from.
    ASSERT_TRUE(EchonetLite::WriteEchonetProperty(battery_, 0xA6, "0x50"));
    const auto list = el_host_read_result(battery_, {0xA6});
    ASSERT_TRUE(list);
    EXPECT_EQ("50", list->at(0)->valueHex);
    EXPECT_TRUE(EchonetLite::WriteEchonetProperty(battery_, 0xA6, "90"));
    EXPECT_EQ("5a", el_host_read_result(battery_, {0xA6})->at(0)->valueHex);
}

TEST_F(EchonetLitePeerTest, ARefusedWriteFailsAndChangesNothing)
{
    LogCapture log;
    EXPECT_FALSE(EchonetLite::WriteEchonetProperty(battery_, 0xA7, "5"));
    EXPECT_TRUE(log.Contains("ac_discharge_lower_limit_setting : EPC[a7] Response Error! ret[-1]")) << log.Text();
    // The refusal ends the write; nothing waits for a further reply.
    EXPECT_FALSE(log.Contains("el_host_recv() error Timeout")) << log.Text();
    // Had the write gone through, 05 would come back instead of 0a.
    const auto list = el_host_read_result(battery_, {0xA7});
    ASSERT_TRUE(list);
    EXPECT_EQ("0a", list->at(0)->valueHex);
}

TEST_F(EchonetLitePeerTest, ReadsDuringAFloodOfNotificationsGiveTheRightValue)
{
    const uint16_t controlPort = static_cast<uint16_t>(std::atoi(std::getenv("TARN_ECHONET_PEER_CONTROL")));
    {
        // Sees the flood arrive; closed before the reads, whose replies come
        // to port 3610 too.
        Socket group(3610, true);
        // Port 0 lets the kernel choose a port, so the node's answer to the command comes here,
        // apart from the notifications on 3610.
        Socket control(0);
        control.SendTo(PeerAddress(), controlPort, "flood 4000");
        ASSERT_EQ("flooding 4000", control.Receive());
        // One datagram is enough to show that notifications are reaching this side before the
        // reads begin.
        ASSERT_FALSE(group.Receive().empty());
    }
    LogCapture log;
    // A single read might slip between two notifications; five in a row make a meeting likelier,
    // and the log check afterwards fails if none took place.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(std::vector<std::string>{kBatteryE4}, Describe(el_host_read_result(battery_, {0xE4}))) << "read " << i;
    }
    // The reads met the notifications and passed them over.
    EXPECT_TRUE(log.Contains("ElHost el_host_recv: MidRecvDeviceChk error.(")) << log.Text();
}

} // namespace
} // namespace test
} // namespace tarn
