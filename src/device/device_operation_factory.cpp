/*
 * Turns definition files into DeviceOperation objects, and lists, writes and deletes the files
 * themselves. A file name from a caller passes DeviceFileName before it becomes a path. Build then
 * walks the children of the device element, collects tables and objects in DefinitionParts, links
 * the error codes once everything is read and moves the parts into the finished definition. Search
 * goes through the whole folder and builds from the trees it has just parsed. Loaded definitions
 * are not kept here, so each load or search reads its files again.
 */
#include "device/device_operation_factory.h"

#include <Poco/Exception.h>

#include <exception>
#include <utility>

#include "app/runtime/singleton.h"
#include "common/constants.h"
#include "common/file_util.h"
#include "common/string_util.h"
#include "device/definition_file_vocabulary.h"
#include "device/definition_id.h"
#include "device/device_file_name.h"
#include "log/log_text.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

const std::string kTag = "DeviceOperationFactory";

// Definition files match element names literally, prefix included.
constexpr bool kNamespaces = false;

std::string DeviceXmlDirectory()
{
    return FileUtil::GetInstance()->GetDeviceXmlDirectory();
}

// Looks at direct children only. The pointer belongs to the tree and is valid as long as the
// caller holds the root.
const XmlNode* FirstChild(const XmlNode& node, const std::string& name)
{
    for (const auto& child : node.children) {
        if (child->name == name) {
            return child.get();
        }
    }
    return nullptr;
}

// The first "lggrdev:Device" of a "lggrdev:Devices" tree, or null.
const XmlNode* FirstDevice(const XmlNode& root)
{
    return root.name == kDevTagDevices ? FirstChild(root, kDevTagDevice) : nullptr;
}

// The device information that holds the first manufacturer of the device, in
// document order; null when it has none.
const XmlNode* InfoWithManufacturer(const XmlNode& device, std::string* manufacturer)
{
    // Device information without a manufacturer is passed over. The node is returned along with
    // the text so that Search tests the models of that same element.
    for (const auto& child : device.children) {
        if (child->name != kDevTagDeviceInfo) {
            continue;
        }
        if (const XmlNode* found = FirstChild(*child, kDevTagManufacturer)) {
            *manufacturer = found->value;
            return child.get();
        }
    }
    return nullptr;
}

// Name and version must match on the same model element: with A at version 1 and B at version 2,
// asking for A at version 2 fails. An empty version accepts any version of the model.
bool HasModel(const XmlNode& info, const std::string& model, const std::string& version)
{
    for (const auto& child : info.children) {
        if (child->name == kDevTagModel && child->value == model &&
            (version.empty() || child->GetAttribute(kDevAttrInfoVersion) == version)) {
            return true;
        }
    }
    return false;
}

// The tables and objects of one definition while its element is walked.
struct DefinitionParts
{
    OperationTable operations;
    SequenceTable sequences;
    QueryTable queries;
    ResponseTable responses;
    // Stays null when the definition has no such element; Build tests it before linking.
    std::unique_ptr<Variables> variables;
    std::unique_ptr<Structures> structures;
    // Created up front because lists are added to it one by one as they are met.
    std::unique_ptr<ErrorCodeList> errorCodeList = std::make_unique<ErrorCodeList>();
    std::unique_ptr<DeviceInfo> deviceInfo;
    std::string errorCheck;
};

// Keys are made from the parsed number, not from the text of the file, so a sequence written as
// "01" is stored under "1", where the normal polling sequence is looked up.
void ReadOperations(const XmlNode& operations, DefinitionParts& parts)
{
    for (const auto& child : operations.children) {
        if (child->name == kDevTagOperationSequence) {
            // Tested before the id is read: the table would ignore an empty pointer, but reading
            // the id needs an object.
            if (std::shared_ptr<OperationSequence> sequence = OperationSequence::Create(*child)) {
                parts.sequences.Put(DefinitionId::Key(sequence->GetSequenceId()), sequence);
            }
        } else if (child->name == kDevTagOperationInfo) {
            if (std::shared_ptr<OperationInfo> info = OperationInfo::Create(*child)) {
                parts.operations.Put(DefinitionId::Key(info->GetOperationId()), info);
            }
        }
    }
}

