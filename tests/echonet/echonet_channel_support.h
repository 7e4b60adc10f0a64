#pragma once

// The ECHONET Lite channel tests: a scripted node on loopback with household
// device objects that discovery finds and reads answer, the definition files
// of those devices, the plant settings of the test box, and xmllint as an
// independent reader of what the settings file holds.

#include <gtest/gtest.h>

#include <Poco/Thread.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "common/process_runner.h"
#include "config/system_setting_xml_manager.h"
#include "device/definition/definition_files.h"
#include "echonet/echonet_frames.h"
#include "echonet/echonet_peer.h"
#include "echonet/loopback_network.h"
#include "echonet/middleware/middleware_test_support.h"
#include "support/test_support.h"

namespace tarn {
namespace test {

// The most a bounded wait of these tests lasts.
constexpr int kWaitDeadlineMs = 30000;

// Polls the condition every few milliseconds up to the deadline.
inline bool WaitUntil(const std::function<bool()>& condition, int deadlineMs = kWaitDeadlineMs)
{
    for (int waited = 0; waited <= deadlineMs; waited += 2) {
        if (condition()) {
            return true;
        }
        Poco::Thread::sleep(2);
    }
    return condition();
}

// A text property of twelve bytes, zero-filled behind the text, or of the
// text's own length when that is more.
inline std::string TextProperty(uint8_t epc, const std::string& text)
{
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.resize(std::max<size_t>(12, bytes.size()), 0);
    return Property(epc, Hex(bytes));
}

// How an object gives its production number.
enum class SerialForm
{
    kText,   // the text, zero-filled to twelve bytes
    kAbsent, // no 0x8D in its property map; a read gets Get_SNA
    kEmpty,  // 0x8D with PDC 0
    kExact,  // the text's bytes alone, no zero byte behind them
};

// One household device object: product code, release letter, production
// number and the last byte of its identification number (0: it has none).
struct NodeObject
{
    uint32_t eoj = 0;
    std::string model;
    char release = 'J';
    std::string serial;
    uint8_t identification = 0;
    SerialForm serialForm = SerialForm::kText;
};

// The identification number discovery gives an object: "0x", 0xFE, the
// maker code, zeros and the last byte, in upper-case hex.
inline std::string IdentificationOf(uint8_t last)
{
    const unsigned char bytes[] = {0xFE, 0x00, 0x00, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, last};
    std::string hex;
    for (unsigned char byte : bytes) {
        static const char* const digits = "0123456789ABCDEF";
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return "0x" + hex;
}

// A node at 127.0.0.2 (or the address given) that answers the search with
// its objects and their identities, and reads from tables.
class ScriptedNode
{
public:
    static constexpr const char* kNode = "127.0.0.2";

    explicit ScriptedNode(unsigned replyTimeoutMs = 200, const std::string& address = kNode)
        : address_(address), network_(std::make_unique<LoopbackNetwork>(replyTimeoutMs)),
          peer_(network_->RemotePort(), std::vector<std::string>{address})
    {
        AnswerSearch();
    }

    // A second node at its own address on the network of the first; it must
    // go before the first does.
    ScriptedNode(ScriptedNode& first, const std::string& address)
        : address_(address), peer_(first.peer_.Port(), std::vector<std::string>{address})
    {
        AnswerSearch();
    }

    // Holds the answer of the first search until Peer().Release(), so that a
    // test decides which node's answer the host has first; later searches
    // are answered at once.
    void HoldFirstSearch()
    {
        holdFirstSearch_ = true;
        AnswerSearch();
    }

    void AddObject(const NodeObject& object)
    {
        objects_.push_back(object);
        serials_[object.eoj] = SerialValue(object);
        identifications_[object.eoj] = object.identification;
        if (object.serialForm == SerialForm::kAbsent) {
            absentSerials_.insert(object.eoj);
        }
        const std::string eoj = EojHex(object.eoj);
        const char release[] = {object.release, 0};
        const std::string version = "00 00 " + Hex(reinterpret_cast<const unsigned char*>(release), 1) + " 00";
        std::vector<uint8_t> codes = {0x82};
        std::vector<std::string> values = {Property(0x82, version)};
        if (object.identification != 0) {
            codes.push_back(0x83);
            values.push_back(Property(0x83, IdentificationOf(object.identification).substr(2)));
        }
        codes.push_back(0x8A);
        values.push_back(Property(0x8A, "00 00 FE"));
        codes.push_back(0x8C);
        values.push_back(TextProperty(0x8C, object.model));
        if (object.serialForm != SerialForm::kAbsent) {
            codes.push_back(0x8D);
            values.push_back(SerialValue(object));
        }
        std::string map = Count(codes.size());
        std::string get = Count(codes.size());
        for (uint8_t code : codes) {
            map += " " + Code(code);
            get += " " + Code(code) + " 00";
        }
        peer_.Answer(address_, eoj + " 62 02 82 00 9F 00",
                     {{address_, Frame(eoj, "72", {Property(0x82, version), Property(0x9F, map)})}});
        identityGets_[object.eoj] = eoj + " 62 " + get;
        peer_.Answer(address_, identityGets_[object.eoj], {{address_, Frame(eoj, "72", values)}});
        AnswerSearch();
    }

    // The request of a read of codes (the host adds 0x8A, 0x8D and 0x83).
    std::string ReadRequest(uint32_t eoj, const std::vector<uint8_t>& codes) const
    {
        std::vector<uint8_t> all = codes;
        all.push_back(0x8A);
        all.push_back(0x8D);
        all.push_back(0x83);
        std::string text = EojHex(eoj) + " 62 " + Count(all.size());
        for (uint8_t code : all) {
            text += " " + Code(code) + " 00";
        }
        return text;
    }

    // The reply of the object with the values, its maker code, serial and
    // identification number.
    std::string ReadReply(uint32_t eoj, std::vector<std::string> values, std::string esv = "72")
    {
        const bool readsSerial = std::any_of(values.begin(), values.end(),
                                             [](const std::string& value) { return value.rfind("8D ", 0) == 0; });
        values.push_back(Property(0x8A, "00 00 FE"));
        if (!readsSerial) {
            values.push_back(serials_[eoj]);
            // A node refuses the property it does not have.
            if (absentSerials_.count(eoj) != 0 && esv == "72") {
                esv = "52";
            }
        }
        values.push_back(Property(0x83, IdentificationOf(identifications_[eoj]).substr(2)));
        return Frame(EojHex(eoj), esv, values);
    }

    void AnswerRead(uint32_t eoj, const std::vector<uint8_t>& codes, const std::vector<std::string>& values)
    {
        peer_.Answer(address_, ReadRequest(eoj, codes), {{address_, ReadReply(eoj, values)}});
    }

    void AnswerReadInTurns(uint32_t eoj, const std::vector<uint8_t>& codes, const std::vector<EchonetPeer::Turn>& turns)
    {
        peer_.AnswerInTurns(address_, ReadRequest(eoj, codes), turns);
    }

    EchonetPeer::Turn Answered(uint32_t eoj, const std::vector<std::string>& values, bool hold = false)
    {
        return {{{address_, ReadReply(eoj, values)}}, hold};
    }

    // How often the node was sent exactly this request (from the DEOJ on).
    size_t CountOf(const std::string& request)
    {
        const std::string wanted = Hex(Bytes(request));
        size_t count = 0;
        for (const std::string& received : peer_.ReceivedAt(address_)) {
            count += received == wanted ? 1 : 0;
        }
        return count;
    }

    size_t ReadsOf(uint32_t eoj, const std::vector<uint8_t>& codes) { return CountOf(ReadRequest(eoj, codes)); }
    // The reads of codes of eoj that came before the n-th read (from 1) of
    // markerCodes of marker; all of them when that read has not come.
    size_t ReadsBefore(uint32_t eoj, const std::vector<uint8_t>& codes, uint32_t marker,
                       const std::vector<uint8_t>& markerCodes, size_t n)
    {
        const std::string wanted = Hex(Bytes(ReadRequest(eoj, codes)));
        const std::string markerRead = Hex(Bytes(ReadRequest(marker, markerCodes)));
        size_t count = 0;
        size_t markers = 0;
        for (const std::string& received : peer_.ReceivedAt(address_)) {
            markers += received == markerRead ? 1 : 0;
            if (markers == n) {
                break;
            }
            count += received == wanted ? 1 : 0;
        }
        return count;
    }
    // Discovery read the object's identity this many times.
    size_t IdentityReadsOf(uint32_t eoj) { return CountOf(identityGets_[eoj]); }
    size_t Searches() { return peer_.ReceivedAt("group").size(); }
    size_t Requests() { return peer_.Received().size(); }
    EchonetPeer& Peer() { return peer_; }

private:
    static std::string Code(uint8_t code) { return Hex(&code, 1); }
    // The 0x8D of the object as a property of a reply ("8D 00" without one).
    static std::string SerialValue(const NodeObject& object)
    {
        switch (object.serialForm) {
        case SerialForm::kText: return TextProperty(0x8D, object.serial);
        case SerialForm::kExact:
            return Property(0x8D, Hex(std::vector<unsigned char>(object.serial.begin(), object.serial.end())));
        default: return Property(0x8D, "");
        }
    }
    static std::string Count(size_t count)
    {
        const unsigned char byte = static_cast<unsigned char>(count);
        return Hex(&byte, 1);
    }

    void AnswerSearch()
    {
        std::vector<uint32_t> eojs;
        for (const NodeObject& object : objects_) {
            eojs.push_back(object.eoj);
        }
        const std::string search = "0E F0 01 62 01 D6 00";
        const std::vector<EchonetPeer::Reply> replies = {
            {address_, Frame("0E F0 01", "72", {Property(0xD6, InstanceList(eojs.size(), eojs))})}};
        if (holdFirstSearch_) {
            peer_.AnswerInTurns("group", search, {{replies, true}, {replies, false}});
        } else {
            peer_.Answer("group", search, replies);
        }
    }

    std::string address_;
    bool holdFirstSearch_ = false;
    // Only the first node of a network has it.
    std::unique_ptr<LoopbackNetwork> network_;
    EchonetPeer peer_;
    std::vector<NodeObject> objects_;
    std::map<uint32_t, std::string> serials_;
    std::map<uint32_t, uint8_t> identifications_;
    std::set<uint32_t> absentSerials_;
    std::map<uint32_t, std::string> identityGets_;
};

// An ECHONET Lite definition file "<name>.xml" for one model and release of
// a class of maker 0x0000FE, with the property elements given.
inline void PutEchonetDefinition(const std::string& name, const std::string& type, const std::string& model,
                                 char release, const std::string& classCode, const std::string& properties)
{
    WriteTextFile(FileUtil::GetInstance()->GetDeviceXmlDirectory() + "/" + name + ".xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<lggrdev:EchonetLiteDevices xmlns:lggrdev=\"urn:tarn:echonet\" FileName=\"" + name +
                      ".xml\" Version=\"1\"><lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Type>" + type +
                      "</lggrdev:Type><lggrdev:Model Version=\"" + std::string(1, release) + "\">" + model +
                      "</lggrdev:Model><lggrdev:ClassGroup>0x02</lggrdev:ClassGroup><lggrdev:Class>" + classCode +
                      "</lggrdev:Class><lggrdev:ManufacturerCode>0x0000FE</lggrdev:ManufacturerCode>"
                      "</lggrdev:DeviceInfo><lggrdev:Properties><lggrdev:Measurements><lggrdev:PropertyList>" +
                      properties +
                      "</lggrdev:PropertyList></lggrdev:Measurements></lggrdev:Properties></lggrdev:Device>"
                      "</lggrdev:EchonetLiteDevices>\n");
}

inline std::string SettingsPath()
{
    return FileUtil::GetInstance()->GetSystemSettingXmlPath();
}

// Makes the text the plant settings of the box and loads them.
inline bool UsePlantSettingsText(const std::string& text)
{
    return WriteTextFile(SettingsPath(), text) && SystemSettingXmlManager::GetInstance()->Load();
}

// The same with tests/fixtures/echonet_channel/<name>.
inline bool UsePlantSettings(const std::string& name)
{
    return UsePlantSettingsText(ReadTextFile(FixturePath("echonet_channel/" + name)));
}

// A settings file of one channel 4 with the given address elements,
// reception interval (none when 0) and further general and device-list
// content; cloud cooperation off.
inline std::string PlantSettings(const std::string& addresses, int receptionInterval = 0,
                                 const std::string& general = "", const std::string& devices = "")
{
    const std::string interval = receptionInterval > 0
                                     ? "<receptionInterval>" + std::to_string(receptionInterval) + "</receptionInterval>"
                                     : "";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<logger serial=\"TB-E42\" loggerId=\"LG42\" plantId=\"PL42\">"
           "<general><cloudCooperation>0</cloudCooperation>" +
           general + "</general><deviceList>" + devices + "</deviceList><channelList maxDeviceId=\"20\">"
           "<channel no=\"4\"><baudRate>254</baudRate>" + interval + "<addressList>" + addresses +
           "</addressList></channel></channelList></logger>\n";
}

// One address element of channel 4 logging a device of that type and
// identification with the definition file.
inline std::string AddressElement(int no, const std::string& type, const std::string& file,
                                  const std::string& identification, int errorWaitingTime = 300)
{
    return "<address no=\"" + std::to_string(no) + "\"><deviceId>" + std::to_string(no) +
           "</deviceId><deviceName>dev" + std::to_string(no) +
           "</deviceName><enable_measurement_time>1</enable_measurement_time><enable_error_time>0</enable_error_time>"
           "<errorWaitingTime>" + std::to_string(errorWaitingTime) + "</errorWaitingTime><type>" + type +
           "</type><manufacturer>0x0000FE</manufacturer><deviceSettingFile>" + file +
           "</deviceSettingFile><identificationNumber>" + identification + "</identificationNumber></address>";
}

// What xmllint finds for the XPath expression in the settings file, without
// the last new line; empty when it finds nothing.
inline std::string SettingsXPath(const std::string& expression)
{
    std::string output;
    ProcessRunner::Run("/usr/bin/xmllint", {"--xpath", expression, SettingsPath()}, output);
    if (output.find("XPath set is empty") != std::string::npos) {
        return std::string();
    }
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

// Channel 4's addresses in the settings file, one
// "no|deviceId|type|deviceSettingFile|identificationNumber" per address.
inline std::vector<std::string> EchonetAddresses()
{
    const std::string base = "//channelList/channel[@no='4']/addressList/address";
    const int count = std::atoi(SettingsXPath("count(" + base + ")").c_str());
    std::vector<std::string> addresses;
    for (int i = 1; i <= count; ++i) {
        const std::string at = base + "[" + std::to_string(i) + "]";
        std::string line = SettingsXPath("string(" + at + "/@no)");
        for (const char* child : {"deviceId", "type", "deviceSettingFile", "identificationNumber"}) {
            line += "|" + SettingsXPath("string(" + at + "/" + child + ")");
        }
        addresses.push_back(line);
    }
    return addresses;
}

} // namespace test
} // namespace tarn
