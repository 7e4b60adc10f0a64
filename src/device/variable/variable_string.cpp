/*
 * Handles a text field that has two possible sources: the received text held by the variable and
 * the bytes of the frame. Measuring, bit tests and error evaluation work from the received text
 * alone and do nothing without it. Comparison prefers it too, but falls back to ReadString, which
 * takes the field's size from GetByteSize.
 */
#include "device/variable/variable_string.h"

#include <cstdint>
#include <cstring>

#include "common/string_util.h"
#include "device/variable/variable_vocabulary.h"

namespace tarn {

namespace {

// The text without its trailing run of characters other than the digits 0
// to 9 (a unit such as "kW"), then without surrounding white space.
std::string NumberPart(const std::string& text)
{
    // "12.5 kW" is cut to "12.5", and a text without digits ends up empty.
    size_t end = text.size();
    while (end > 0 && (text[end - 1] < '0' || text[end - 1] > '9')) {
        --end;
    }
    return StringUtil::Trim(text.substr(0, end));
}

} // namespace

VariableString::VariableString(std::string name, std::string unit, int scaleFactor, std::string measurementId,
                               int address)
    : Variableinformation(std::move(name), std::move(unit), scaleFactor, std::move(measurementId), address)
{
}

int VariableString::GetByteSize() const
{
    const std::string& number = AttributeRef(kVarAttrNumber);
    if (number.empty()) {
        return 0;
    }
    const int registers = StringUtil::ToInt(number);
    // 256 registers give 512 bytes, 257 give 0. The upper limit also keeps the doubling from
    // overflowing.
    return registers > 0 && registers <= kMaxRegisters ? 2 * registers : 0;
}

void VariableString::SetMeasurementData(DeviceOperationInterface& device, const unsigned char*, size_t, int) const
{
    if (GetReceivedText().empty()) {
        return;
    }
    int error = 0;
    const double number = StringUtil::ToDouble(NumberPart(GetReceivedText()), &error);
    // Text that does not convert is dropped without a report, so no false zero is handed on.
    if (error != 0) {
        return;
    }
    const double value = number - GetVariableOffset();
    if (CheckRange(value)) {
        HandOnValue(device, GetScaleFactor(), value);
    }
}

bool VariableString::IsEqualValue(const unsigned char* data, size_t length, int baseAddress,
                                  const std::string& text) const
{
    const std::string received = GetReceivedText();
    const std::string value = received.empty() ? ReadString(data, length, baseAddress) : received;
    // An empty value equals nothing, not even an empty text, so an unreadable field cannot count
    // as a match.
    return !value.empty() && value == text;
}

bool VariableString::IsBitSet(const unsigned char*, size_t, int, const std::string& bitText) const
{
    if (GetReceivedText().empty()) {
        return false;
    }
    int error = 0;
    const int value = StringUtil::ToInt(GetReceivedText(), &error);
    const int n = StringUtil::ToInt(bitText, &error);
    if (error != 0 || n < 1 || n > 32) {
        return false;
    }
    // Bit 1 is the lowest, so received text "5" has bits 1 and 3 set. The unsigned cast lets bit
    // 32 be tested on negative numbers as well.
    return (static_cast<uint32_t>(value) >> (n - 1) & 1u) != 0;
}

void VariableString::EvaluateErrorCode(const unsigned char* data, size_t length, int baseAddress,
                                       VariableList& occurring, VariableList& notOccurring,
                                       const std::shared_ptr<Variableinformation>& self)
{
    // Without a reply both lists stay as they are: the error counts neither as occurring nor as
    // gone.
    if (GetReceivedText().empty()) {
        return;
    }
    if (!GetErrCodeList().empty()) {
        EvaluateErrorCodeList(data, length, baseAddress, occurring, notOccurring);
        return;
    }
    // The reply itself becomes the error code, and it is stored even when self is empty. This path
    // never adds to notOccurring.
    SetAttribute(kVarAttrErrCode, GetReceivedText());
    if (self) {
        occurring.push_back(self);
    }
}

bool VariableString::HasErrorCode() const
{
    return !AttributeRef(kVarAttrErrLevel).empty() || !AttributeRef(kVarAttrErrCodeListId).empty();
}

std::unique_ptr<Variableinformation> VariableString::Clone() const
{
    return std::make_unique<VariableString>(GetName(), GetUnit(), GetScaleFactor(), GetMeasurementId(),
                                            GetAddress());
}

std::string VariableString::ReadString(const unsigned char* data, size_t length, int baseAddress) const
{
    const size_t size = static_cast<size_t>(GetByteSize());
    const unsigned char* field = LocateField(data, length, baseAddress, 2, nullptr);
    // A size of 0 stands for a missing or refused "Number" and gives an empty string.
    if (field == nullptr || size == 0) {
        return std::string();
    }
    // The search stops at the field's end, since text filling the whole field has no zero byte.
    // Bytes 41 42 00 00 give "AB".
    const void* zero = std::memchr(field, 0, size);
    const size_t used = zero == nullptr ? size : static_cast<size_t>(static_cast<const unsigned char*>(zero) - field);
    return std::string(reinterpret_cast<const char*>(field), used);
}

} // namespace tarn
