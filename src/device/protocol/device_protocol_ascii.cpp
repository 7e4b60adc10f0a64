/*
 * Builds request frames and takes replies apart, both driven by a definition's field list.
 * Building lets each field write itself into one block sized beforehand and computes the check
 * code over the bytes written so far. Parsing verifies the code first, walks the header to the
 * data field, then spreads the data part over the variables at successive addresses. The received
 * texts live in the definition's variables, which each parse clears, so they must be read before
 * the next parse with that definition.
 */
#include "device/protocol/device_protocol_ascii.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/check_sum.h"
#include "common/constants.h"
#include "common/string_util.h"
#include "device/device_definition_interface.h"
#include "device/device_operation_interface.h"
#include "device/protocol/device_protocol_frame.h"
#include "device/variable/variable_unit.h"
#include "device/variables.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

const std::string kTag = "DeviceProtocolASCII";

constexpr size_t kCountSize = DeviceProtocolFrame::kCountSize;

// A new form needs a case in FormOf, CodeSize and ComputeCode, and also in CheckFrameCode and
// ParseResponse when its place in the frame differs from the two-character forms.
enum class CheckForm
{
    kNone,
    kBcc1,
    kBcc2,
    kBcc3,
    kBcc4,
};

// A name that matches none gives kNone: requests are then built without a code, while
// CheckFrameCode turns down every reply.
CheckForm FormOf(const std::string& checkName)
{
    if (StringUtil::ICompare(checkName, kVarCheckBcc1) == 0) return CheckForm::kBcc1;
    if (StringUtil::ICompare(checkName, kVarCheckBcc2) == 0) return CheckForm::kBcc2;
    if (StringUtil::ICompare(checkName, kVarCheckBcc3) == 0) return CheckForm::kBcc3;
    if (StringUtil::ICompare(checkName, kVarCheckBcc4) == 0) return CheckForm::kBcc4;
    return CheckForm::kNone;
}

// Characters the code occupies in a frame.
size_t CodeSize(CheckForm form)
{
    switch (form) {
    case CheckForm::kBcc1:
        return 1;
    case CheckForm::kBcc2:
    case CheckForm::kBcc3:
    case CheckForm::kBcc4:
        return 2;
    case CheckForm::kNone:
        break;
    }
    return 0;
}

// The code over frame[0, length) into code[0, CodeSize); false when none.
bool ComputeCode(CheckForm form, const unsigned char* frame, size_t length, unsigned char code[2])
{
    std::shared_ptr<ByteDataHolder> hex;
    switch (form) {
    case CheckForm::kBcc1:
        code[0] = static_cast<unsigned char>(CheckSum::Xor7Bit(frame, length));
        return true;
    case CheckForm::kBcc2:
        hex = CheckSum::SumHexSkipFirst(frame, length, true);
        break;
    case CheckForm::kBcc3:
        hex = CheckSum::SumHex(frame, length, true);
        break;
    case CheckForm::kBcc4:
        hex = CheckSum::Xor7BitHex(frame, length, true);
        break;
    case CheckForm::kNone:
        return false;
    }
    // Callers copy or compare exactly two characters, so any other length counts as no code.
    if (!hex || hex->data == nullptr || hex->size != 2) {
        return false;
    }
    std::memcpy(code, hex->data, 2);
    return true;
}

// Casting -1 straight to size_t would give a huge length; a negative size counts as 0 instead.
size_t NonNegative(int size)
{
    return size > 0 ? static_cast<size_t>(size) : 0;
}

// Room a field may fill: the wider of its two sizes, and for the check field
// at least its code.
size_t ReservedSize(const Variableinformation& field, CheckForm form)
{
    size_t size = std::max(NonNegative(field.GetSize()), NonNegative(field.GetByteSize()));
    if (field.IsErrorCheck()) {
        // A check field defined with size 1 under a two-character form still reserves 2.
        size = std::max(size, CodeSize(form));
    }
    return size;
}

bool IsDataField(const Variableinformation& field)
{
    return field.IsData() || field.IsCsv() || field.IsUnknownBinary();
}

// Characters of the fixed-width text of one variable.
size_t FixedWidth(const Variableinformation& variable)
{
    // With 4 bytes a string takes 2 * 4 / 4 = 2 characters and any other variable 8. The division
    // comes last and rounds down, so a string of 1 byte has width 0.
    const size_t bytes = NonNegative(variable.GetByteSize());
    return variable.IsString() ? 2 * bytes / 4 : 2 * bytes;
}

