#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

// One property definition of an ECHONET Lite device-definition file: what
// is read (epc), under which item code it is summarised, when it goes into
// the device log, and which error bit it describes. Numbers that do not
// hold as texts are kept empty.
class EchonetProperty
{
public:
    virtual ~EchonetProperty() = default;

    std::string name;
    // "unit": the scale factor is read from the device.
    std::string type;
    uint16_t epc = 0;
    // "1": logged after the first good read only; "2": after every one.
    std::string timing;
    uint16_t size = 0;
    std::string unit;
    int16_t scaleFactor = 0;
    std::string measurementId;
    std::string errCode;
    std::string errLevel;
    // 1-based bit of the error property.
    std::string errBit;
};

using EchonetPropertyList = std::vector<std::shared_ptr<EchonetProperty>>;

} // namespace tarn
