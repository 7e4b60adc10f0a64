/*
 * Turns a file name given from outside into a path in the device-definition folder, or refuses it.
 * Resolve checks only the text of the name; ResolveForReading then also follows the entry on disk.
 */
#include "device/device_file_name.h"

#include "common/file_util.h"
#include "log/log_text.h"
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
    // The explicit length 3 keeps the NUL in the set; built from the plain literal, the string
    // would end before it.
    return name.size() <= NAME_MAX && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool DeviceFileName::Resolve(const std::string& name, std::string* path)
{
    if (!IsPlain(name)) {
        LoggerLog::Warn(kTag, "Device xml file name is not a plain name. [" + LogText::Cut(name) + "]");
        return false;
    }
    if (path != nullptr) {
        *path = FileUtil::GetInstance()->GetDeviceXmlDirectory() + "/" + name;
    }
    return true;
}

bool DeviceFileName::ResolveForReading(const std::string& name, std::string* path)
{
    std::string resolved;
    if (!Resolve(name, &resolved))
        return false;
    if (!StaysInFolder(resolved)) {
        LoggerLog::Warn(kTag, "Device xml file leads out of its folder. [" + name + "]");
        return false;
    }
    if (path != nullptr)
        *path = resolved;
    return true;
}

bool DeviceFileName::StaysInFolder(const std::string& path)
{
    const std::string target = FileUtil::RealPath(path);
    if (target.empty())
        // Missing (or a dangling link): the read itself fails.
        return true;
    const std::string folder = FileUtil::RealPath(FileUtil::GetInstance()->GetDeviceXmlDirectory());
    if (folder.empty())
        return false;
    // The closing slash keeps out neighbours with a common prefix: for a folder "/d/dev", the
    // target "/d/dev2/a.xml" does not begin with "/d/dev/".
    const std::string inside = folder + "/";
    return target.compare(0, inside.size(), inside) == 0;
}

} // namespace tarn
