#include "device/device_file_name.h"

#include "common/file_util.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

const std::string kTag = "DeviceFileName";

} // namespace

bool DeviceFileName::IsPlain(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool DeviceFileName::Resolve(const std::string& name, std::string* path)
{
    if (!IsPlain(name)) {
        LoggerLog::Warn(kTag, "Device xml file name is not a plain name. [" + name + "]");
        return false;
    }
    if (path != nullptr) {
        *path = FileUtil::GetInstance()->GetDeviceXmlDirectory() + "/" + name;
    }
    return true;
}

} // namespace tarn
