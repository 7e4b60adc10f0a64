#pragma once

#include <string>

namespace tarn {

// The box's board code, printed by its board-code generator tool.
class DeviceUtility
{
public:
    virtual ~DeviceUtility() = default;

    // The code from the box's tool, read once per run: the first non-empty
    // code is kept; an empty result (tool missing or silent) is asked again
    // at the next call.
    static std::string GetSubstrateCode();

    // Runs the given tool and returns the last line of its output with
    // surrounding white space removed, whole whatever its length; empty when
    // it prints nothing, and empty with a Fatal line when it cannot be run.
    // The output is echoed to standard output. Not cached.
    static std::string ReadSubstrateCode(const std::string& toolPath);
};

} // namespace tarn
