#include "echonet/echonet_lite.h"

#include <cstring>
#include <exception>

#include <Poco/Format.h>
#include <Poco/RegularExpression.h>
#include <Poco/String.h>

#include "common/constants.h"
#include "common/string_util.h"
#include "echonet/el_host.h"
#include "echonet/middleware/device_class_table.h"
#include "echonet/middleware/mid_frame.h"
#include "echonet/middleware/mid_result.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

const std::string kTag = "EchonetLite";

constexpr uint8_t kClassCodeHouseholdSolar = 0x79;
constexpr uint8_t kClassCodeStorageBattery = 0x7D;
constexpr uint8_t kClassCodeSmartMeter = 0x88;
constexpr uint8_t kClassGroupHousing = 0x02;

constexpr uint8_t kEpcVersion = 0x82;
constexpr uint8_t kEpcIdentification = 0x83;
constexpr uint8_t kEpcMakerCode = 0x8A;
constexpr uint8_t kEpcProductCode = 0x8C;
constexpr uint8_t kEpcProductionNumber = 0x8D;
constexpr uint8_t kEpcEnergyUnit = 0xE1;
constexpr uint8_t kEpcVirtualPcs = 0xF9;

// Value bytes the fields are cut from.
constexpr size_t kMakerCodeSize = 3;
constexpr size_t kReleaseLetterAt = 2;
constexpr size_t kLongIdentificationSize = 17;
constexpr size_t kShortIdentificationSize = 9;

void Log(const std::string& message)
{
    LoggerLog::Debug(kTag, message);
}

// One property value taken from a frame, in host order.
struct Value
{
    uint8_t type = 0;
    size_t size = 0;
    unsigned char bytes[kMidValueSize] = {};
};

// The value of epc in the frame into a zero-filled buffer.
bool Take(const ElHostFrame& frame, uint8_t epc, Value* value)
{
    *value = Value{};
    return MidRecvDevicePropGet(frame.data.data(), frame.length, epc, &value->type, &value->size, value->bytes,
                                nullptr) == kMidOk;
}

// The value's bytes as text, ending at the first zero byte within the
// value.
std::string Text(const Value& value)
{
    const void* zero = memchr(value.bytes, 0, value.size);
    const size_t length = zero != nullptr ? static_cast<const unsigned char*>(zero) - value.bytes : value.size;
    return StringUtil::BytesToString(value.bytes, length);
}

// The production number as the node sent it, zero bytes inside it
// included; only the zero bytes that fill the field behind it go.
std::string SerialText(const Value& value)
{
    size_t length = value.size;
    while (length > 0 && value.bytes[length - 1] == 0) {
        --length;
    }
    return StringUtil::BytesToString(value.bytes, length);
}

std::string UpperHex(const unsigned char* bytes, size_t length)
{
    return Poco::toUpper(StringUtil::BytesToHex(bytes, length));
}

std::string DeviceType(uint8_t classCode)
{
    switch (classCode) {
    case kClassCodeHouseholdSolar: return kEchoTypeHouseHoldSolarPowerGeneration;
    case kClassCodeStorageBattery: return kEchoTypeStorageBattery;
    case kClassCodeSmartMeter: return kEchoTypeSmartMeter;
    default: return "";
    }
}

const std::string* ValueType(uint8_t type)
{
    switch (type) {
    case kMidTypeS16: return &kEchoValueTypeInt16;
    case kMidTypeS32: return &kEchoValueTypeInt32;
    case kMidTypeU8:
    case kMidTypeBytes: return &kEchoValueTypeChar;
    case kMidTypeU16: return &kEchoValueTypeUint16;
    case kMidTypeU32: return &kEchoValueTypeUint32;
    default: return nullptr;
    }
}