// What the layout's data field makes of the data part; kNone without one.
FrameParseResult::DataKind DataKindOf(const VariableList& fields)
{
    for (const auto& field : fields) {
        if (!field || !IsDataField(*field)) {
            continue;
        }
        // CSV is asked first, as in ParseResponse, so the reported kind agrees with the parser
        // chosen there.
        if (field->IsCsv() || !field->IsUnknownBinary()) {
            return FrameParseResult::DataKind::kTextFields;
        }
        return FrameParseResult::DataKind::kBytes;
    }
    return FrameParseResult::DataKind::kNone;
}

// The pieces between the commas, every empty one kept: n commas give n + 1
// pieces, so a trailing comma still names a last address.
std::vector<std::string> CsvPieces(const std::string& text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    // Added even when nothing follows the last comma: "12,,7" gives "12", "" and "7", and an empty
    // text gives one empty piece.
    pieces.push_back(text.substr(start));
    return pieces;
}

// Callers count addresses in 64 bits, so the range is tested before narrowing to int. Null stands
// for no variables at all, an address out of range and an address without variables alike.
const VariableList* VariablesAt(const Variables* variables, int64_t address)
{
    if (variables == nullptr || address < INT_MIN || address > INT_MAX) {
        return nullptr;
    }
    const VariableList& found = variables->GetVariablesAt(static_cast<int>(address));
    return found.empty() ? nullptr : &found;
}

// Hands one received text to a variable, then applies it as a unit flag.
void Receive(const Variables* variables, Variableinformation& variable, const std::string& text)
{
    variable.SetReceivedText(text);
    if (variable.IsUnit()) {
        DeviceProtocolASCII::ApplyUnit(variables, variable);
    }
}

// Works in two passes over the fields: the first adds up the room to reserve, the second writes.
// The frame starts behind the count at the head of the block.
std::shared_ptr<ByteDataHolder> BuildBlock(DeviceOperationInterface& device, const std::string& protocol,
                                           const std::string& checkName, const QueryInterface& query,
                                           const VariableList& fields, bool zeroFirstByte)
{
    const CheckForm form = FormOf(checkName);
    size_t reserved = 0;
    for (const auto& field : fields) {
        if (field) {
            reserved += ReservedSize(*field, form);
        }
    }
    auto block = DeviceProtocolFrame::NewBlock(kTag, reserved);
    if (!block) {
        return nullptr;
    }
    unsigned char* frame = block->data + kCountSize;
    size_t frameLength = 0;
    bool first = true;
    for (const auto& field : fields) {
        if (!field) {
            continue;
        }
        // This is all the room left, not the field's own share: with reserves of 2, 4 and 2 and 2
        // bytes written, the second field is offered 6.
        const size_t capacity = reserved - frameLength;
        if (field->IsErrorCheck()) {
            unsigned char code[2] = {0, 0};
            const size_t size = CodeSize(form);
            // The code covers only what stands before it, so fields after the check field are not
            // included. Without a form, or without room, the frame goes on with no code.
            if (size > 0 && size <= capacity && ComputeCode(form, frame, frameLength, code)) {
                std::memcpy(frame + frameLength, code, size);
                frameLength += size;
            }
            continue;
        }
        const size_t start = frameLength;
        const int written =
            field->BuildRequestField(frame + start, capacity, device, query, protocol, checkName, frame, frameLength);
        // A result of 0, a negative one or one above the capacity leaves the length as it was, so
        // the next field starts at the same place and overwrites what was put there.
        if (written > 0 && static_cast<size_t>(written) <= capacity) {
            frameLength += static_cast<size_t>(written);
        }
        // Applies to the first field that is not a check field, and happens before a later check
        // field is reached, so the code is computed over the zero.
        if (first && zeroFirstByte && start < reserved) {
            frame[start] = 0;
        }
        first = false;
    }
    // Fields may write less than they reserved, so the real length is recorded instead of the
    // reserved one.
    DeviceProtocolFrame::WriteFrameLength(*block, frameLength);
    return block;
}

} // namespace

std::shared_ptr<ByteDataHolder> DeviceProtocolASCII::BuildRequest(DeviceOperationInterface& device,
                                                                  const std::string& protocol,
                                                                  const std::string& checkName,
                                                                  const QueryInterface& query,
                                                                  const VariableList& fields)
{
    return BuildBlock(device, protocol, checkName, query, fields, false);
}

std::shared_ptr<ByteDataHolder> DeviceProtocolASCII::BuildRequestSC(DeviceOperationInterface& device,
                                                                    const std::string& protocol,
                                                                    const std::string& checkName,
                                                                    const QueryInterface& query,
                                                                    const VariableList& fields)
{
    return BuildBlock(device, protocol, checkName, query, fields, true);
}

