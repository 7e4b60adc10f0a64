// Walks arbitrary bytes as a Modbus TCP reply.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/protocol/device_protocol_modbus_tcp.h"
#include "fuzz_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    static tarn::fuzz::Definition definition;
    // A copy of exactly the frame's size, so that any read past it is caught.
    const std::vector<unsigned char> frame(input, input + size);
    tarn::fuzz::Device device(definition);
    const auto result = tarn::DeviceProtocolModbusTCP::ParseResponse(device, "ModbusTCP", "", frame.data(),
                                                                     frame.size(), definition.tcp);
    tarn::fuzz::Touch(result);
    return 0;
}
