#pragma once

#include "device/variable/variableinformation.h"

namespace tarn {

// Types "csv", "unknownbinary" and "unknown": a placeholder without a wire
// form of its own. It marks a place in a frame layout; the ASCII walker finds
// the data part of a reply by its "Type" attribute.
class VariableUnknown : public Variableinformation
{
public:
    VariableUnknown(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);

    std::unique_ptr<Variableinformation> Clone() const override;
};

} // namespace tarn
