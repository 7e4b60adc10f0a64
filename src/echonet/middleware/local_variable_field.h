#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

// The storage of a variable-size property (type 0x91): its length and room
// for its largest value.
template <size_t N>
struct LocalVariableField
{
    uint8_t length;
    uint8_t bytes[N];
};

} // namespace tarn
