#pragma once

#include "command/command_parameters.h"

#include <map>
#include <string>

namespace tarn {

// The device-search parameters of the connection-information and serial
// commands: command parameters 1 ChannelNumber, 2 485Address,
// 3 ModbusAddress, 4 Manufacture, 5 ModelName, 6 ModelVersion under those
// keys, handed whole to the logging manager.
class DeviceSearchParameters
{
public:
    using Map = std::map<std::string, std::string>;

    virtual ~DeviceSearchParameters() = default;

    // With keepEmpty clear, a parameter given as the empty text counts as
    // not given and has no key; with it set, every key is present.
    static Map FromCommand(const CommandParameters& parameters, bool keepEmpty);
};

} // namespace tarn