// The decimal places of a unit text's leading factor ("0.001kWh" 3, "0.1A"
// 1, "W" 0), which is cut from the text.
int16_t ScaleOfUnit(std::string* unit)
{
    static const Poco::RegularExpression number("[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?");
    Poco::RegularExpression::Match match{std::string::npos, 0};
    if (number.match(*unit, 0, match) == 0 || match.offset == std::string::npos || match.length <= 1) {
        return 0;
    }
    const std::string found = unit->substr(match.offset, match.length);
    const size_t sign = found[0] == '-' || found[0] == '+' ? 1 : 0;
    const bool decimal = found.size() > sign + 1 && found[sign + 1] == '.';
    const int digits = static_cast<int>(found.size() - sign);
    unit->erase(0, match.offset + match.length);
    return static_cast<int16_t>(decimal ? digits - 2 : 1 - digits);
}

// The decimal places that the meter's unit of cumulative energy (0xE1)
// gives its kWh values.
int16_t ScaleOfEnergyUnit(uint8_t unit)
{
    switch (unit) {
    case 0x01: return 1;
    case 0x02: return 2;
    case 0x03: return 3;
    case 0x04: return 4;
    case 0x0A: return -1;
    case 0x0B: return -2;
    case 0x0C: return -3;
    case 0x0D: return -4;
    default: return 0;
    }
}

std::string LookupLine(const std::string& what, uint32_t seoj, uint8_t epc)
{
    return Poco::format("<el_host_read_result>:%s  eoj[0x%02x]rEpc = [0x%02x]", what, static_cast<unsigned>(seoj),
                        static_cast<unsigned>(epc));
}

ElHostFrameList NewFrames()
{
    return std::make_shared<std::vector<std::shared_ptr<ElHostFrame>>>();
}

// Frees the frames of an exchange on every way out.
class FrameRelease
{
public:
    explicit FrameRelease(ElHostFrameList frames) : frames_(std::move(frames)) {}
    ~FrameRelease() { EchonetLite::ReleaseFrames(frames_); }
    FrameRelease(const FrameRelease&) = delete;
    FrameRelease& operator=(const FrameRelease&) = delete;

private:
    ElHostFrameList frames_;
};

// The identification number text of a 0x83 value: "0x" and its hex digits
// for the two sizes the standard gives it; empty otherwise.
std::string IdentificationText(const Value& value)
{
    if (value.size != kLongIdentificationSize && value.size != kShortIdentificationSize) {
        return std::string();
    }
    return "0x" + UpperHex(value.bytes, value.size);
}

// The reply's facts that every property of a read carries.
struct ReplyFacts
{
    uint32_t seoj = 0;
    uint8_t classCode = 0;
    std::string eoj;
    std::string makerCode;
    std::string serialNumber;
    std::string identificationNumber;
    // Both the maker code and the identification number were given: the
    // production number is optional, and a device without one is told
    // apart by its identification number alone.
    bool identified = false;
    // The meter's unit of cumulative energy, when the reply holds it.
    bool hasEnergyUnit = false;
    uint8_t energyUnit = 0;
};

ReplyFacts FactsOf(const ElHostFrame& frame)
{
    ReplyFacts facts;
    const unsigned char* bytes = frame.data.data();
    facts.seoj = MidGetEoj(bytes + kMidOffsetSeoj);
    facts.classCode = bytes[kMidOffsetSeoj + 1];
    facts.eoj = UpperHex(bytes + kMidOffsetSeoj, 3);
    Value value;
    bool maker = false;
    if (Take(frame, kEpcMakerCode, &value) && value.size >= kMakerCodeSize) {
        facts.makerCode = UpperHex(value.bytes, kMakerCodeSize);
        maker = true;
    }
    if (Take(frame, kEpcProductionNumber, &value)) {
        facts.serialNumber = SerialText(value);
    }
    if (Take(frame, kEpcIdentification, &value)) {
        facts.identificationNumber = IdentificationText(value);
    }
    facts.identified = maker && !facts.identificationNumber.empty();
    if (facts.classCode == kClassCodeSmartMeter && Take(frame, kEpcEnergyUnit, &value)) {
        facts.hasEnergyUnit = true;
        facts.energyUnit = value.bytes[0];
    }
    return facts;
}

