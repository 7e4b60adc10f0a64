#pragma once

#include <cstddef>
#include <string>

#include "device/protocol/frame_parse_result.h"

namespace tarn {

class Variables;

// The one judgement, under every frame protocol, of whether the data part a
// reply walk found is the whole part its query asked for: a value is made
// only from fields the device sent whole. Register data must be exactly the
// registers asked for; ASCII text must fill every field it is asked for,
// none of them cut. No state.
class ReplyDataCheck
{
public:
    virtual ~ReplyDataCheck() = default;

    // True when whole. Otherwise false, and *received and *expected (when
    // given) describe the two sides for the caller's log line.
    static bool IsWhole(const FrameParseResult& parsed, const Variables* variables, int number, int baseAddress,
                        std::string* received = nullptr, std::string* expected = nullptr);
    // The addresses, from baseAddress on, that an ASCII text data part must
    // fill: the run of consecutive addresses that have variables, and of
    // them at most number when number is positive.
    static size_t AskedFields(const Variables* variables, int baseAddress, int number);
};

} // namespace tarn
