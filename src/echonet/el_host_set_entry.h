#pragma once

#include <cstdint>
#include <string>

#include "echonet/middleware/mid_frame.h"

namespace tarn {

// One property of a write: the value text and the bytes made from it.
struct ElHostSetEntry
{
    static constexpr size_t kMaxTextLength = 1024;

    uint8_t epc = 0;
    std::string text;
    uint8_t size = 0;
    unsigned char data[kMidValueSize] = {};
};

} // namespace tarn
