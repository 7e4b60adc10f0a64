#pragma once

#include "command/command_parameters.h"

#include <map>
#include <string>

namespace tarn {

// The parameters of an ECHONET Lite access, by key ("ClassCode",
// "MakerCode", "Serial", "EPC", "WriteData"), as the logging manager takes
// them. Every key is present, with the empty text when not given; the texts
// are passed on unchanged, the channel controller reads them.
class EchonetAccessParameters
{
public:
    using Map = std::map<std::string, std::string>;

    // Parameters of a read; a write adds the fifth.
    static constexpr int kReadCount = 4;
    static constexpr int kWriteCount = 5;

    virtual ~EchonetAccessParameters() = default;

    // Command parameters 1 to count under their keys.
    static Map FromCommand(const CommandParameters& parameters, int count);
    // True when the keys of parameters 1 to count all have a text.
    static bool AllGiven(const Map& map, int count);
};

} // namespace tarn
