// Walks arbitrary bytes as an ASCII reply and decodes what it hands to the
// variables when the data part is whole, as the response check does. The
// first input byte picks the check form (bits 0-1), the layout (bits 2-3:
// fixed-width, CSV, binary with the code last) and the base address (bits
// 4-7), the rest is the frame. Traps when a fixed-width variable got a text
// other than its whole field, or when a data part passes as whole without
// the width of every field asked.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/protocol/device_protocol_ascii.h"
#include "device/protocol/reply_data_check.h"
#include "fuzz_definition.h"

namespace {

// Characters of a variable's fixed-width field, as the types define them:
// two a byte, a string's count of characters.
size_t FieldWidth(const tarn::Variableinformation& variable)
{
    const size_t bytes = variable.GetByteSize() > 0 ? static_cast<size_t>(variable.GetByteSize()) : 0;
    return variable.IsString() ? 2 * bytes / 4 : 2 * bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    static tarn::fuzz::Definition definition;
    static const std::string kCheckNames[] = {"BCC-1", "BCC-2", "BCC-3", "BCC-4"};
    if (size == 0) {
        return 0;
    }
    const unsigned selector = input[0];
    const tarn::VariableList* layouts[] = {&definition.asciiFixed, &definition.asciiCsv, &definition.asciiCodeLast};
    const tarn::VariableList& fields = *layouts[((selector >> 2) & 3) % 3];
    const int baseAddress = static_cast<int>(selector >> 4) - 2;
    // A copy of exactly the frame's size, so that any read past it is caught.
    const std::vector<unsigned char> frame(input + 1, input + size);
    tarn::fuzz::Device device(definition);
    const auto result = tarn::DeviceProtocolASCII::ParseResponse(device, "ASCII", kCheckNames[selector & 3],
                                                                 frame.data(), frame.size(), fields, baseAddress);
    tarn::fuzz::Touch(result);
    const tarn::Variables* variables = definition.GetVariables();
    if (!result || variables == nullptr) {
        return 0;
    }
    if (&fields == &definition.asciiFixed) {
        // Whatever the walk's outcome, a text handed on is a whole field.
        for (int address = baseAddress; address < baseAddress + 16; ++address) {
            for (const auto& variable : variables->GetVariablesAt(address)) {
                const std::string text = variable->GetReceivedText();
                if (!text.empty() && text.size() != FieldWidth(*variable)) {
                    __builtin_trap();
                }
            }
        }
    }
    const bool whole = tarn::ReplyDataCheck::IsWhole(*result, variables, 0, baseAddress);
    if (whole && !result->checkError && &fields == &definition.asciiFixed) {
        // A part passed as whole holds every field asked, each one whole.
        size_t widths = 0;
        const size_t asked = tarn::ReplyDataCheck::AskedFields(variables, baseAddress, 0);
        for (size_t i = 0; i < asked; ++i) {
            const auto& at = variables->GetVariablesAt(baseAddress + static_cast<int>(i));
            widths += FieldWidth(*at.front());
        }
        if (widths > result->dataLength) {
            __builtin_trap();
        }
    }
    if (whole && !result->checkError) {
        variables->SetMeasurementData(device, result->data, result->dataLength, baseAddress);
        tarn::VariableList occurring;
        tarn::VariableList notOccurring;
        variables->EvaluateErrors(result->data, result->dataLength, baseAddress, occurring, notOccurring);
    }
    return 0;
}
