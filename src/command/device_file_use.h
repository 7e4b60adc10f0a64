#pragma once

#include <set>
#include <string>

namespace tarn {

// Which device-definition files the plant settings in force use: the
// `deviceSettingFile` of every address, with ".xml". Settings without a
// channel list (they did not load) cannot say, so every file counts as used
// then: nothing is deleted that a device might need.
class DeviceFileUse
{
public:
    // Reads the settings in force once.
    DeviceFileUse();
    virtual ~DeviceFileUse();

    bool IsInUse(const std::string& fileName) const;

private:
    bool known_ = false;
    std::set<std::string> names_;
};

} // namespace tarn
