/*
 * Takes the used file names from the channel list at construction; an existing object does not
 * follow later changes.
 */
#include "command/device_file_use.h"

#include "config/system_setting_xml_manager.h"
#include "config/xml_data_channel_list.h"

namespace tarn {

DeviceFileUse::DeviceFileUse()
{
    const std::shared_ptr<const XmlDataChannelList> channels = SystemSettingXmlManager::GetInstance()->GetChannelList();
    if (channels) {
        known_ = true;
        names_ = channels->GetDeviceSettingFileNames();
    }
}

DeviceFileUse::~DeviceFileUse() = default;

bool DeviceFileUse::IsInUse(const std::string& fileName) const
{
    // A list that loaded but names no files gives false for every name.
    return !known_ || names_.count(fileName) > 0;
}

} // namespace tarn
