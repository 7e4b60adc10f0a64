/*
 * Keeps the state that all variable types share and the steps they build on, while its own typed
 * operations answer with nothing. Reads go through GetByteOffset and LocateField, which turn a
 * register address into a pointer checked against the data length. Requests go through
 * BuildRequestField, which picks a value by the variable's name and writes it with the virtual
 * SetValue methods, so the subclass decides the bytes. Definition texts that cannot be used are
 * reported through LogRefusal, once per variable and cause.
 */
#include "device/variable/variableinformation.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <exception>

#include <Poco/Format.h>

#include "common/check_sum.h"
#include "common/string_util.h"
#include "device/device_definition_interface.h"
#include "device/device_operation_interface.h"
#include "device/query_interface.h"
#include "device/variable/number_text.h"
#include "device/variable/variable_vocabulary.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

const std::string kTag = "Variableinformation";
// AttributeRef returns a reference to this for a missing attribute, so it has to live as long as
// the program; a local string would leave the caller with a dangling reference.
const std::string kEmpty;

} // namespace

Variableinformation::Variableinformation(std::string name, std::string unit, int scaleFactor,
                                         std::string measurementId, int address)
    : name_(std::move(name)),
      unit_(std::move(unit)),
      scaleFactor_(scaleFactor),
      measurementId_(std::move(measurementId)),
      address_(address)
{
}

Variableinformation::~Variableinformation() = default;

int Variableinformation::GetByteSize() const
{
    return 0;
}

int Variableinformation::GetSize() const
{
    return GetByteSize();
}

void Variableinformation::SetMeasurementData(DeviceOperationInterface&, const unsigned char*, size_t, int) const {}

bool Variableinformation::IsEqualValue(const unsigned char*, size_t, int, const std::string&) const
{
    return false;
}

bool Variableinformation::IsBitSet(const unsigned char*, size_t, int, const std::string&) const
{
    return false;
}

int Variableinformation::SetValueText(const std::string&, unsigned char*, size_t, size_t) const
{
    return 0;
}

// Goes through the text form, so a type that overrides only SetValueText can also write integers.
int Variableinformation::SetValueInt(int value, unsigned char* buffer, size_t bufferLength, size_t byteOffset) const
{
    return SetValueText(std::to_string(value), buffer, bufferLength, byteOffset);
}

int Variableinformation::SetValueLong(int64_t value, unsigned char* buffer, size_t bufferLength, size_t byteOffset) const
{
    return SetValueText(std::to_string(value), buffer, bufferLength, byteOffset);
}

// Leaves error untouched, so a caller that tests it has to set it to 0 beforehand.
int32_t Variableinformation::ReadValue(const unsigned char*, size_t, int, int*) const
{
    return 0;
}

void Variableinformation::EvaluateErrorCode(const unsigned char*, size_t, int, VariableList&, VariableList&,
                                            const std::shared_ptr<Variableinformation>&)
{
}

void Variableinformation::AddBitVariable(const std::shared_ptr<VariableBit>&) {}

bool Variableinformation::HasErrorCode() const
{
    // A code without a level, or a level without a code, is not enough; then only the list id can
    // make the answer true.
    if (!AttributeRef(kVarAttrErrCode).empty() && !AttributeRef(kVarAttrErrLevel).empty()) {
        return true;
    }
    return !AttributeRef(kVarAttrErrCodeListId).empty();
}

// Each concrete type has to override this. Otherwise its clone would be a plain base object, with
// size 0 and no wire form.
std::unique_ptr<Variableinformation> Variableinformation::Clone() const
{
    return std::make_unique<Variableinformation>(name_, unit_, scaleFactor_, measurementId_, address_);
}

void Variableinformation::SetBranchNumber(int n)
{
    // Pads to at least two digits: 3 becomes "03", while 120 stays "120".
    branchNumber_ = Poco::format("%02d", n);
}

void Variableinformation::SetAttributeMap(std::unique_ptr<VariableAttributes> attributes)
{
    if (attributes) {
        attributes_ = std::move(*attributes);
    } else {
        attributes_.clear();
    }
}

