#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "echonet/echonet_property.h"

namespace tarn {

// One loaded ECHONET Lite device definition. Built once and then only read,
// so it may be shared between threads.
class EchonetDevice
{
public:
    virtual ~EchonetDevice() = default;

    std::string type;
    std::string model;
    std::string version;
    uint8_t classGroup = 0;
    uint8_t classCode = 0;
    std::string errorType;
    // In document order; empty (null) when the definition has no property
    // group with a holder.
    std::shared_ptr<EchonetPropertyList> properties;
};

} // namespace tarn