// Called once per property element, with all of them writing into the same parts. Variables and
// structures replace those of an earlier property, while error-code lists accumulate.
void ReadProperty(const XmlNode& property, DefinitionParts& parts)
{
    for (const auto& child : property.children) {
        if (child->name == kDevTagVariables) {
            parts.variables = Variables::Load(*child);
        } else if (child->name == kDevTagStructures) {
            parts.structures = Structures::Load(*child);
        } else if (child->name == kDevTagErrCodeList) {
            // Only stored here under its id; the variables that refer to it may come later in the
            // file, so Build does the linking.
            parts.errorCodeList->Add(child->GetAttribute(kDevAttrId), ErrorCodeList::CreateCodes(*child));
        }
    }
}

void ReadProperties(const XmlNode& properties, DefinitionParts& parts)
{
    for (const auto& child : properties.children) {
        if (child->name == kDevTagProperty) {
            ReadProperty(*child, parts);
        } else if (child->name == kDevTagQueries) {
            // Child names are not tested here; whatever QueryInfo::Create gives no object for is
            // skipped. The responses below work the same way.
            for (const auto& element : child->children) {
                if (std::shared_ptr<QueryInfo> info = QueryInfo::Create(*element)) {
                    parts.queries.Put(DefinitionId::Key(info->GetQueryId()), info);
                }
            }
        } else if (child->name == kDevTagResponses) {
            for (const auto& element : child->children) {
                if (std::shared_ptr<ResponseInfo> info = ResponseInfo::Create(*element)) {
                    parts.responses.Put(DefinitionId::Key(info->GetResponseId()), info);
                }
            }
        } else if (child->name == kDevTagErrorCheck) {
            // The last such element counts; without one the text stays empty.
            parts.errorCheck = child->value;
        }
    }
}

} // namespace

DeviceOperationFactory* DeviceOperationFactory::GetInstance()
{
    return SingletonHolder<DeviceOperationFactory>::Get();
}

// Null for a refused name, a file that cannot be parsed, or a root other than "lggrdev:Devices".
// The last case writes no log line.
XmlNodePtr DeviceOperationFactory::LoadDeviceXmlFile(const std::string& name)
{
    std::string path;
    if (!DeviceFileName::ResolveForReading(name, &path)) {
        return nullptr;
    }
    std::string error;
    XmlNodePtr root = XmlNode::ParseFile(path, &error, kNamespaces);
    if (!root) {
        LoggerLog::Warn(kTag, "DeviceXMl Load error. file name:[" + name + "] message:[" + error + "]");
        return nullptr;
    }
    return root->name == kDevTagDevices ? root : nullptr;
}

bool DeviceOperationFactory::DeleteDeviceXml(const std::string& name)
{
    std::string path;
    // The file is not read, so the check of the name is enough here.
    if (!DeviceFileName::Resolve(name, &path)) {
        return false;
    }
    return FileUtil::DeleteFile(path, false);
}

std::vector<std::string> DeviceOperationFactory::GetDeviceXmlFileList()
{
    std::vector<std::string> names;
    GetDeviceXmlFileList(names);
    return names;
}

void DeviceOperationFactory::GetDeviceXmlFileList(std::vector<std::string>& list)
{
    // Emptied at the start and again after an exception, so the caller gets neither its old
    // content nor half a listing.
    list.clear();
    const std::string folder = DeviceXmlDirectory();
    try {
        for (const auto& entry : FileUtil::ListDirectory(folder)) {
            if (StringUtil::EndsWith(entry, kDevDefinitionExtension)) {
                list.push_back(entry);
            }
        }
    } catch (const Poco::Exception& e) {
        // Poco::Exception derives from std::exception, so it has to be caught first; its
        // displayText carries the message, where what gives only the name of the exception class.
        LoggerLog::Warn(kTag, "GetDeviceXmlFileList error. folder:[" + folder + "] message:[" + e.displayText() + "]");
        list.clear();
    } catch (const std::exception& e) {
        LoggerLog::Warn(kTag, "GetDeviceXmlFileList error. folder:[" + folder + "] message:[" + e.what() + "]");
        list.clear();
    }
}