void Variableinformation::SetAttribute(const std::string& name, const std::string& value)
{
    attributes_[name] = value;
}

// The result refers into the map itself. Setting the attribute again changes the text behind it,
// and replacing the map ends its life, so don't hold it across either.
const std::string& Variableinformation::AttributeRef(const std::string& name) const
{
    const auto found = attributes_.find(name);
    return found == attributes_.end() ? kEmpty : found->second;
}

std::string Variableinformation::GetErrCode() const { return AttributeRef(kVarAttrErrCode); }
std::string Variableinformation::GetErrLevel() const { return AttributeRef(kVarAttrErrLevel); }
std::string Variableinformation::GetDesc() const { return AttributeRef(kVarAttrDesc); }
std::string Variableinformation::GetDeviceNumber() const { return AttributeRef(kVarAttrDeviceNumber); }
std::string Variableinformation::GetStatusCode() const { return AttributeRef(kVarAttrStatusCode); }
std::string Variableinformation::GetDefaultValue() const { return AttributeRef(kVarAttrDefaultValue); }
std::string Variableinformation::GetNumber() const { return AttributeRef(kVarAttrNumber); }
std::string Variableinformation::GetErrCodeList() const { return AttributeRef(kVarAttrErrCodeList); }
std::string Variableinformation::GetIndex() const { return AttributeRef(kVarAttrIndex); }

int Variableinformation::GetTarget() const
{
    const std::string& target = AttributeRef(kVarAttrTarget);
    return target.empty() ? 0 : StringUtil::ToInt(target);
}

bool Variableinformation::IsByteCount() const { return name_ == kVarFieldByteCount; }
bool Variableinformation::IsSlaveAddress() const { return name_ == kVarFieldSlaveAddress; }
bool Variableinformation::IsData() const { return name_ == kVarFieldData; }
bool Variableinformation::IsErrorCheck() const { return name_ == kVarFieldErrorCheck; }
bool Variableinformation::IsUnit() const { return name_ == kVarFieldUnit; }
bool Variableinformation::IsCsv() const { return AttributeRef(kVarAttrType) == kVarTypeCsv; }
bool Variableinformation::IsUnknownBinary() const { return AttributeRef(kVarAttrType) == kVarTypeUnknownBinary; }
bool Variableinformation::IsString() const { return AttributeRef(kVarAttrType) == kVarTypeString; }

bool Variableinformation::IsDefaultValueNone() const
{
    const auto found = attributes_.find(kVarAttrDefaultValue);
    // A missing DefaultValue is not "none"; the attribute has to be present with that text.
    return found != attributes_.end() && StringUtil::ICompare(found->second, kVarKeyNone) == 0;
}

int64_t Variableinformation::GetByteOffset(int baseAddress, int bytesPerAddress) const
{
    if (address_ < baseAddress) {
        return -1;
    }
    // Widened before subtracting, so distant addresses cannot overflow an int. With Address 102,
    // base 100 and 2 bytes per address the offset is 4.
    int64_t offset = (static_cast<int64_t>(address_) - baseAddress) * bytesPerAddress;
    // A one-byte field sits in the second byte of its two-byte register, so the offset 4 of the
    // example becomes 5.
    if (GetByteSize() == 1 && bytesPerAddress == 2) {
        offset += 1;
    }
    return offset;
}

// The reads in this class get their pointer here, so the bounds check lives in one place. The
// pointer refers into the caller's data and is valid only as long as that is.
const unsigned char* Variableinformation::LocateField(const unsigned char* data, size_t length, int baseAddress,
                                                      int bytesPerAddress, int* error) const
{
    const int64_t offset = GetByteOffset(baseAddress, bytesPerAddress);
    if (offset < 0) {
        if (error != nullptr) {
            *error = -1;
        }
        return nullptr;
    }
    const int size = GetByteSize();
    // The first byte after the field. A four-byte field at offset 4 ends at 8 and needs a length
    // of at least 8. A size of 0 or less counts as 0, so such a field passes even when it starts
    // right at the end of the data.
    const uint64_t end = static_cast<uint64_t>(offset) + static_cast<uint64_t>(size < 0 ? 0 : size);
    if (data == nullptr || end > length) {
        if (error != nullptr) {
            *error = -2;
        }
        return nullptr;
    }
    return data + offset;
}

