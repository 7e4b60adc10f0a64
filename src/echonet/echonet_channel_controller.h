#pragma once

#include <cstdint>
#include <string>

namespace tarn {

// The ECHONET Lite channel (channel 4 of the plant settings).
class EchonetChannelController
{
public:
    static const std::string kTag; // "EchonetChannelController"

    virtual ~EchonetChannelController() = default;

    // The name, without ".xml", of the first entry of the device-definition
    // folder (in listing order) whose ECHONET Lite definition lists the
    // model and version ("model_version") and has the class group, class
    // and maker code; empty when none does. An entry that cannot be parsed
    // (a folder, a text file) is logged and passed over.
    static std::string FindDeviceXmlFile(const std::string& model, uint8_t classGroup, uint8_t classCode,
                                         const std::string& makerCode, const std::string& version);
};

} // namespace tarn