// The definition supplies just the file name and version, while the content written is the DOM
// element. The checks run in order from name to path to element, and nothing is written unless all
// of them pass.
bool DeviceOperationFactory::WriteDeviceXml(const XmlNode& definition, const Poco::XML::Node* element)
{
    const std::string fileName = definition.GetAttribute(kDevAttrFileName);
    const std::string version = definition.GetAttribute(kDevAttrFileVersion);
    if (fileName.empty()) {
        LoggerLog::Warn(kTag, "WriteDeviceXml FileName tag not found.");
        return false;
    }
    std::string path;
    if (!DeviceFileName::Resolve(fileName, &path)) {
        return false;
    }
    if (element == nullptr) {
        LoggerLog::Warn(kTag, "WriteDeviceXml element not given. Name[" + fileName + "]");
        return false;
    }
    // The version is free text and is cut for the log; the file name has passed Resolve by now, so
    // its length is already limited.
    LoggerLog::Debug(kTag, "Write DeviceXml Version[" + LogText::Cut(version) + "] Name[" + fileName + "]");
    return XmlNode::WriteDomFile(path, element);
}

std::shared_ptr<DeviceOperation> DeviceOperationFactory::CreateDeviceOperationFromFile(const std::string& key,
                                                                                       const std::string& name,
                                                                                       bool addExtension) const
{
    std::string path;
    // The extension is appended before the check, so it counts towards the length limit: with a
    // NAME_MAX of 255, a name of 252 bytes becomes 256 with ".xml" and is refused.
    if (!DeviceFileName::ResolveForReading(addExtension ? name + kDevDefinitionExtension : name, &path)) {
        return nullptr;
    }
    return CreateDeviceOperation(key, path);
}

// Expects a finished path; a bare file name goes through CreateDeviceOperationFromFile, which
// resolves it first.
std::shared_ptr<DeviceOperation> DeviceOperationFactory::CreateDeviceOperation(const std::string& key,
                                                                               const std::string& path)
{
    std::string error;
    const XmlNodePtr root = XmlNode::ParseFile(path, &error, kNamespaces);
    std::shared_ptr<DeviceOperation> definition;
    // Parsing and building share the error text, so one log line below serves both. A file that
    // parses but holds no device returns early, without that line.
    if (root) {
        const XmlNode* device = FirstDevice(*root);
        if (device == nullptr) {
            return nullptr;
        }
        definition = Build(key, *device, &error);
    }
    if (!definition) {
        LoggerLog::Warn(kTag, "CreateDeviceOperation: device xml Load error. file name:[" + path + "] message:[" +
                                  error + "]");
    }
    return definition;
}

// For a device element that is already in memory; the key only names the definition, in the result
// and in the log.
std::shared_ptr<DeviceOperation> DeviceOperationFactory::BuildDeviceOperation(const std::string& key,
                                                                              const XmlNode& device)
{
    std::string error;
    auto definition = Build(key, device, &error);
    if (!definition) {
        LoggerLog::Warn(kTag, "BuildDeviceOperation: device xml Load error. key:[" + key + "] message:[" + error + "]");
    }
    return definition;
}

// Gives either a complete definition or null with the reason in error, which must not be null.
// Standard and Poco exceptions thrown while reading end here, so one bad definition does not stop
// a folder search.
std::shared_ptr<DeviceOperation> DeviceOperationFactory::Build(const std::string& key, const XmlNode& device,
                                                               std::string* error)
{
    try {
        // Owned by this call until the end, so whatever was read before an exception is released
        // with it.
        DefinitionParts parts;
        for (const auto& child : device.children) {
            if (child->name == kDevTagDeviceInfo) {
                // A later device information replaces an earlier one as a whole.
                parts.deviceInfo = DeviceInfo::Create(*child);
            } else if (child->name == kDevTagOperations) {
                ReadOperations(*child, parts);
            } else if (child->name == kDevTagProperties) {
                ReadProperties(*child, parts);
            }
        }
        // The protocol, type and expression of a definition come from its
        // device information; a file without it cannot be polled.
        if (!parts.deviceInfo) {
            *error = "DeviceInfo not found";
            return nullptr;
        }
        if (!parts.variables) {
            LoggerLog::Debug(kTag, "[" + key + "] Device xml has no Variables.");
        } else {
            // Lists may stand anywhere in the properties, so link once all are read.
            parts.variables->LinkErrorCodes(*parts.errorCodeList, key);
        }
        // Stays valid although its owner is moved in the call below: moving a unique_ptr passes on
        // the pointer and leaves the object where it is.
        const DeviceInfo& info = *parts.deviceInfo;
        return std::make_shared<DeviceOperation>(
            key, parts.errorCheck, info.GetRS485Mode(), info.GetType(), info.GetExpressionNo(),
            std::move(parts.operations), std::move(parts.sequences), std::move(parts.queries),
            std::move(parts.responses), std::move(parts.variables), std::move(parts.structures),
            std::move(parts.errorCodeList), std::move(parts.deviceInfo));
    } catch (const Poco::Exception& e) {
        *error = e.displayText();
    } catch (const std::exception& e) {
        *error = e.what();
    }
    return nullptr;
}