std::shared_ptr<ByteDataHolder> Variableinformation::GetRawBytes(const unsigned char* data, size_t length,
                                                                 int baseAddress, int bytesPerAddress) const
{
    const int size = GetByteSize();
    // A type without a fixed length has no bytes to copy. Leaving here also keeps a negative size
    // from turning into a huge size_t below.
    if (size <= 0) {
        return nullptr;
    }
    const unsigned char* field = LocateField(data, length, baseAddress, bytesPerAddress, nullptr);
    if (field == nullptr) {
        return nullptr;
    }
    auto holder = std::make_shared<ByteDataHolder>(static_cast<size_t>(size));
    if (holder->data == nullptr) {
        return nullptr;
    }
    // The holder has its own copy, so it stays usable after the receive buffer is reused, and
    // AndBytes can change it without touching the frame.
    std::memcpy(holder->data, field, static_cast<size_t>(size));
    return holder;
}

bool Variableinformation::HasData(const unsigned char* data, size_t length, int baseAddress) const
{
    // Assumes two bytes per register. The size test comes first because LocateField accepts a
    // field of size 0, which would then be reported as present.
    return GetByteSize() > 0 && LocateField(data, length, baseAddress, 2, nullptr) != nullptr;
}

bool Variableinformation::AndBytes(const std::shared_ptr<ByteDataHolder>& a, const std::shared_ptr<ByteDataHolder>& b)
{
    // Sizes must match because the loop indexes both holders by the length of a. Two holders of
    // size 0 pass and nothing changes.
    if (!a || !b || a->size != b->size || (a->size > 0 && (a->data == nullptr || b->data == nullptr))) {
        return false;
    }
    for (size_t i = 0; i < a->size; ++i) {
        // The result replaces the bytes of a, so a caller that still needs the old value has to
        // copy it first.
        a->data[i] = static_cast<unsigned char>(a->data[i] & b->data[i]);
    }
    return true;
}

bool Variableinformation::CheckRange(double value) const
{
    const std::string* bounds[] = {&AttributeRef(kVarAttrMinValue), &AttributeRef(kVarAttrMaxValue)};
    for (int i = 0; i < 2; ++i) {
        const std::string& text = *bounds[i];
        // A bound that is not given does not limit the value.
        if (text.empty()) {
            continue;
        }
        double bound = 0.0;
        if (!NumberText::ParseDecimal(text, &bound)) {
            LogRefusal(kRefusedRange, "range bound is not a number, values refused [" + name_ + "] [" + text + "]");
            return false;
        }
        // Both bounds are inclusive: with minvalue 0 and maxvalue 100, the values 0 and 100 pass
        // and 100.5 does not. A NaN compares false both ways and passes; HandOnValue drops it
        // later.
        if (i == 0 ? value < bound : value > bound) {
            return false;
        }
    }
    return true;
}

void Variableinformation::EvaluateErrorCodeList(const unsigned char* data, size_t length, int baseAddress,
                                                VariableList& occurring, VariableList& notOccurring) const
{
    if (!errorCodes_) {
        return;
    }
    for (const auto& entry : *errorCodes_) {
        // An entry without a value has nothing to compare with, so it goes into neither list.
        if (!entry || entry->GetValue().empty()) {
            continue;
        }
        // The record is a plain base object that only carries data to the caller. It starts from
        // this variable's attributes, and the entry's code, level and description then replace the
        // variable's own, so each record describes one error.
        auto record = std::make_shared<Variableinformation>(name_, unit_, scaleFactor_, measurementId_, address_);
        auto attributes = std::make_unique<VariableAttributes>(attributes_);
        (*attributes)[kVarAttrErrCode] = entry->GetErrCode();
        (*attributes)[kVarAttrErrLevel] = entry->GetErrLevel();
        (*attributes)[kVarAttrDesc] = entry->GetDesc();
        record->SetAttributeMap(std::move(attributes));
        // The virtual call lets the subclass compare in its own wire form. Any answer of false,
        // such as the fixed one of the base class, puts the record into notOccurring.
        if (IsEqualValue(data, length, baseAddress, entry->GetValue())) {
            occurring.push_back(std::move(record));
        } else {
            notOccurring.push_back(std::move(record));
        }
    }
}

