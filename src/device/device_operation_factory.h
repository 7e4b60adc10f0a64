#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Poco/DOM/Node.h>

#include "common/xml_node.h"
#include "device/device_operation.h"

namespace tarn {

template <typename T>
class SingletonHolder;

// The only reader and writer of the device-definition files: builds a
// DeviceOperation from a file, finds a device's definition by manufacturer,
// model and version, and lists, returns, stores and deletes definition files
// for the commands. Holds no state: every call reads the folder again. File
// names from outside pass DeviceFileName first.
class DeviceOperationFactory
{
public:
    using DeviceOperationList = std::vector<std::shared_ptr<DeviceOperation>>;

    static DeviceOperationFactory* GetInstance();
    virtual ~DeviceOperationFactory() = default;

    // The "lggrdev:Devices" tree of the named file; empty when the name is
    // not plain, the file cannot be parsed (logged) or has another root.
    static XmlNodePtr LoadDeviceXmlFile(const std::string& name);
    // Deletes the named file (not recursively); false when the name is not
    // plain or the file could not be deleted.
    static bool DeleteDeviceXml(const std::string& name);
    // The folder's entries ending in ".xml", in listing order; empty (logged)
    // when the folder cannot be listed.
    static std::vector<std::string> GetDeviceXmlFileList();
    // The same into a list, which is cleared first.
    static void GetDeviceXmlFileList(std::vector<std::string>& list);
    // Writes a received "lggrdev:Devices" element (element, the same as
    // definition in its DOM) to the file its "FileName" names, replacing it.
    // False without a FileName, with a name that is not plain, or when the
    // write fails.
    static bool WriteDeviceXml(const XmlNode& definition, const Poco::XML::Node* element);

    // The definition in the named file (".xml" appended when asked); empty
    // when the name is not plain or the file does not load.
    std::shared_ptr<DeviceOperation> CreateDeviceOperationFromFile(const std::string& key, const std::string& name,
                                                                   bool addExtension) const;
    // The definition of the first "lggrdev:Device" of the file at path; empty
    // when the file does not parse or is refused (logged), or has no device.
    static std::shared_ptr<DeviceOperation> CreateDeviceOperation(const std::string& key, const std::string& path);
    // The definition built from one "lggrdev:Device" element; empty (logged)
    // when it has no "lggrdev:DeviceInfo".
    static std::shared_ptr<DeviceOperation> BuildDeviceOperation(const std::string& key, const XmlNode& device);

    // The first file of the folder whose device matches, or empty; a file
    // that does not parse is logged and skipped.
    std::shared_ptr<DeviceOperation> GetDeviceOperation(const std::string& manufacturer, const std::string& model,
                                                        const std::string& version) const;
    // Appends the definition of every matching file, in listing order; with
    // model and version both empty every file of the manufacturer matches.
    // True when one was added.
    bool GetDeviceOperationList(DeviceOperationList& list, const std::string& manufacturer, const std::string& model,
                                const std::string& version) const;

private:
    friend class SingletonHolder<DeviceOperationFactory>;

    DeviceOperationFactory() = default;

    // Builds the definition or gives the reason it was refused.
    static std::shared_ptr<DeviceOperation> Build(const std::string& key, const XmlNode& device,
                                                  std::string* error);
    // Walks the folder; stops at the first match unless all is set.
    static void Search(const std::string& manufacturer, const std::string& model, const std::string& version,
                       bool all, DeviceOperationList& found);
};

} // namespace tarn