std::shared_ptr<DeviceOperation> DeviceOperationFactory::GetDeviceOperation(const std::string& manufacturer,
                                                                            const std::string& model,
                                                                            const std::string& version) const
{
    DeviceOperationList found;
    // Needs a match on model as well as manufacturer, and takes the first one in the order of the
    // directory listing.
    Search(manufacturer, model, version, false, found);
    return found.empty() ? nullptr : found.front();
}

bool DeviceOperationFactory::GetDeviceOperationList(DeviceOperationList& list, const std::string& manufacturer,
                                                    const std::string& model, const std::string& version) const
{
    // The list is extended, not cleared, so success is measured by growth: a list that came in
    // with two entries and still has two gives false.
    const size_t before = list.size();
    Search(manufacturer, model, version, true, list);
    return list.size() > before;
}

// Parses each entry of the folder in turn, whatever its extension, and appends the matches to
// found. An entry that leads outside, does not parse or does not build is logged. The definitions
// carry an empty key because none is known here.
void DeviceOperationFactory::Search(const std::string& manufacturer, const std::string& model,
                                    const std::string& version, bool all, DeviceOperationList& found)
{
    const std::string folder = DeviceXmlDirectory();
    std::vector<std::string> entries;
    try {
        entries = FileUtil::ListDirectory(folder);
    } catch (const Poco::Exception& e) {
        LoggerLog::Warn(kTag, "GetDeviceOperation DeviceXML Load error. file name:[" + folder + "] message:[" +
                                  e.displayText() + "]");
        return;
    } catch (const std::exception& e) {
        LoggerLog::Warn(kTag, "GetDeviceOperation DeviceXML Load error. file name:[" + folder + "] message:[" +
                                  e.what() + "]");
        return;
    }
    for (const auto& entry : entries) {
        const std::string path = folder + "/" + entry;
        // Tested before parsing, so that a link out of the folder is never opened.
        if (!DeviceFileName::StaysInFolder(path)) {
            LoggerLog::Warn(kTag, "GetDeviceOperation DeviceXML Load error. file name:[" + path +
                                      "] message:[leads out of the folder]");
            continue;
        }
        std::string error;
        const XmlNodePtr root = XmlNode::ParseFile(path, &error, kNamespaces);
        if (!root) {
            LoggerLog::Warn(kTag, "GetDeviceOperation DeviceXML Load error. file name:[" + path + "] message:[" +
                                      error + "]");
            continue;
        }
        const XmlNode* device = FirstDevice(*root);
        std::string fileManufacturer;
        // Manufacturer and model are checked on the raw tree first, which saves building
        // definitions that do not match.
        const XmlNode* info = device != nullptr ? InfoWithManufacturer(*device, &fileManufacturer) : nullptr;
        if (info == nullptr || fileManufacturer != manufacturer) {
            continue;
        }
        // In a list search, leaving out both model and version accepts every file of the
        // manufacturer. Otherwise HasModel decides, and there an empty model matches only a model
        // element without text.
        const bool anyModel = all && model.empty() && version.empty();
        if (!anyModel && !HasModel(*info, model, version)) {
            continue;
        }
        // Built from the tree already parsed: the same as loading the entry again.
        auto definition = Build(std::string(), *device, &error);
        if (!definition) {
            LoggerLog::Warn(kTag, "GetDeviceOperation DeviceXML Load error. file name:[" + path + "] message:[" +
                                      error + "]");
        } else {
            found.push_back(std::move(definition));
        }
        // A single lookup ends at the first matching file even when it could not be built; later
        // matches are not tried.
        if (!all) {
            return;
        }
    }
}

} // namespace tarn