bool Variableinformation::FitsInBuffer(const unsigned char* buffer, size_t bufferLength, size_t byteOffset,
                                       size_t size)
{
    // The offset is checked before the subtraction, which therefore cannot wrap below zero. Adding
    // byteOffset and size instead could overflow and let a field that is too long pass.
    return buffer != nullptr && bufferLength > 0 && byteOffset <= bufferLength && size <= bufferLength - byteOffset;
}

void Variableinformation::HandOnValue(DeviceOperationInterface& device, int scaleFactor, double value,
                                      int registerBits) const
{
    if (!std::isfinite(value))
        return;
    if (registerBits > 0)
        device.SetMeasurementDataOfWidth(branchNumber_, measurementId_, scaleFactor, value, unit_, registerBits);
    else
        device.SetMeasurementData(branchNumber_, measurementId_, scaleFactor, value, unit_);
}

void Variableinformation::LogRefusal(Refusal cause, const std::string& message) const
{
    // Each cause is one bit, so a range refusal (1) still gets logged after a request refusal (8).
    // A second refusal of the same cause stays silent even if its text differs. The field is
    // mutable because const methods log too.
    if ((refusalsLogged_ & cause) != 0) {
        return;
    }
    refusalsLogged_ |= cause;
    LoggerLog::Warn(kTag, message);
}

int Variableinformation::BuildRequestField(unsigned char* dest, size_t capacity, DeviceOperationInterface& device,
                                           const QueryInterface& query, const std::string& protocolName,
                                           const std::string& checkName, const unsigned char* frameStart,
                                           size_t frameLength) const
{
    // Keeps an exception from a device, a query or a conversion away from the frame builder; the
    // field then counts as left out.
    try {
        return BuildField(dest, capacity, device, query, protocolName, checkName, frameStart, frameLength);
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "BuildRequestField failed [" + name_ + "] [" + e.what() + "]");
        return 0;
    }
}

