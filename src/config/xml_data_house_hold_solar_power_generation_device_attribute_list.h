#pragma once

#include "config/xml_data_echonet_device_attribute_list.h"

#include <memory>
#include <string>

namespace tarn {

class XmlNode;

// One `houseHoldSolarPowerGenerationDevice`: an ECHONET Lite device entry
// plus the channel and address of the meter that stands for it as a virtual
// PCS.
class XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList : public XmlDataEchonetDeviceAttributeList
{
public:
    ~XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList() override = default;

    // Empty unless the element has the expected item name, and for an entry
    // whose texts could not be written back into the file.
    static std::unique_ptr<XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList> Parse(const XmlNode& node, const std::string& itemName);

    int GetVirtualPcsInterface() const { return virtualPcsInterface_; }
    int GetVirtualPcsCommunicationAddress() const { return virtualPcsCommunicationAddress_; }

private:
    int virtualPcsInterface_ = 0;
    int virtualPcsCommunicationAddress_ = 0;
};

} // namespace tarn
