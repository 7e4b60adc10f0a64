/*
 * Converts four-byte floating-point fields between their bytes and a number, for measurements,
 * comparisons and requests. A measurement passes through mask, offset, range check and scaling, in
 * that order, before it is handed to the device. A comparison uses the plain decoded number and
 * skips all of these steps.
 */
#include "device/variable/variable_float.h"

#include <cstring>

#include "common/unit_utility.h"
#include "device/variable/number_text.h"
#include "device/variable/variable_vocabulary.h"

namespace tarn {

namespace {

// Decoded values reach the device in thousandths.
const int kReportedScale = 3;

float FromPattern(uint32_t pattern)
{
    float value = 0.0f;
    // Copying the bytes keeps the bit pattern, where a cast would convert the integer's value:
    // 0x3F800000 becomes 1.0.
    std::memcpy(&value, &pattern, sizeof value);
    return value;
}

uint32_t ToPattern(float value)
{
    uint32_t pattern = 0;
    std::memcpy(&pattern, &value, sizeof pattern);
    return pattern;
}

} // namespace

VariableFloat::VariableFloat(std::string name, std::string unit, int scaleFactor, std::string measurementId,
                             int address)
    : Variableinformation(std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

int VariableFloat::GetByteSize() const
{
    return 4;
}

bool VariableFloat::ReadPattern(const unsigned char* data, size_t length, int baseAddress, uint32_t* pattern) const
{
    const unsigned char* field = LocateField(data, length, baseAddress, 2, nullptr);
    if (field == nullptr) {
        return false;
    }
    *pattern = (static_cast<uint32_t>(field[0]) << 24) | (static_cast<uint32_t>(field[1]) << 16) |
               (static_cast<uint32_t>(field[2]) << 8) | field[3];
    return true;
}

void VariableFloat::SetMeasurementData(DeviceOperationInterface& device, const unsigned char* data, size_t length,
                                       int baseAddress) const
{
    uint32_t pattern = 0;
    if (!ReadPattern(data, length, baseAddress, &pattern)) {
        return;
    }
    // The mask works on the raw pattern, before it is read as a number: 2147483647 clears the sign
    // bit and turns -1.5 into 1.5. A mask that cannot be parsed is logged and the value goes on
    // unmasked.
    const std::string& maskText = AttributeRef(kVarAttrBitmask);
    if (!maskText.empty()) {
        uint64_t mask = 0;
        if (NumberText::ParseInteger(maskText, NumberText::Range::kInt32, false, &mask)) {
            pattern &= static_cast<uint32_t>(mask);
        } else {
            LogRefusal(kRefusedMask, "bitmask is not a number, ignored [" + GetName() + "] [" + maskText + "]");
        }
    }
    // The offset comes off first, so the range limits apply to the corrected but still unscaled
    // value.
    double value = static_cast<double>(FromPattern(pattern)) - GetVariableOffset();
    if (!CheckRange(value)) {
        return;
    }
    // Scale factor 0 leaves the value as it is. The factor of 1000 below must stay in step with
    // kReportedScale: 1.234 is handed on as 1234 with scale 3.
    if (GetScaleFactor() != 0) {
        value = UnitUtility::ScaleDown(GetScaleFactor(), value);
    }
    // HandOnValue drops a NaN or infinite pattern, and an overflow of the scaling.
    HandOnValue(device, kReportedScale, value * 1000.0);
}

bool VariableFloat::IsEqualValue(const unsigned char* data, size_t length, int baseAddress,
                                 const std::string& text) const
{
    uint32_t pattern = 0;
    float number = 0.0f;
    if (!ReadPattern(data, length, baseAddress, &pattern)) {
        return false;
    }
    if (!NumberText::ParseFloat(text, &number)) {
        LogRefusal(kRefusedCompare, "compare value is not a number [" + GetName() + "] [" + text + "]");
        return false;
    }
    // Both sides are single precision, so the text "0.1" can match a field holding the nearest
    // float. There is no tolerance, and a NaN field equals nothing.
    return FromPattern(pattern) == number;
}

int VariableFloat::SetValueText(const std::string& text, unsigned char* buffer, size_t bufferLength,
                                size_t byteOffset) const
{
    float number = 0.0f;
    // Room and text are both checked before the first byte is written, so a refusal returns 0 and
    // leaves the buffer unchanged.
    if (!FitsInBuffer(buffer, bufferLength, byteOffset, 4) || !NumberText::ParseFloat(text, &number)) {
        return 0;
    }
    const uint32_t pattern = ToPattern(number);
    unsigned char* field = buffer + byteOffset;
    // Most significant byte first, mirroring ReadPattern: 1.0 is written as 3F 80 00 00.
    field[0] = static_cast<unsigned char>(pattern >> 24);
    field[1] = static_cast<unsigned char>(pattern >> 16);
    field[2] = static_cast<unsigned char>(pattern >> 8);
    field[3] = static_cast<unsigned char>(pattern);
    return 4;
}

std::unique_ptr<Variableinformation> VariableFloat::Clone() const
{
    return std::make_unique<VariableFloat>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(), GetAddress());
}

} // namespace tarn