int Variableinformation::BuildField(unsigned char* dest, size_t capacity, DeviceOperationInterface& device,
                                    const QueryInterface& query, const std::string& protocolName,
                                    const std::string& checkName, const unsigned char* frameStart,
                                    size_t frameLength) const
{
    if (name_.empty()) {
        return 0;
    }
    // The fixed names are tested before DefaultValue, so a variable with one of these names never
    // uses that attribute here.
    if (name_ == kVarFieldSlaveAddress) {
        return SetValueInt(device.GetModbusAddress(), dest, capacity, 0);
    }
    if (name_ == kVarFieldUnitId) {
        return SetValueInt(device.GetUnitId(), dest, capacity, 0);
    }
    if (name_ == kVarFieldFunction) {
        return BuildFunctionField(dest, capacity, device, query);
    }
    if (name_ == kVarFieldAddress) {
        // Address 100 with offset 1 is sent as 99. The 64-bit difference keeps its true value even
        // when it is negative or beyond 32 bits, so the type's writer can judge it.
        const int64_t address = static_cast<int64_t>(query.GetAddress()) - query.GetAddressOffset();
        return SetValueLong(address, dest, capacity, 0);
    }
    if (name_ == kVarFieldCurrentUnixTime) {
        return 0;
    }
    if (name_ == kVarFieldNumber) {
        return SetValueInt(query.GetNumber(), dest, capacity, 0);
    }
    if (name_ == kVarFieldByteCount) {
        // Two bytes per register: 10 registers give 20. The product is formed in 64 bits so that
        // the range test sees the real number before it is narrowed to int.
        const int64_t count = 2 * static_cast<int64_t>(query.GetNumber());
        if (count > INT_MAX || count < INT_MIN) {
            LogRefusal(kRefusedRequest, "register count out of range [" + name_ + "]");
            return 0;
        }
        return SetValueInt(static_cast<int>(count), dest, capacity, 0);
    }
    if (name_ == kVarFieldWriteData) {
        return WriteDefinitionText(query.GetWriteData(), dest, capacity);
    }
    if (name_ == kVarFieldLimit) {
        return BuildLimitField(dest, capacity, device);
    }
    if (name_ == kVarFieldLimitSet) {
        // Only a rate of exactly 100 counts as unlimited and selects ValueOff.
        const std::string& key = device.GetOutputRate() == 100 ? kVarAttrValueOff : kVarAttrValueOn;
        return WriteDefinitionText(AttributeRef(key), dest, capacity);
    }
    if (name_ == kVarFieldErrorCheck) {
        // The code covers the bytes written so far, so this field has to be built after all those
        // it protects.
        return BuildCheckField(dest, capacity, protocolName, checkName, frameStart, frameLength);
    }
    const std::string& defaultValue = AttributeRef(kVarAttrDefaultValue);
    // A field without a default is left out silently, whereas a default that cannot be written is
    // logged.
    return defaultValue.empty() ? 0 : WriteDefinitionText(defaultValue, dest, capacity);
}

int Variableinformation::BuildFunctionField(unsigned char* dest, size_t capacity, DeviceOperationInterface& device,
                                            const QueryInterface& query) const
{
    std::string function = query.GetFunction();
    const DeviceDefinitionInterface* definition = device.GetDeviceOperation();
    // In a definition marked "Hex" the function text is hexadecimal, while SetValueText gets a
    // decimal number: "10" becomes 16 and is passed on as "16". Without a definition the text goes
    // on as it stands.
    if (definition != nullptr && definition->GetExpressionNo() == kDevExpressionHex) {
        int error = 0;
        const unsigned int code = StringUtil::HexToUInt(function, &error);
        if (error != 0) {
            LogRefusal(kRefusedRequest, "function is not hexadecimal [" + name_ + "] [" + function + "]");
            return 0;
        }
        function = std::to_string(code);
    }
    return WriteDefinitionText(function, dest, capacity);
}