// Unit and scale of a property of the reply's class: false when it cannot
// be scaled (a meter's kWh value without the meter's energy unit).
bool Scale(const ReplyFacts& facts, EchonetLite::EchonetPropertyInfo* info)
{
    switch (facts.classCode) {
    case kClassCodeHouseholdSolar:
    case kClassCodeStorageBattery: info->scale = ScaleOfUnit(&info->unit); return true;
    case kClassCodeSmartMeter:
        if (info->unit.empty()) {
            return true;
        }
        if (info->unit != kEchoUnitKwh) {
            info->scale = ScaleOfUnit(&info->unit);
            return true;
        }
        if (!facts.hasEnergyUnit) {
            Log(LookupLine("energy unit missing error", facts.seoj, static_cast<uint8_t>(info->epc)));
            return false;
        }
        info->scale = ScaleOfEnergyUnit(facts.energyUnit);
        return true;
    default: return true;
    }
}

// The property info of one requested EPC, or null when it is passed over.
std::shared_ptr<EchonetLite::EchonetPropertyInfo> Decode(const ElHostFrame& frame, const ReplyFacts& facts,
                                                         uint8_t epc, EchonetLite::EchonetDeviceInfo& device)
{
    const PropertyAnalysisRecord* table = nullptr;
    if (MidGetAnalysisTable(facts.seoj, &table) != kMidOk) {
        Log(LookupLine("find anlz table error", facts.seoj, epc));
        return nullptr;
    }
    const PropertyNameRecord* names = nullptr;
    if (MidFindNameTable(facts.seoj, &names) != kMidOk) {
        Log(LookupLine("find name table error", facts.seoj, epc));
        return nullptr;
    }
    const PropertyAnalysisRecord* record = nullptr;
    if (MidFindAnalysisRecord(facts.seoj, epc, 0, table, &record) != kMidOk) {
        Log(LookupLine("epc valid chk error", facts.seoj, epc));
        return nullptr;
    }
    const PropertyNameRecord* name = nullptr;
    if (MidFindPropertyName(epc, names, &name) != kMidOk) {
        return nullptr;
    }
    auto info = std::make_shared<EchonetLite::EchonetPropertyInfo>();
    info->epc = epc;
    info->eoj = facts.eoj;
    info->classCode = facts.classCode;
    info->makerCode = facts.makerCode;
    // The reply was judged the device's own: its values go under the serial
    // the device is known by, which a device without a production number
    // has too.
    info->serialNumber = device.serialNumber;
    // The device record is shared with the channel's other readers (a
    // command's one-off read runs beside the polling): written only when the
    // reply names another class, which a read addressed to the device's own
    // object never does.
    if (device.classCode != facts.classCode) {
        device.classCode = facts.classCode;
    }
    info->name = name->name;
    Value value;
    if (Take(frame, epc, &value)) {
        const std::string* type = ValueType(value.type);
        if (type == nullptr) {
            return nullptr;
        }
        info->type = *type;
        info->size = static_cast<uint16_t>(value.size);
        info->data = std::make_shared<ByteDataHolder>(value.size);
        if (info->data->data != nullptr) {
            memcpy(info->data->data, value.bytes, info->data->size);
        }
        info->valueHex = info->data->ToHexString();
    }
    if (name->unit != nullptr) {
        info->unit = name->unit;
    }
    return Scale(facts, info.get()) ? info : nullptr;
}

} // namespace

EchonetLite::DeviceInfoList EchonetLite::DiscoverEchonetDevice()
{
    try {
        Log("DiscoverEchonetDevice : start");
        const ElHostFrameList frames = NewFrames();
        FrameRelease release(frames);
        ElHost host;
        if (host.Search(frames) == -1) {
            return nullptr;
        }
        auto devices = std::make_shared<std::vector<std::shared_ptr<EchonetDeviceInfo>>>();
        for (const auto& frame : *frames) {
            auto device = frame ? DecodeDevice(*frame) : nullptr;
            if (device) {
                devices->push_back(device);
            }
        }
        return devices->empty() ? nullptr : devices;
    } catch (const std::exception& e) {
        Log("DiscoverEchonetDevice : failed [" + std::string(e.what()) + "]");
        return nullptr;
    }
}

