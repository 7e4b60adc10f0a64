#pragma once

#include <string>

namespace tarn {

// The files the logger loads (the plant settings, their defaults, the device
// definitions) are read again at every start or use: a fetched file takes
// the place of one only when it loads as the logger loads it, through the
// logger's own loaders. A plant settings file the logger cannot load would
// otherwise end every later start.
class LoadableFileCheck
{
public:
    virtual ~LoadableFileCheck() = default;

    // True when the file at path loads as the file at destination (a
    // resolved path) is loaded, or when the logger loads no file there;
    // false with the loader's reason in failure. A device definition loads
    // through the loader of its own root (RS485 or ECHONET Lite) and must be
    // of the kind of the definition it replaces.
    static bool Loads(const std::string& destination, const std::string& path, std::string* failure);
};

} // namespace tarn
