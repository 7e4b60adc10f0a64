#pragma once

// The ECHONET Lite definition fixtures (tests/fixtures/devices/echonet), the
// device-definition folder of the test box, and one device object on a
// scripted loopback node.

#include <Poco/File.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/definition/definition_files.h"
#include "echonet/echonet_frames.h"
#include "echonet/echonet_lite.h"
#include "echonet/echonet_peer.h"
#include "echonet/loopback_network.h"
#include "echonet/middleware/middleware_test_support.h"
#include "support/test_support.h"

namespace tarn {
namespace test {

inline const std::string kBatteryFile = "tarn_battery_tb100.xml";
inline const std::string kSolarFile = "tarn_solar_ts40.xml";
inline const std::string kMeterFile = "tarn_meter_ts8m.xml";

inline std::string EchonetFixture(const std::string& name)
{
    return FixturePath("devices/echonet/" + name);
}

// Copies a fixture into the device-definition folder under a name.
inline void PutDefinition(const std::string& fixture, const std::string& name)
{
    Poco::File(EchonetFixture(fixture)).copyTo(FileUtil::GetInstance()->GetDeviceXmlDirectory() + "/" + name);
}

// One object of a node on loopback whose reads answer from a table: a read
// of codes (the host adds 0x8A, 0x8D and 0x83) gets the values given, then
// the maker code 0x0000FE, the serial number and the identification number.
class ScriptedDevice
{
public:
    static constexpr const char* kNode = "127.0.0.2";

    ScriptedDevice(uint32_t eoj, const std::string& deviceType, const std::string& serial,
                   unsigned replyTimeoutMs = 1000)
        : network_(replyTimeoutMs), peer_(network_.RemotePort(), std::vector<std::string>{kNode}),
          object_(EojHex(eoj)), serial_(serial), info(std::make_shared<EchonetLite::EchonetDeviceInfo>())
    {
        info->deviceType = deviceType;
        info->eoj = eoj;
        info->classGroup = static_cast<uint8_t>(eoj >> 16);
        info->makerCode = "0x0000FE";
        info->serialNumber = serial;
        info->productionNumber = serial;
        info->identificationNumber = "0x" + kIdentificationHex;
        info->address = kNode;
    }

    // The object's 0x83: 0xFE, the maker code and 13 bytes of its own.
    static inline const std::string kIdentificationHex = "FE0000FE54415242000000000000000001";

    // The request of codes, from the DEOJ on, as the node receives it.
    std::string Request(const std::vector<uint8_t>& codes) const
    {
        std::vector<uint8_t> all = codes;
        all.push_back(0x8A);
        all.push_back(0x8D);
        all.push_back(0x83);
        std::string text = object_ + " 62 " + Hex(std::vector<unsigned char>{static_cast<unsigned char>(all.size())});
        for (uint8_t code : all) {
            text += " " + Hex(std::vector<unsigned char>{code}) + " 00";
        }
        return text;
    }

    // Answers a read of codes with the values (EPC, PDC, EDT as hex) under
    // the ESV (0x72 Get_Res, 0x52 Get_SNA).
    void AnswerRead(const std::vector<uint8_t>& codes, std::vector<std::string> values,
                    const std::string& esv = "72")
    {
        AnswerReadAs(serial_, codes, std::move(values), esv);
    }

    // The same, answered by another device of that serial (and maker code
    // and identification number, as hex; an empty one is sent with PDC 0)
    // that now has the node's address.
    void AnswerReadAs(const std::string& serial, const std::vector<uint8_t>& codes, std::vector<std::string> values,
                      const std::string& esv = "72", const std::string& maker = "00 00 FE",
                      const std::string& identification = kIdentificationHex)
    {
        values.push_back(Property(0x8A, maker));
        values.push_back(Property(0x8D, Hex(std::vector<unsigned char>(serial.begin(), serial.end()))));
        values.push_back(Property(0x83, identification));
        peer_.Answer(kNode, Request(codes), {{kNode, Frame(object_, esv, values)}});
    }

    // How often the node was asked for codes.
    size_t ReadsOf(const std::vector<uint8_t>& codes)
    {
        const std::string wanted = Hex(Bytes(Request(codes)));
        size_t count = 0;
        for (const std::string& received : peer_.ReceivedAt(kNode)) {
            count += received == wanted ? 1 : 0;
        }
        return count;
    }

    size_t Reads() { return peer_.ReceivedAt(kNode).size(); }

private:
    LoopbackNetwork network_;
    EchonetPeer peer_;
    std::string object_;
    std::string serial_;

public:
    std::shared_ptr<EchonetLite::EchonetDeviceInfo> info;
};

} // namespace test
} // namespace tarn
