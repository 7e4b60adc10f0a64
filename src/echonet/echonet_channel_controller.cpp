#include "echonet/echonet_channel_controller.h"

#include <Poco/DOM/Document.h>
#include <Poco/Exception.h>

#include <exception>
#include <set>
#include <vector>

#include "common/constants.h"
#include "common/file_util.h"
#include "common/string_util.h"
#include "common/xml_node.h"
#include "log/logger_log.h"

namespace tarn {

const std::string EchonetChannelController::kTag = "EchonetChannelController";

namespace {

// Definition files match element names literally, prefix included.
constexpr bool kNamespaces = false;

const std::string kDefinitionExtension = ".xml";

void LogLoadError(const std::string& entry, const std::string& message)
{
    LoggerLog::Warn(EchonetChannelController::kTag,
                    "EchonetDeviceXML Load error. file name:[" + entry + "] message:[" + message + "]");
}

// What a definition's "lggrdev:DeviceInfo" says about the devices it fits.
struct Identification
{
    std::set<std::string> keys;
    std::string classGroup;
    std::string classCode;
    bool makerCodeValid = false;
    int makerCode = 0;

    explicit Identification(const XmlNode& info)
    {
        for (const auto& child : info.children) {
            if (child->value.empty()) {
                continue;
            }
            if (child->name == kEchoDevTagModel) {
                keys.insert(child->value + "_" + child->GetAttribute(kEchoDevAttrVersion));
            } else if (child->name == kEchoDevTagClassGroup) {
                classGroup = child->value;
            } else if (child->name == kEchoDevTagClass) {
                classCode = child->value;
            } else if (child->name == kEchoDevTagManufacturerCode) {
                int error = 0;
                makerCode = StringUtil::ToInt(child->value, &error);
                makerCodeValid = error == 0;
            }
        }
    }

    bool Complete() const { return !keys.empty() && !classGroup.empty() && !classCode.empty() && makerCodeValid; }

    bool Fits(const std::string& key, uint8_t wantedGroup, uint8_t wantedClass, int wantedMaker) const
    {
        // Whole numbers: a class text above 255 never fits a byte.
        return keys.count(key) != 0 && StringUtil::ToInt(classGroup) == wantedGroup &&
               StringUtil::ToInt(classCode) == wantedClass && makerCode == wantedMaker;
    }
};

// The name before its first ".xml"; the whole name when there is none or
// the name starts with it.
std::string WithoutExtension(const std::string& name)
{
    const size_t at = name.find(kDefinitionExtension);
    return at == std::string::npos || at == 0 ? name : name.substr(0, at);
}

} // namespace

std::string EchonetChannelController::FindDeviceXmlFile(const std::string& model, uint8_t classGroup,
                                                        uint8_t classCode, const std::string& makerCode,
                                                        const std::string& version)
{
    const std::string key = model + "_" + version;
    const int wantedMaker = StringUtil::ToInt(makerCode);
    const std::string folder = FileUtil::GetInstance()->GetDeviceXmlDirectory();
    std::vector<std::string> entries;
    try {
        entries = FileUtil::ListDirectory(folder);
    } catch (const Poco::Exception& e) {
        LogLoadError(folder, e.displayText());
        return std::string();
    }
    for (const std::string& entry : entries) {
        std::string error;
        const Poco::AutoPtr<Poco::XML::Document> document =
            XmlNode::ParseDocumentFile(folder + "/" + entry, &error, kNamespaces);
        if (document.isNull()) {
            // One stray entry (a README, a folder) must not hide the others.
            LogLoadError(entry, error);
            continue;
        }
        try {
            const Poco::XML::Node* info = document->getNodeByPath(kEchoDevInfoPath);
            if (info == nullptr) {
                continue;
            }
            const Identification identification(XmlNode(nullptr, info));
            if (identification.Complete() && identification.Fits(key, classGroup, classCode, wantedMaker)) {
                return WithoutExtension(entry);
            }
        } catch (const Poco::Exception& e) {
            LogLoadError(entry, e.displayText());
        } catch (const std::exception& e) {
            LogLoadError(entry, e.what());
        }
    }
    return std::string();
}

} // namespace tarn
