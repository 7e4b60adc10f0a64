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

    // Not empty, not "." or "..", no "/", "\" or NUL character, and no
    // longer than the file system allows for a name (NAME_MAX bytes).
    static bool IsPlain(const std::string& name);
    // The path of the name inside the device-definition folder; false, with
    // a Warn line and path untouched, when the name is not plain.
    static bool Resolve(const std::string& name, std::string* path);
    // Resolve for a file that is about to be read: also false, with a Warn
    // line, when the entry is a symbolic link that leads out of the folder.
    static bool ResolveForReading(const std::string& name, std::string* path);
    // True unless path is an existing entry of the folder that resolves
    // (symbolic links followed) to a place outside it.
    static bool StaysInFolder(const std::string& path);
};

} // namespace tarn
