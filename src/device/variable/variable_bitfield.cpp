/*
 * Reads a one- or two-byte status field out of a register reply and answers questions about its
 * bits. Bit tests and error evaluation both go through ReadField, so a field that cannot be
 * located gives false or leaves both lists untouched. EvaluateErrorCode reports the bits added
 * through AddBitVariable, and the lists then share ownership of them with the field.
 */
#include "device/variable/variable_bitfield.h"

#include "device/variable/number_text.h"
#include "device/variable/variable_bit.h"

namespace tarn {

VariableBitfield::VariableBitfield(int bytes, std::string name, std::string unit, int scaleFactor,
                                   std::string measurementId, int address)
    : Variableinformation(std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address),
      bytes_(bytes)
{
}

int VariableBitfield::GetByteSize() const
{
    return bytes_;
}

bool VariableBitfield::ReadField(const unsigned char* data, size_t length, int baseAddress, uint16_t* value) const
{
    int error = 0;
    const unsigned char* field = LocateField(data, length, baseAddress, 2, &error);
    if (field == nullptr) {
        return false;
    }
    *value = bytes_ == 1 ? field[0] : static_cast<uint16_t>(field[0] << 8 | field[1]);
    return true;
}

// The text is a bit number, not a field value: "3" matches a field holding 4, because its third
// bit is set.
bool VariableBitfield::IsEqualValue(const unsigned char* data, size_t length, int baseAddress,
                                    const std::string& text) const
{
    uint64_t bits = 0;
    if (!NumberText::ParseInteger(text, NumberText::Range::kInt64, false, &bits)) {
        return false;
    }
    // The bit number is taken modulo 256, as a byte.
    const int n = static_cast<int>(bits & 0xFFu);
    uint16_t value = 0;
    if (!ReadField(data, length, baseAddress, &value)) {
        return false;
    }
    // The limits on n are tested before the shift, since n of 0 would shift by -1. A text of "9"
    // is false for a one-byte field, and 257 counts as bit 1.
    return n >= 1 && n <= bytes_ * 8 && (value >> (n - 1) & 1u) != 0;
}

bool VariableBitfield::IsBitSet(const unsigned char* data, size_t length, int baseAddress,
                                const std::string& bitText) const
{
    return IsEqualValue(data, length, baseAddress, bitText);
}

void VariableBitfield::EvaluateErrorCode(const unsigned char* data, size_t length, int baseAddress,
                                         VariableList& occurring, VariableList& notOccurring,
                                         const std::shared_ptr<Variableinformation>&)
{
    uint16_t value = 0;
    if (!ReadField(data, length, baseAddress, &value)) {
        return;
    }
    // Least significant byte first, so bit numbers count from the value's
    // least significant bit.
    const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFFu), static_cast<unsigned char>(value >> 8)};
    // A two-byte value of 0x0100 is laid out as 00 01, so Bit 9 is occurring. A Bit beyond the
    // field's width goes to notOccurring.
    for (const auto& bit : bits_) {
        if (bit->IsBitSetIn(bytes, static_cast<size_t>(bytes_))) {
            occurring.push_back(bit);
        } else {
            notOccurring.push_back(bit);
        }
    }
}

void VariableBitfield::AddBitVariable(const std::shared_ptr<VariableBit>& bit)
{
    // A null bit is dropped here because the loops over bits_ dereference their entries without a
    // check.
    if (bit) {
        bits_.push_back(bit);
    }
}

bool VariableBitfield::HasErrorCode() const
{
    for (const auto& bit : bits_) {
        if (bit->HasErrorCode()) {
            return true;
        }
    }
    return false;
}

} // namespace tarn
