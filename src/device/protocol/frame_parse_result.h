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
    // What the data part holds, for the check that it is whole.
    enum class DataKind
    {
        kRegisters,  // Modbus register bytes, as many as the byte count says
        kTextFields, // ASCII text cut into the variables' fields by address
        kBytes,      // ASCII bytes handed on as they are
        kNone,       // the reply layout has no data field
    };

    virtual ~FrameParseResult() = default;

    // Start of the data field; null when the frame has none or it is empty.
    const unsigned char* data = nullptr;
    // Bytes of the data field, 0 when none.
    size_t dataLength = 0;
    // The frame failed its slave-address or check-code test.
    bool checkError = false;
    // Bytes walked (Modbus); the whole received length (ASCII).
    size_t frameLength = 0;
    DataKind dataKind = DataKind::kRegisters;
    // kTextFields: the addresses, from the base address on, whose variables
    // got their whole text.
    size_t fieldsFilled = 0;
    // kTextFields: the data part ended inside a field; its piece was not
    // handed on.
    bool fieldCut = false;
};

} // namespace tarn
