#include "command/loadable_file_check.h"

#include "command/transfer_path_check.h"
#include "common/file_util.h"
#include "config/system_setting_xml_manager.h"
#include "device/definition_file_vocabulary.h"
#include "device/device_operation_factory.h"

namespace tarn {
namespace {

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

bool LoadableFileCheck::Loads(const std::string& destination, const std::string& path, std::string* failure)
{
    FileUtil* files = FileUtil::GetInstance();
    if (destination == TransferPathCheck::ResolvedOrAsIs(files->GetSystemSettingXmlPath()) ||
        destination == TransferPathCheck::ResolvedOrAsIs(files->GetDefaultSystemSettingXmlPath()))
        return SystemSettingXmlManager::IsLoadableFile(path, failure);
    const std::string definitions = TransferPathCheck::ResolvedOrAsIs(files->GetDeviceXmlDirectory());
    const std::string::size_type slash = destination.rfind('/');
    if (slash == std::string::npos || destination.compare(0, slash, definitions) != 0 ||
        slash != definitions.size() || !EndsWith(destination, kDevDefinitionExtension))
        return true;
    if (!DeviceOperationFactory::CreateDeviceOperation(destination.substr(slash + 1), path)) {
        *failure = "Device definition does not load.";
        return false;
    }
    return true;
}

} // namespace tarn
