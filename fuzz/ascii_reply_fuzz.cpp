// Walks arbitrary bytes as an ASCII reply and decodes what it hands to the
// variables. The first input byte picks the check form (bits 0-1), the
// layout (bits 2-3: fixed-width, CSV, binary with the code last) and the
// base address (bits 4-7), the rest is the frame.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/protocol/device_protocol_ascii.h"
#include "fuzz_definition.h"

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
    if (result && !result->checkError && definition.GetVariables() != nullptr) {
        definition.GetVariables()->SetMeasurementData(device, result->data, result->dataLength, baseAddress);
        tarn::VariableList occurring;
        tarn::VariableList notOccurring;
        definition.GetVariables()->EvaluateErrors(result->data, result->dataLength, baseAddress, occurring,
                                                  notOccurring);
    }
    return 0;
}
