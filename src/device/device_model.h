#pragma once

#include <string>

namespace tarn {

// One "lggrdev:Model" of a definition: the model name and its "Version".
struct DeviceModel
{
    std::string model;
    std::string version;
};

} // namespace tarn
