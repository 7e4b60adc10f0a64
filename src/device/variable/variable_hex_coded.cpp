/*
 * Decodes and encodes the hexadecimal text types, steered by the Layout row each type supplies.
 * Measurements, comparisons, bit tests and error flags work on the stored received text, so that
 * must be set before they are called; while it is empty they report nothing or false. ReadValue
 * instead takes decimal characters straight from the reply. Numbers go into requests as decimal
 * digits or as one raw byte.
 */
#include "device/variable/variable_hex_coded.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/string_util.h"
#include "device/variable/number_text.h"
#include "device/variable/variable_vocabulary.h"

namespace tarn {

// Only a reference to the row is kept, so it must outlive the object; the derived types pass
// namespace-scope constants.
VariableHexCoded::VariableHexCoded(const Layout& layout, std::string name, std::string unit, int scaleFactor,
                                   std::string measurementId, int address)
    : Variableinformation(std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address),
      layout_(layout)
{
}

int VariableHexCoded::GetByteSize() const
{
    return layout_.bytes;
}

int VariableHexCoded::GetSize() const
{
    return layout_.wireSize;
}

bool VariableHexCoded::ParseReceivedHex(const std::string& text, uint32_t* value)
{
    int error = 0;
    const unsigned int parsed = StringUtil::HexToUInt(text, &error);
    if (error != 0) {
        return false;
    }
    *value = parsed;
    return true;
}

bool VariableHexCoded::ParseDecimalInteger(const std::string& text, int64_t* value)
{
    if (text.empty()) {
        return false;
    }
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise look like a failure here.
    errno = 0;
    const long long parsed = std::strtoll(begin, &end, 10);
    // The end check refuses trailing characters: "12a" stops after the 2, short of the text's end.
    if (errno != 0 || end == begin || end != begin + text.size()) {
        return false;
    }
    *value = parsed;
    return true;
}

bool VariableHexCoded::TestBit(uint32_t value, int widthBits, const std::string& bitText)
{
    int64_t n = 0;
    // n must be within the width before the shift below; at width 32 the largest shift is 31,
    // still valid for a 32-bit value.
    if (!ParseDecimalInteger(bitText, &n) || n < 1 || n > widthBits) {
        return false;
    }
    return (value >> (n - 1) & 1u) != 0;
}

// Keeps the low bits at the type's width: at 16 bits the mask is 0xFFFF, so 0x12345 becomes
// 0x2345.
uint32_t VariableHexCoded::Cut(uint64_t bits) const
{
    return layout_.widthBits >= 32 ? static_cast<uint32_t>(bits)
                                   : static_cast<uint32_t>(bits & ((1ull << layout_.widthBits) - 1));
}

double VariableHexCoded::AsNumber(uint32_t bits) const
{
    if (!layout_.isSigned) {
        return static_cast<double>(bits);
    }
    // Passing through int16_t restores the sign at that width: 0xFFFE becomes -2.
    if (layout_.widthBits == 16) {
        return static_cast<double>(static_cast<int16_t>(bits));
    }
    return static_cast<double>(static_cast<int32_t>(bits));
}

bool VariableHexCoded::ReceivedBits(uint32_t* bits) const
{
    uint32_t value = 0;
    if (GetReceivedText().empty() || !ParseReceivedHex(GetReceivedText(), &value)) {
        return false;
    }
    *bits = Cut(value);
    return true;
}

void VariableHexCoded::SetMeasurementData(DeviceOperationInterface& device, const unsigned char*, size_t,
                                          int) const
{
    uint32_t bits = 0;
    if (!ReceivedBits(&bits)) {
        return;
    }
    const std::string& maskText = AttributeRef(kVarAttrBitmask);
    uint64_t mask = 0;
    // The mask is applied before the sign is read: at signed width 16, 0x8001 with mask 32767
    // gives 1, not -32767. A mask that does not parse is ignored without a log entry.
    if (!maskText.empty() && NumberText::ParseInteger(maskText, NumberText::Range::kInt64, false, &mask)) {
        bits &= Cut(mask);
    }
    const double value = AsNumber(bits) - GetVariableOffset();
    if (CheckRange(value)) {
        // The scale factor is handed on with the unscaled value; no scaling is done here.
        HandOnValue(device, GetScaleFactor(), value);
    }
}

bool VariableHexCoded::IsEqualValue(const unsigned char*, size_t, int, const std::string& text) const
{
    int64_t number = 0;
    uint32_t bits = 0;
    if (GetReceivedText().empty() || !ParseDecimalInteger(text, &number) || !ReceivedBits(&bits)) {
        return false;
    }
    // The one-byte type compares with the whole number, so only 0 to 255 match.
    if (layout_.widthBits == 8) {
        // Cutting the number to eight bits would let 256 match a received 0.
        return static_cast<int64_t>(bits) == number;
    }
    // Cutting the number as well lets negative texts match: at width 16, both "-1" and "65535"
    // equal a received FFFF.
    return bits == Cut(static_cast<uint64_t>(number));
}

bool VariableHexCoded::IsBitSet(const unsigned char*, size_t, int, const std::string& bitText) const
{
    uint32_t bits = 0;
    return ReceivedBits(&bits) && TestBit(bits, layout_.widthBits, bitText);
}

int VariableHexCoded::SetValueText(const std::string& text, unsigned char* buffer, size_t bufferLength,
                                   size_t byteOffset) const
{
    const size_t size = static_cast<size_t>(layout_.wireSize);
    // The text must have exactly the wire size; it is neither padded nor shortened. No terminating
    // zero is written.
    if (!FitsInBuffer(buffer, bufferLength, byteOffset, size) || text.size() != size) {
        return 0;
    }
    std::memcpy(buffer + byteOffset, text.data(), size);
    return layout_.wireSize;
}

int VariableHexCoded::WriteNumber(int64_t value, unsigned char* buffer, size_t bufferLength, size_t byteOffset) const
{
    if (layout_.rawByteWrite) {
        if (!FitsInBuffer(buffer, bufferLength, byteOffset, static_cast<size_t>(layout_.wireSize))) {
            return 0;
        }
        // Only the low byte survives: -1 is written as FF and 256 as 00.
        buffer[byteOffset] = static_cast<unsigned char>(static_cast<uint64_t>(value) & 0xFFu);
        return 1;
    }
    // Zero-padded to the byte size; a text of another length than the
    // characters written is refused by SetValueText.
    char text[32];
    // The layout's bytes is a minimum width, not a limit: with bytes and wire size 2, 7 becomes
    // "07" and is accepted, while 123 stays three characters and is refused. The buffer holds the
    // longest int64_t text, 20 characters with its sign.
    std::snprintf(text, sizeof(text), "%0*" PRId64, layout_.bytes, value);
    return SetValueText(text, buffer, bufferLength, byteOffset);
}

int VariableHexCoded::SetValueInt(int value, unsigned char* buffer, size_t bufferLength, size_t byteOffset) const
{
    return WriteNumber(value, buffer, bufferLength, byteOffset);
}

int VariableHexCoded::SetValueLong(int64_t value, unsigned char* buffer, size_t bufferLength, size_t byteOffset) const
{
    return WriteNumber(value, buffer, bufferLength, byteOffset);
}

int32_t VariableHexCoded::ReadValue(const unsigned char* data, size_t length, int baseAddress, int* error) const
{
    const unsigned char* field = LocateField(data, length, baseAddress, 1, error);
    if (field == nullptr) {
        return 0;
    }
    int64_t number = 0;
    // The length is given explicitly because characters in the reply need not end with a zero.
    const std::string text(reinterpret_cast<const char*>(field), static_cast<size_t>(layout_.bytes));
    if (!ParseDecimalInteger(text, &number)) {
        // error is optional, so it is checked before the code is stored.
        if (error != nullptr) {
            *error = -3;
        }
        return 0;
    }
    if (layout_.lowByteRead) {
        // Two characters "-1" give 255 here, not -1.
        return static_cast<int32_t>(static_cast<uint64_t>(number) & 0xFFu);
    }
    return static_cast<int32_t>(number);
}

void VariableHexCoded::EvaluateErrorCode(const unsigned char* data, size_t length, int baseAddress,
                                         VariableList& occurring, VariableList& notOccurring,
                                         const std::shared_ptr<Variableinformation>& self)
{
    // Bit 0 means no flag was assigned. self is needed because the lists hold shared pointers,
    // which cannot be made from this alone.
    if (!layout_.bitFlag || GetReceivedText().empty() || GetBit() == 0 || !self) {
        return;
    }
    // A Bit outside the type's width tests as not set, so it is reported as not occurring.
    if (IsBitSet(data, length, baseAddress, std::to_string(GetBit()))) {
        occurring.push_back(self);
    } else {
        notOccurring.push_back(self);
    }
}

} // namespace tarn
