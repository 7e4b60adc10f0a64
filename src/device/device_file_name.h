#pragma once

#include <string>

namespace tarn {

// The one gate for every file name that reaches the device-definition folder
// (command parameters, the plant settings' device setting file, a received
// definition's FileName): only a plain name of an entry inside the folder is
// accepted, never a path. No state.
class DeviceFileName
{
public:
    virtual ~DeviceFileName() = default;

    // Not empty, not "." or "..", and no "/", "\" or NUL character.
    static bool IsPlain(const std::string& name);
    // The path of the name inside the device-definition folder; false, with
    // a Warn line and path untouched, when the name is not plain.
    static bool Resolve(const std::string& name, std::string* path);
};

} // namespace tarn
