#pragma once

#include <cstddef>

namespace tarn {

// The outcome of walking one reply frame along the field list of its
// response. data points into the caller's frame buffer, so the result is
// valid only as long as that buffer is. Public members, as the walkers fill
// them field by field.
class FrameParseResult
{
public:
    virtual ~FrameParseResult() = default;

    // Start of the data field; null when the frame has none or it is empty.
    const unsigned char* data = nullptr;
    // Bytes of the data field, 0 when none.
    size_t dataLength = 0;
    // The frame failed its slave-address or check-code test.
    bool checkError = false;
    // Bytes walked (Modbus); the whole received length (ASCII).
    size_t frameLength = 0;
};

} // namespace tarn
