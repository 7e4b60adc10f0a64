/*
 * Reads, compares, tests and writes integer fields of a register frame, steered by the Layout row
 * given at construction. Reading locates the field, decodes it to zero-extended bits and applies
 * the sign last, so masks and bit tests work on the plain bits. Measured values then pass the
 * offset and the range check before they are handed on. Writing checks the room in the buffer
 * first and encodes last, so a refused write returns 0 without encoding anything.
 */
#include "device/variable/variable_integer.h"

#include "common/string_util.h"
#include "device/variable/variable_vocabulary.h"

namespace tarn {

namespace {

// The low width bits, sign-extended when isSigned; all 64 bits as they are
// for width 64.
int64_t Extend(uint64_t bits, int width, bool isSigned)
{
    // Shifting a 64-bit one by 64 would be undefined, so the full width leaves before the mask is
    // built.
    if (width >= 64) {
        return static_cast<int64_t>(bits);
    }
    const uint64_t mask = (uint64_t{1} << width) - 1;
    bits &= mask;
    // With width 16, FFFE has its top bit set and becomes -2 when signed; unsigned it stays 65534.
    if (isSigned && ((bits >> (width - 1)) & 1u) != 0) {
        bits |= ~mask;
    }
    return static_cast<int64_t>(bits);
}

} // namespace

// Only a reference to layout is kept, so the row must live longer than every variable built on it.
VariableInteger::VariableInteger(const Layout& layout, std::string name, std::string unit, int scaleFactor,
                                 std::string measurementId, int address)
    : Variableinformation(std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address),
      layout_(layout)
{
}

int VariableInteger::GetByteSize() const
{
    return layout_.bytes;
}

uint64_t VariableInteger::Decode(const unsigned char* field) const
{
    uint64_t bits = 0;
    if (layout_.wordSwapped) {
        // Registers in reverse order, each register most significant byte first.
        for (int word = layout_.bytes / 2 - 1; word >= 0; --word) {
            // For the four bytes 56 78 12 34, word 1 gives 1234 first and word 0 then makes it
            // 12345678.
            bits = (bits << 16) | (static_cast<uint64_t>(field[2 * word]) << 8) | field[2 * word + 1];
        }
        return bits;
    }
    for (int i = 0; i < layout_.bytes; ++i) {
        bits = (bits << 8) | field[i];
    }
    return bits;
}

// Stores just the low bits that fit the field and drops the rest: 70000 (hex 11170) in a two-byte
// field is written as 11 70, which reads back as 4464.
void VariableInteger::Encode(uint64_t bits, unsigned char* field) const
{
    // The mirror of Decode: the low word goes to the front. The width must be even here, as an odd
    // last byte would not be written.
    if (layout_.wordSwapped) {
        for (int word = 0; word < layout_.bytes / 2; ++word) {
            field[2 * word] = static_cast<unsigned char>(bits >> 8);
            field[2 * word + 1] = static_cast<unsigned char>(bits);
            bits >>= 16;
        }
        return;
    }
    for (int i = layout_.bytes - 1; i >= 0; --i) {
        field[i] = static_cast<unsigned char>(bits);
        bits >>= 8;
    }
}

bool VariableInteger::ReadBits(const unsigned char* data, size_t length, int baseAddress, uint64_t* bits,
                               int* error) const
{
    // On failure bits keeps its former value, so callers must test the result before using it.
    const unsigned char* field = LocateField(data, length, baseAddress, 2, error);
    if (field == nullptr) {
        return false;
    }
    *bits = Decode(field);
    return true;
}

bool VariableInteger::ParseMask(const std::string& text, uint64_t* mask) const
{
    // A register mask covers 16 bits at most; on a wider field it would clear everything above
    // them.
    if (layout_.registerMask) {
        uint32_t registerMask = 0;
        if (!NumberText::ParseRegisterMask(text, &registerMask)) {
            return false;
        }
        *mask = registerMask & 0xFFFFu;
        return true;
    }
    return NumberText::ParseInteger(text, layout_.textRange, layout_.lenientText, mask);
}

bool VariableInteger::ParseCompareText(const std::string& text, uint64_t* number) const
{
    if (NumberText::ParseInteger(text, layout_.textRange, layout_.lenientText, number)) {
        return true;
    }
    LogRefusal(kRefusedCompare, "compare value is not a number of the type [" + GetName() + "] [" + text + "]");
    return false;
}

bool VariableInteger::Matches(uint64_t fieldBits, uint64_t numberBits) const
{
    // Both sides are cut and extended before comparing, so a signed 16-bit field holding FFFF
    // equals the text "65535": each side becomes -1.
    return Extend(fieldBits, layout_.bytes * 8, layout_.isSigned) ==
           Extend(numberBits, layout_.compareBits, layout_.compareSigned);
}

void VariableInteger::SetMeasurementData(DeviceOperationInterface& device, const unsigned char* data, size_t length,
                                         int baseAddress) const
{
    uint64_t bits = 0;
    if (!layout_.measured || !ReadBits(data, length, baseAddress, &bits, nullptr)) {
        return;
    }
    const std::string& maskText = AttributeRef(kVarAttrBitmask);
    bool masked = false;
    if (!maskText.empty()) {
        uint64_t mask = 0;
        // The mask is applied before the sign. FFFE in a signed 16-bit field under mask 00FF gives
        // 254, not -2.
        if (ParseMask(maskText, &mask)) {
            bits &= mask;
            masked = true;
        } else {
            // An unreadable mask does not stop the report: the whole field is used and still
            // counts as unmasked.
            LogRefusal(kRefusedMask, "bitmask is not a number, ignored [" + GetName() + "] [" + maskText + "]");
        }
    }
    const int width = layout_.bytes * 8;
    // An unsigned 64-bit value must bypass Extend, whose signed result would turn values from 2^63
    // upwards negative.
    const double raw = (width == 64 && !layout_.isSigned) ? static_cast<double>(bits)
                                                          : static_cast<double>(Extend(bits, width, layout_.isSigned));
    // The offset is taken off before scaling, and the range check sees the shifted value: raw 250
    // with offset 50 is checked as 200.
    const double value = raw - GetVariableOffset();
    if (CheckRange(value)) {
        // A counter in a whole unsigned register wraps at its width.
        HandOnValue(device, GetScaleFactor(), value, !layout_.isSigned && !masked ? width : 0);
    }
}

bool VariableInteger::IsEqualValue(const unsigned char* data, size_t length, int baseAddress,
                                   const std::string& text) const
{
    uint64_t bits = 0;
    uint64_t number = 0;
    // The field is read before the text is parsed, so a field outside data logs no refusal of the
    // text. The bitmask attribute plays no part in the comparison.
    return layout_.measured && ReadBits(data, length, baseAddress, &bits, nullptr) && ParseCompareText(text, &number) &&
           Matches(bits, number);
}

bool VariableInteger::IsBitSet(const unsigned char* data, size_t length, int baseAddress,
                               const std::string& bitText) const
{
    uint64_t bits = 0;
    uint64_t number = 0;
    if (!layout_.measured || !ReadBits(data, length, baseAddress, &bits, nullptr) ||
        !ParseCompareText(bitText, &number)) {
        return false;
    }
    const int64_t bit = static_cast<int64_t>(number);
    // Bits count from 1 at the least significant end, so field 0004 has bit 3 set. Refusing 0 and
    // numbers beyond the width also keeps the shift below in range.
    if (bit < 1 || bit > layout_.bytes * 8) {
        return false;
    }
    return ((bits >> (bit - 1)) & 1u) != 0;
}

int VariableInteger::SetValueText(const std::string& text, unsigned char* buffer, size_t bufferLength,
                                  size_t byteOffset) const
{
    uint64_t number = 0;
    // Both checks come before Encode, so text that is no number leaves the field's old bytes in
    // place.
    if (!FitsInBuffer(buffer, bufferLength, byteOffset, static_cast<size_t>(layout_.bytes)) ||
        !NumberText::ParseInteger(text, layout_.textRange, layout_.lenientText, &number)) {
        return 0;
    }
    Encode(number, buffer + byteOffset);
    return layout_.bytes;
}

int VariableInteger::WriteRaw(int64_t value, unsigned char* buffer, size_t bufferLength, size_t byteOffset) const
{
    if (!FitsInBuffer(buffer, bufferLength, byteOffset, static_cast<size_t>(layout_.bytes))) {
        return 0;
    }
    Encode(static_cast<uint64_t>(value), buffer + byteOffset);
    return layout_.bytes;
}

int VariableInteger::SetValueInt(int value, unsigned char* buffer, size_t bufferLength, size_t byteOffset) const
{
    // Raw types skip number text altogether: -2 in a two-byte field is written as FF FE. Other
    // types leave the conversion to the base class.
    if (layout_.rawIntWrite) {
        return WriteRaw(value, buffer, bufferLength, byteOffset);
    }
    return Variableinformation::SetValueInt(value, buffer, bufferLength, byteOffset);
}

int VariableInteger::SetValueLong(int64_t value, unsigned char* buffer, size_t bufferLength, size_t byteOffset) const
{
    if (layout_.rawIntWrite) {
        return WriteRaw(value, buffer, bufferLength, byteOffset);
    }
    return Variableinformation::SetValueLong(value, buffer, bufferLength, byteOffset);
}

int32_t VariableInteger::ReadValue(const unsigned char* data, size_t length, int baseAddress, int* error) const
{
    // The address step comes from the layout here, while ReadBits has it fixed at two bytes.
    const unsigned char* field = LocateField(data, length, baseAddress, layout_.readValueBytesPerAddress, error);
    if (field == nullptr) {
        return 0;
    }
    const int64_t value = Extend(Decode(field), layout_.bytes * 8, layout_.isSigned);
    // Wider values lose their upper half: hex 100000005 is returned as 5.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

void VariableInteger::EvaluateErrorCode(const unsigned char* data, size_t length, int baseAddress,
                                        VariableList& occurring, VariableList& notOccurring,
                                        const std::shared_ptr<Variableinformation>& self)
{
    uint64_t bits = 0;
    if (layout_.indexRule == IndexRule::kNone || !ReadBits(data, length, baseAddress, &bits, nullptr)) {
        return;
    }
    // An error code list takes precedence; the variable's own index is then not looked at.
    if (!AttributeRef(kVarAttrErrCodeList).empty()) {
        EvaluateErrorCodeList(data, length, baseAddress, occurring, notOccurring);
        return;
    }
    const std::string& indexText = AttributeRef(kVarAttrIndex);
    int error = 0;
    const int64_t index = layout_.indexRule == IndexRule::kInt32 ? StringUtil::ToInt(indexText, &error)
                                                                 : StringUtil::ToInt64(indexText, &error);
    // Without a usable index the variable enters neither list. An empty index is passed over
    // silently, other text is logged.
    if (error != 0) {
        if (!indexText.empty()) {
            LogRefusal(kRefusedIndex,
                       "error index is not a number of the type [" + GetName() + "] [" + indexText + "]");
        }
        return;
    }
    // The index follows the same width rule as compare texts, and the variable lands in exactly
    // one of the two lists.
    if (Matches(bits, static_cast<uint64_t>(index))) {
        occurring.push_back(self);
    } else {
        notOccurring.push_back(self);
    }
}

} // namespace tarn