// Adds the defined sizes from the last field back to and including the last check field. For data,
// a field of 1, a check field of 2 and a closing field of 2 the result is 4; the field of 1 is not
// counted. Without a check field every field is added.
int DeviceProtocolASCII::GetTrailerLength(const VariableList& fields)
{
    int64_t total = 0;
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        if (!*it) {
            continue;
        }
        total += NonNegative((*it)->GetSize());
        if ((*it)->IsErrorCheck()) {
            break;
        }
    }
    return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

bool DeviceProtocolASCII::CheckFrameCode(const unsigned char* data, size_t length, const std::string& checkName,
                                         const VariableList& fields)
{
    if (data == nullptr || length == 0) {
        return false;
    }
    const CheckForm form = FormOf(checkName);
    unsigned char code[2] = {0, 0};
    // This form expects its code in the very last byte, whatever the layout says: in a frame of 10
    // bytes the code over the first 9 is compared with data[9]. The length test above keeps length
    // - 1 from wrapping.
    if (form == CheckForm::kBcc1) {
        return ComputeCode(form, data, length - 1, code) && code[0] == data[length - 1];
    }
    if (form == CheckForm::kNone) {
        return false;
    }
    // The two code characters stand right before the rest of the trailer.
    const size_t trailer = static_cast<size_t>(GetTrailerLength(fields));
    // These limits keep both code characters inside the frame and the subtraction below from
    // wrapping. With length 20 and trailer 4, the code over bytes 0 to 15 is compared with bytes
    // 16 and 17.
    if (trailer < 2 || trailer > length) {
        return false;
    }
    const size_t at = length - trailer;
    return ComputeCode(form, data, at, code) && code[0] == data[at] && code[1] == data[at + 1];
}

std::shared_ptr<FrameParseResult> DeviceProtocolASCII::ParseResponse(const DeviceOperationInterface& device,
                                                                     const std::string& protocol,
                                                                     const std::string& checkName,
                                                                     const unsigned char* data, size_t length,
                                                                     const VariableList& fields, int baseAddress)
{
    (void)protocol;
    auto result = std::make_shared<FrameParseResult>();
    // Known before the walk, so a frame that ends before its data field
    // still counts as one without the fields it must fill.
    result->dataKind = DataKindOf(fields);
    const DeviceDefinitionInterface* definition = device.GetDeviceOperation();
    const Variables* variables = definition != nullptr ? definition->GetVariables() : nullptr;
    // Cleared before the code is checked, so a refused frame does not leave the texts of the
    // previous reply behind.
    if (variables != nullptr) {
        variables->ClearReceivedTexts();
    }
    const std::string notMatched = "[" + device.GetPhysicalId() + "] Error check not match.";
    if (!CheckFrameCode(data, length, checkName, fields)) {
        result->checkError = true;
        LoggerLog::Debug(kTag, notMatched);
        return result;
    }

    size_t offset = 0;
    const Variableinformation* dataField = nullptr;
    for (const auto& field : fields) {
        if (DeviceProtocolFrame::Skips(field, offset, length)) {
            continue;
        }
        if (field->IsSlaveAddress()) {
            // A reply from another address is reported through the same flag as a wrong code; only
            // the log tells them apart.
            if (DeviceProtocolFrame::ReadHeaderField(*field, data, length, offset) != device.GetModbusAddress()) {
                LoggerLog::Debug(kTag, "SlaveAddress is not match ");
                result->checkError = true;
                LoggerLog::Debug(kTag, notMatched);
                return result;
            }
            offset += NonNegative(field->GetSize());
        } else if (IsDataField(*field)) {
            // The first data field ends the walk. Fields behind it matter only through the trailer
            // length.
            dataField = field.get();
            break;
        } else {
            // Other header fields are stepped over by their defined size; their content is not
            // compared.
            offset += NonNegative(field->GetSize());
        }
    }
    // Reached when the layout has no data field or the frame ended before it; dataKind tells
    // which. Neither sets checkError here, and data and frameLength keep their initial values.
    if (dataField == nullptr) {
        return result;
    }

    const int64_t trailer = GetTrailerLength(fields);
    const CheckForm form = FormOf(checkName);
    // Signed, so that a header and trailer which overlap in a short frame show up as a negative
    // rest. With length 20, offset 3 and trailer 4, kBcc1 leaves 15, kBcc3 leaves 12 and the other
    // forms 13. The first two also drop the character just before the code.
    int64_t rest = static_cast<int64_t>(length) - static_cast<int64_t>(offset);
    if (form == CheckForm::kBcc1) {
        rest -= 2;
    } else if (form == CheckForm::kBcc3) {
        rest -= trailer + 1;
    } else {
        rest -= trailer;
    }
    if (rest < 0) {
        result->checkError = true;
        LoggerLog::Debug(kTag, notMatched);
        return result;
    }
    const size_t partLength = static_cast<size_t>(rest);
    // Points into the caller's buffer without copying, so the result's data is valid only as long
    // as that buffer.
    const unsigned char* part = partLength > 0 ? data + offset : nullptr;
    if (LoggerLog::IsDebugEnabled()) {
        LoggerLog::Debug(kTag, "Receive data is [" + StringUtil::BytesToString(part, partLength) + "]");
    }
    bool ok = false;
    if (dataField->IsCsv()) {
        ok = ParseCsvData(variables, part, partLength, baseAddress, result.get());
    } else if (dataField->IsUnknownBinary()) {
        // Raw bytes are left to the caller; no variable receives a text.
        ok = true;
    } else {
        ok = ParseFixedData(variables, part, partLength, baseAddress, result.get());
    }
    result->data = part;
    result->dataLength = partLength;
    // After a failed parse the data part is still handed over, and variables reached before the
    // failure keep their new texts.
    result->checkError = !ok;
    result->frameLength = length;
    return result;
}