namespace {

enum class ReplySource { kNone, kDevice, kOtherDevice, kUnidentified };

// Gets epcs, with the maker code, production number and identification
// number, from the address
// discovery last saw the device at, and says who answered: another device
// may have taken the address since, with an object of the same class. The
// device's own reply is left in *reply (it lives as long as frames); the
// other device is described in otherDevice when one is given.
ReplySource GetFromDevice(const EchonetLite::EchonetDeviceInfo& device, const std::vector<uint8_t>& epcs,
                          const ElHostFrameList& frames, const ElHostFrame** reply,
                          EchonetLite::OtherDeviceReply* otherDevice)
{
    ElHost host;
    if (host.Read(frames, device.eoj, epcs, device.address) != 0 || frames->size() != 1 || !frames->at(0)) {
        return ReplySource::kNone;
    }
    const ElHostFrame& frame = *frames->at(0);
    if (frame.length < kMidFrameHeaderSize || frame.length > frame.data.size()) {
        return ReplySource::kNone;
    }
    const ReplyFacts facts = FactsOf(frame);
    // Two devices of one maker may both lack a production number, or share
    // one: the identification number tells them apart.
    if (!facts.identified || "0x" + facts.makerCode != device.makerCode ||
        facts.identificationNumber != device.identificationNumber ||
        facts.serialNumber != device.productionNumber) {
        if (otherDevice != nullptr) {
            otherDevice->refused = true;
            otherDevice->address = frame.address;
            otherDevice->makerCode = facts.makerCode;
            otherDevice->serialNumber = facts.serialNumber;
            otherDevice->identificationNumber = facts.identificationNumber;
            otherDevice->withoutIdentification = !facts.identified;
        }
        return facts.identified ? ReplySource::kOtherDevice : ReplySource::kUnidentified;
    }
    *reply = &frame;
    return ReplySource::kDevice;
}

} // namespace

EchonetLite::PropertyInfoList el_host_read_result(const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device,
                                                  const std::vector<uint8_t>& epcs,
                                                  EchonetLite::OtherDeviceReply* otherDevice)
{
    if (otherDevice != nullptr) {
        *otherDevice = EchonetLite::OtherDeviceReply{};
    }
    if (!device) {
        return nullptr;
    }
    try {
        const ElHostFrameList frames = NewFrames();
        FrameRelease release(frames);
        if (epcs.empty()) {
            return nullptr;
        }
        const ElHostFrame* reply = nullptr;
        if (GetFromDevice(*device, epcs, frames, &reply, otherDevice) != ReplySource::kDevice) {
            return nullptr;
        }
        return EchonetLite::DecodeProperties(*reply, *device, epcs);
    } catch (const std::exception& e) {
        Log("<el_host_read_result>:failed [" + std::string(e.what()) + "]");
        return nullptr;
    }
}

bool EchonetLite::WriteEchonetProperty(const std::shared_ptr<EchonetDeviceInfo>& device, uint8_t epc,
                                       const std::string& value)
{
    if (!device) {
        return false;
    }
    try {
        // The write goes only to the device asked for: a DHCP renewal may
        // have given its address to another device since discovery.
        const ElHostFrameList frames = NewFrames();
        FrameRelease release(frames);
        const ElHostFrame* reply = nullptr;
        OtherDeviceReply otherDevice;
        switch (GetFromDevice(*device, {}, frames, &reply, &otherDevice)) {
        case ReplySource::kDevice:
            break;
        case ReplySource::kOtherDevice:
            LoggerLog::Warn(kTag, "WriteEchonetProperty : another device answers at the address, not written. Address[" +
                                      otherDevice.address + "] ManufactureCode[0x" + otherDevice.makerCode +
                                      "] SerialNumber[" + otherDevice.serialNumber + "] IdentificationNumber[" +
                                      otherDevice.identificationNumber + "] expected SerialNumber[" +
                                      device->productionNumber + "] IdentificationNumber[" +
                                      device->identificationNumber + "]");
            return false;
        case ReplySource::kUnidentified:
            LoggerLog::Warn(kTag, "WriteEchonetProperty : the device did not give its identification, not written. "
                                  "Address[" + otherDevice.address + "] expected ManufactureCode[" +
                                      device->makerCode + "] IdentificationNumber[" +
                                      device->identificationNumber + "]");
            return false;
        default:
            Log("WriteEchonetProperty : the device did not confirm its serial [" + device->address + "]");
            return false;
        }
        ElHost host;
        return !host.Write(epc, value, device->eoj, device->deviceType, device->makerCode, device->address);
    } catch (const std::exception& e) {
        Log("WriteEchonetProperty : failed [" + std::string(e.what()) + "]");
        return false;
    }
}