// Maps the output rate in percent onto the line from Value0 (0 %) to Value100 (100 %), raises the
// result to the floor, reports it to the device and writes it. An unusable bound or result stops
// it before the device is told anything.
int Variableinformation::BuildLimitField(unsigned char* dest, size_t capacity, DeviceOperationInterface& device) const
{
    int low = 0;
    int high = 0;
    if (!NumberText::ParseDecimalPrefix(AttributeRef(kVarAttrValue0), &low) ||
        !NumberText::ParseDecimalPrefix(AttributeRef(kVarAttrValue100), &high)) {
        LogRefusal(kRefusedRequest, "output limit bounds are not usable numbers [" + name_ + "]");
        return 0;
    }
    // Applies when ValueMin is absent: a result below -1 is raised to -1.
    int floor = -1;
    const std::string& minText = AttributeRef(kVarAttrValueMin);
    if (!minText.empty()) {
        double minValue = 0.0;
        // The limits lie one beyond the int range because the fraction is cut off afterwards:
        // 2147483647.9 still becomes 2147483647, while 2147483648 would not fit the cast.
        if (!NumberText::ParseDoublePrefix(minText, &minValue) || minValue <= INT_MIN - 1.0 ||
            minValue >= INT_MAX + 1.0) {
            LogRefusal(kRefusedRequest,
                       "output limit minimum is not a usable number [" + name_ + "] [" + minText + "]");
            return 0;
        }
        floor = static_cast<int>(std::trunc(minValue));
    }
    const int rate = device.GetOutputRate();
    const float divisor = static_cast<float>(device.GetOutputRateDivisor());
    const float multiplier = static_cast<float>(device.GetOutputRateMultiplier());
    float effectiveRate = static_cast<float>(rate);
    // Scales the rate only when the divisor is the larger factor: rate 60 with multiplier 1 and
    // divisor 2 gives 30. A rate of 100 stays as it is.
    if (divisor > multiplier && rate != 100) {
        effectiveRate = static_cast<float>(rate) * multiplier / divisor;
    }
    // With Value0 1000, Value100 5000 and a rate of 30 this is 0.3 x 4000 + 1000 = 2200.
    // Subtracting as double avoids int overflow for bounds far apart, and Value0 may be the larger
    // one for a falling scale.
    const double wide = effectiveRate / 100.0 * (static_cast<double>(high) - low) + low;
    const float rounded = std::round(static_cast<float>(wide));
    // Checked before the cast, which is undefined for values outside int. A float cannot hold
    // 2147483647 and rounds it to 2147483648, which is refused here.
    if (!std::isfinite(rounded) || static_cast<double>(rounded) < INT_MIN ||
        static_cast<double>(rounded) > INT_MAX) {
        LogRefusal(kRefusedRequest, "output limit value out of range [" + name_ + "]");
        return 0;
    }
    int value = static_cast<int>(rounded);
    if (value < floor) {
        value = floor;
    }
    // The device gets the value after the floor was applied, but the rate from before it, so the
    // two may not match on the line. It is told before the field is written, whatever SetValueInt
    // then returns.
    device.ChangeOutputRateToDevice(value, effectiveRate);
    return SetValueInt(value, dest, capacity, 0);
}

int Variableinformation::BuildCheckField(unsigned char* dest, size_t capacity, const std::string& protocolName,
                                         const std::string& checkName, const unsigned char* frameStart,
                                         size_t frameLength) const
{
    // Other protocols get no check bytes from this method, whatever checkName says.
    if (protocolName != kProtocolModbusRtu) {
        return 0;
    }
    static const unsigned char kNoFrame = 0;
    if (frameStart == nullptr) {
        // A null start with a length claims bytes that are not there and is refused. With length 0
        // it is an empty frame, and a dummy byte gives the check functions a non-null pointer that
        // they are told to read nothing from.
        if (frameLength > 0) {
            return 0;
        }
        frameStart = &kNoFrame;
    }
    unsigned char code[2] = {0, 0};
    size_t size = 2;
    // The name is compared without regard to case. FCS gives two bytes and FCC one; any other
    // name, an empty one included, gives the two-byte CRC-16.
    if (StringUtil::ICompare(checkName, kErrorCheckFcs) == 0) {
        const auto fcs = CheckSum::Fcs16(frameStart, frameLength);
        if (!fcs || fcs->data == nullptr || fcs->size != 2) {
            return 0;
        }
        std::memcpy(code, fcs->data, 2);
    } else if (StringUtil::ICompare(checkName, kErrorCheckFcc) == 0) {
        code[0] = static_cast<unsigned char>(CheckSum::Bcc(frameStart, frameLength));
        size = 1;
    } else {
        const auto crc = CheckSum::Crc16(frameStart, frameLength);
        if (!crc || crc->data == nullptr || crc->size != 2) {
            return 0;
        }
        std::memcpy(code, crc->data, 2);
    }
    // The code is written whole or not at all, so a short buffer never receives half a checksum.
    if (!FitsInBuffer(dest, capacity, 0, size)) {
        return 0;
    }
    std::memcpy(dest, code, size);
    return static_cast<int>(size);
}

int Variableinformation::WriteDefinitionText(const std::string& text, unsigned char* dest, size_t capacity) const
{
    const int written = SetValueText(text, dest, capacity, 0);
    // SetValueText has no separate error result, so 0 bytes counts as a refusal.
    if (written == 0) {
        LogRefusal(kRefusedRequest, "value cannot be written into the request [" + name_ + "] [" + text + "]");
    }
    return written;
}

} // namespace tarn
