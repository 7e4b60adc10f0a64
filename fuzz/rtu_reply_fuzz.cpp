// Walks arbitrary bytes as a Modbus RTU reply. The first input byte picks the
// check code, the rest is the frame.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/protocol/device_protocol_modbus_rtu.h"
#include "fuzz_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    static tarn::fuzz::Definition definition;
    static const std::string kCheckNames[] = {"", "FCS", "FCC"};
    if (size == 0) {
        return 0;
    }
    // A copy of exactly the frame's size, so that any read past it is caught.
    const std::vector<unsigned char> frame(input + 1, input + size);
    tarn::fuzz::Device device(definition);
    const auto result = tarn::DeviceProtocolModbusRTU::ParseResponse(
        device, "ModbusRTU", kCheckNames[input[0] % 3], frame.data(), frame.size(), definition.rtu);
    tarn::fuzz::Touch(result);
    return 0;
}