void EchonetLite::ReleaseFrames(const ElHostFrameList& frames)
{
    if (frames) {
        frames->clear();
    }
}

std::shared_ptr<EchonetLite::EchonetDeviceInfo> EchonetLite::DecodeDevice(const ElHostFrame& frame)
{
    if (frame.length < kMidFrameHeaderSize || frame.length > frame.data.size()) {
        return nullptr;
    }
    const unsigned char* bytes = frame.data.data();
    const std::string deviceType = DeviceType(bytes[kMidOffsetSeoj + 1]);
    if (deviceType.empty()) {
        return nullptr;
    }
    auto device = std::make_shared<EchonetDeviceInfo>();
    device->deviceType = deviceType;
    Value value;
    if (Take(frame, kEpcProductCode, &value)) {
        device->model = Text(value);
    }
    // The release letter alone: a revision byte may follow it.
    if (Take(frame, kEpcVersion, &value) && value.size > kReleaseLetterAt && value.bytes[kReleaseLetterAt] != 0) {
        device->version = std::string(1, static_cast<char>(value.bytes[kReleaseLetterAt]));
    }
    device->classGroup = bytes[kMidOffsetSeoj];
    device->classCode = bytes[kMidOffsetSeoj + 1];
    if (Take(frame, kEpcProductionNumber, &value)) {
        device->productionNumber = SerialText(value);
    }
    device->eoj = MidGetEoj(bytes + kMidOffsetSeoj);
    if (Take(frame, kEpcMakerCode, &value) && value.size >= kMakerCodeSize) {
        device->makerCode = "0x" + UpperHex(value.bytes, kMakerCodeSize);
    }
    if (Take(frame, kEpcIdentification, &value)) {
        device->identificationNumber = IdentificationText(value);
    }
    // Discovery makes it unique among the registered devices.
    device->serialNumber =
        !device->productionNumber.empty() ? device->productionNumber : device->identificationNumber;
    // No table lists 0xF9, so it is never taken and epcF9Value keeps 0xFFFF.
    if (device->classGroup == kClassGroupHousing && device->classCode == kClassCodeHouseholdSolar &&
        device->makerCode == kEchonetManufacturerCode && Take(frame, kEpcVirtualPcs, &value) && value.size >= 2) {
        device->epcF9Value = static_cast<uint16_t>(value.bytes[0] | value.bytes[1] << 8);
    }
    device->address = frame.address;
    Log("DiscoverEchonetDevice : Success. DeviceType = [" + device->deviceType + "] Model = [" + device->model +
        "] SerialNumber_ = [" + device->productionNumber + "] IdentificationNumber = [" + device->identificationNumber +
        "]");
    return device;
}

EchonetLite::PropertyInfoList EchonetLite::DecodeProperties(const ElHostFrame& frame, EchonetDeviceInfo& device,
                                                            const std::vector<uint8_t>& epcs)
{
    if (frame.length < kMidFrameHeaderSize || frame.length > frame.data.size() ||
        MidGetFrameSeoj(frame.data.data(), frame.length) < 0) {
        return nullptr;
    }
    const ReplyFacts facts = FactsOf(frame);
    auto properties = std::make_shared<std::vector<std::shared_ptr<EchonetPropertyInfo>>>();
    for (const uint8_t epc : epcs) {
        auto info = Decode(frame, facts, epc, device);
        if (info) {
            properties->push_back(info);
        }
    }
    return properties->empty() ? nullptr : properties;
}

} // namespace tarn
