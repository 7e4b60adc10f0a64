#pragma once

#include "config/xml_data_echonet_device_attribute_list.h"

#include <memory>
#include <string>
#include <vector>

namespace tarn {

class XmlNode;

// One of the ECHONET Lite device lists (`ecoCuteDeviceList`,
// `storageBatteryDeviceList`, `smartMeterDeviceList`): its devices in
// document order.
class XmlDataEchonetDeviceList
{
public:
    using List = std::vector<std::shared_ptr<XmlDataEchonetDeviceAttributeList>>;

    virtual ~XmlDataEchonetDeviceList() = default;

    // Empty unless the element has the given list name; only children with
    // the matching item name are read, and those that do not parse are
    // skipped.
    static std::unique_ptr<XmlDataEchonetDeviceList> Parse(const XmlNode& node, const std::string& listName);

    const List& GetList() const { return list_; }

private:
    List list_;
};

} // namespace tarn
