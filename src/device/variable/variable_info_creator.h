#pragma once

#include <memory>

#include "common/xml_node.h"
#include "device/variable/variableinformation.h"

namespace tarn {

// Turns one "lggrdev:VariableInfo" element of a device definition into a
// variable of the class its "Type" names, holding every attribute of the
// element. No state.
class VariableInfoCreator
{
public:
    virtual ~VariableInfoCreator() = default;

    // Empty for an element of another name, one without "Type" (both
    // silently), an unknown type (Warn), and a string field longer than
    // VariableString::kMaxRegisters (Warn).
    static std::shared_ptr<Variableinformation> Create(const XmlNode& node);
};

} // namespace tarn
