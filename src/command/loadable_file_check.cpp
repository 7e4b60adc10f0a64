/*
 * Decides whether a fetched file may take its destination, by loading it the way the logger would.
 * The destination selects the check: settings files go to the settings loader, files directly in
 * the definition folder to the definition loaders, and other paths pass unchecked. For
 * definitions, the fetched file and the one already in place are classified by the same function
 * and their kinds compared.
 */
#include "command/loadable_file_check.h"

#include "command/transfer_path_check.h"
#include "common/file_util.h"
#include "config/system_setting_xml_manager.h"
#include "device/definition_file_vocabulary.h"
#include "device/device_operation_factory.h"
#include "echonet/echonet_device_operation_factory.h"

#include <Poco/File.h>

namespace tarn {
namespace {

// The size test comes first because the subtraction would wrap around for a text shorter than the
// ending.
bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The definition folder holds both kinds; each is read by its own loader,
// chosen by the file's root.
enum class Definition { None, Rs485, Echonet };

// A file with an ECHONET Lite root is settled by that loader alone: if no device can be made from
// it, the kind is None and RS485 is not tried. Only a file without such a root goes to the RS485
// loader.
Definition KindOf(const std::string& name, const std::string& path)
{
    if (const XmlNodePtr root = EchonetDeviceOperationFactory::LoadDeviceXmlPath(path))
        return EchonetDeviceOperationFactory::CreateEchonetDevice(root, nullptr) ? Definition::Echonet
                                                                                 : Definition::None;
    return DeviceOperationFactory::CreateDeviceOperation(name, path) ? Definition::Rs485 : Definition::None;
}

// Poco reports file system errors by throwing; these count as no file, so the caller then sees no
// old definition to compare with.
bool IsFile(const std::string& path)
{
    try {
        Poco::File file(path);
        return file.exists() && file.isFile();
    } catch (const Poco::Exception&) {
        return false;
    }
}

} // namespace

// failure must not be null: the refusals below write to it without a check.
bool LoadableFileCheck::Loads(const std::string& destination, const std::string& path, std::string* failure)
{
    FileUtil* files = FileUtil::GetInstance();
    // The settings paths are resolved first, because destination is a resolved path and the
    // comparison is plain text.
    if (destination == TransferPathCheck::ResolvedOrAsIs(files->GetSystemSettingXmlPath()) ||
        destination == TransferPathCheck::ResolvedOrAsIs(files->GetDefaultSystemSettingXmlPath()))
        return SystemSettingXmlManager::IsLoadableFile(path, failure);
    const std::string definitions = TransferPathCheck::ResolvedOrAsIs(files->GetDeviceXmlDirectory());
    const std::string::size_type slash = destination.rfind('/');
    // Only direct children of the folder go on. With folder "/d/dev", a file in "/d/dev" has its
    // last slash at 6, the folder's length; one in "/d/dev/sub" has it at 10 and passes unchecked.
    if (slash == std::string::npos || destination.compare(0, slash, definitions) != 0 ||
        slash != definitions.size() || !EndsWith(destination, kDevDefinitionExtension))
        return true;
    // The name comes from the destination, not from path, so the fetched file is tried under the
    // name it will have once in place.
    const std::string name = destination.substr(slash + 1);
    const Definition fetched = KindOf(name, path);
    if (fetched == Definition::None) {
        *failure = "Device definition does not load.";
        return false;
    }
    // The settings that name the old file expect its kind; an old file that
    // loads as neither may be replaced by either.
    const Definition old = IsFile(destination) ? KindOf(name, destination) : Definition::None;
    // With no old definition, or one that does not load, either kind is accepted; otherwise RS485
    // may replace only RS485, and ECHONET Lite only ECHONET Lite.
    if (old != Definition::None && old != fetched) {
        *failure = "Device definition of another kind than the one it replaces.";
        return false;
    }
    return true;
}

} // namespace tarn
