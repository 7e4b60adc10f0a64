#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_data_holder.h"
#include "echonet/el_host_frame.h"

namespace tarn {

// What the rest of the system sees of ECHONET Lite: discovery of the
// household devices it can log, typed reads of their properties and writes
// of one property. No state of its own: every call makes its own ElHost
// and frame list and drops them at its end. Lines go to LoggerLog::Debug
// under "EchonetLite".
class EchonetLite
{
public:
    // One discovered device.
    struct EchonetDeviceInfo
    {
        virtual ~EchonetDeviceInfo() = default;

        // "HouseHoldSolarPowerGeneration", "StorageBattery" or "SmartMeter".
        std::string deviceType;
        // Product code (0x8C).
        std::string model;
        // Release letter of the standard version (0x82).
        std::string version;
        uint8_t classGroup = 0;
        uint8_t classCode = 0;
        // The serial the system knows the device by: its plant-settings
        // name and serialNumber, the commands' Serial and the device log's
        // key. At registration the production number when the device has one
        // that no other device of its class and maker has, otherwise its
        // identification number text ("0x" and hex digits), which the
        // standard makes unique, so that it is never empty nor shared; kept
        // afterwards, also when the production number changes.
        std::string serialNumber;
        // The production number (0x8D) as the node sent it, without the zero
        // bytes that fill the field behind it; empty when the node sends none
        // (no 0x8D, PDC 0 or only zero bytes).
        std::string productionNumber;
        // The object's EOJ (24 bits).
        uint32_t eoj = 0;
        // "0x" and six upper-case hex digits (0x8A).
        std::string makerCode;
        // "0x" and the upper-case hex digits of 0x83.
        std::string identificationNumber;
        uint16_t epcF9Value = 0xFFFF;
        // Dotted quad of the node that answered: reads and writes go there.
        std::string address;
    };

    // One property value read from a device.
    struct EchonetPropertyInfo
    {
        virtual ~EchonetPropertyInfo() = default;

        // The replying object's EOJ, six upper-case hex digits.
        std::string eoj;
        // Six upper-case hex digits, no "0x".
        std::string makerCode;
        std::string serialNumber;
        uint8_t classCode = 0;
        std::string name;
        // "int16", "int32", "char", "uint16" or "uint32"; empty without value.
        std::string type;
        uint16_t epc = 0;
        // Bytes of the value.
        uint16_t size = 0;
        // The value bytes in host order (16 and 32-bit elements least
        // significant byte first); null without value.
        std::shared_ptr<ByteDataHolder> data;
        // The value bytes as lower-case hex, no separators.
        std::string valueHex;
        // The name table's unit without its leading decimal factor.
        std::string unit;
        // Decimal places: the value is to be divided by 10 to this power.
        int16_t scale = 0;
    };

    // Who answered a read that was refused because the reply came from
    // another device than the one asked (another maker code, identification
    // number or production number at the device's address).
    struct OtherDeviceReply
    {
        bool refused = false;
        std::string address;
        // As in EchonetPropertyInfo: six upper-case hex digits, no "0x".
        std::string makerCode;
        // The reply's production number; empty when it has none.
        std::string serialNumber;
        // "0x" and the hex digits of the reply's 0x83.
        std::string identificationNumber;
        // The reply lacks the maker code or the identification number: the
        // device did not give its identity, no other device answered.
        bool withoutIdentification = false;

        // The same refusal: the same device answering for the same cause.
        bool operator==(const OtherDeviceReply& other) const
        {
            return refused == other.refused && address == other.address && makerCode == other.makerCode &&
                   serialNumber == other.serialNumber && identificationNumber == other.identificationNumber &&
                   withoutIdentification == other.withoutIdentification;
        }
        bool operator!=(const OtherDeviceReply& other) const { return !(*this == other); }
    };

    using DeviceInfoList = std::shared_ptr<std::vector<std::shared_ptr<EchonetDeviceInfo>>>;
    using PropertyInfoList = std::shared_ptr<std::vector<std::shared_ptr<EchonetPropertyInfo>>>;

    virtual ~EchonetLite() = default;

    // The household solar units, storage batteries and smart meters on the
    // network; null when none was found.
    static DeviceInfoList DiscoverEchonetDevice();
    // Writes one property of the device from its value text (as the
    // property's type takes it: "0x30" or "48" for one byte, "1000" for 32
    // bits): true when the device accepted it. The device's maker code,
    // identification number and production number are confirmed at its
    // address first; when another device answers there, nothing is written
    // and the result is false.
    static bool WriteEchonetProperty(const std::shared_ptr<EchonetDeviceInfo>& device, uint8_t epc,
                                     const std::string& value);
    // Frees every frame of the list.
    static void ReleaseFrames(const ElHostFrameList& frames);

    // The steps of discovery and of a read on one received frame, apart
    // from the network. DecodeDevice: the device a search reply describes,
    // or null for an object of another class. DecodeProperties: the values
    // of epcs in a read reply, in list order, or null when none is
    // returned; it sets the device's classCode. Each value carries the
    // device's serial: the reply is taken as the device's own.
    static std::shared_ptr<EchonetDeviceInfo> DecodeDevice(const ElHostFrame& frame);
    static PropertyInfoList DecodeProperties(const ElHostFrame& frame, EchonetDeviceInfo& device,
                                             const std::vector<uint8_t>& epcs);
};

// Reads epcs of the device in one exchange: their values in list order, or
// null (no device, no EPC, no reply, a reply of another device, nothing to
// return). A reply whose maker code (0x8A), identification number (0x83)
// or production number (0x8D) is not the device's comes from another
// device that now has its address: it is refused, and described in
// otherDevice when one is given.
EchonetLite::PropertyInfoList el_host_read_result(const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device,
                                                  const std::vector<uint8_t>& epcs,
                                                  EchonetLite::OtherDeviceReply* otherDevice = nullptr);

} // namespace tarn