// Piece by piece, the address goes up by one and every variable there receives the same text. With
// base 100, "12,,7" puts "12" at 100, an empty text at 101 and "7" at 102, and fieldsFilled grows
// by 3: it counts addresses, not variables.
bool DeviceProtocolASCII::ParseCsvData(const Variables* variables, const unsigned char* data, size_t length,
                                       int baseAddress, FrameParseResult* filled)
{
    int64_t address = baseAddress;
    for (const auto& piece : CsvPieces(StringUtil::BytesToString(data, length))) {
        const VariableList* at = VariablesAt(variables, address);
        // A piece with no variable to take it fails the reply. Fewer pieces than defined addresses
        // do not; only the count shows it.
        if (at == nullptr) {
            LoggerLog::Warn(kTag, "CSV DeviceXml VariableInfo address is skipped.");
            return false;
        }
        for (const auto& variable : *at) {
            Receive(variables, *variable, piece);
        }
        if (filled != nullptr) {
            ++filled->fieldsFilled;
        }
        ++address;
    }
    return true;
}

// Cuts the data into pieces whose widths come from the variables, one piece per address. With 6
// characters and two addresses of width 4, the first takes 4 and the second finds 2 left, so
// fieldsFilled grows by 1 and fieldCut is set.
bool DeviceProtocolASCII::ParseFixedData(const Variables* variables, const unsigned char* data, size_t length,
                                         int baseAddress, FrameParseResult* filled)
{
    size_t position = 0;
    int64_t address = baseAddress;
    // The address moves on even when a width of 0 consumes nothing, so the loop still ends, at the
    // latest at an address without variables.
    while (position < length) {
        const VariableList* at = VariablesAt(variables, address);
        if (at == nullptr) {
            LoggerLog::Warn(kTag,
                            "UnknownData DeviceXml VariableInfo address is skipped. [" + std::to_string(address) + "]");
            return false;
        }
        std::string text;
        for (const auto& variable : *at) {
            // The first variable with a width above 0 cuts the piece; those after it at this
            // address share the text and consume nothing more.
            if (text.empty() && position < length) {
                // The width is checked against the characters left before a
                // piece is cut: a part of a field is no value.
                const size_t width = FixedWidth(*variable);
                if (width > length - position) {
                    LoggerLog::Debug(kTag, "Fixed data ends inside a field. [" + std::to_string(address) + "] [" +
                                               std::to_string(length - position) + "/" + std::to_string(width) + "]");
                    if (filled != nullptr) {
                        filled->fieldCut = true;
                    }
                    // A cut field is not a check error: the values before it stand, and fieldCut
                    // carries the news.
                    return true;
                }
                text = StringUtil::BytesToString(data + position, width);
                position += width;
            }
            Receive(variables, *variable, text);
        }
        if (filled != nullptr) {
            ++filled->fieldsFilled;
        }
        ++address;
    }
    return true;
}

// The unit given out is the flag variable's default value, not its received text. A flag that is
// not set changes nothing, so several flags can name one target; if more than one is set, the last
// applied wins.
void DeviceProtocolASCII::ApplyUnit(const Variables* variables, const Variableinformation& unitVariable)
{
    const auto* unit = dynamic_cast<const VariableUnit*>(&unitVariable);
    if (variables == nullptr || unit == nullptr || !unit->IsUnitBitSet()) {
        return;
    }
    for (const auto& target : variables->GetVariablesAt(unitVariable.GetTarget())) {
        target->SetUnit(unitVariable.GetDefaultValue());
    }
}

} // namespace tarn
