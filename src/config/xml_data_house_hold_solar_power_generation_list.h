#pragma once

#include "config/xml_data_house_hold_solar_power_generation_device_attribute_list.h"

#include <memory>
#include <vector>

namespace tarn {

class XmlNode;

// The `houseHoldSolarPowerGenerationDeviceList` section: the household solar
// generation devices in document order.
class XmlDataHouseHoldSolarPowerGenerationList
{
public:
    using List = std::vector<std::shared_ptr<XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList>>;

    virtual ~XmlDataHouseHoldSolarPowerGenerationList() = default;

    // Empty unless the element is named "houseHoldSolarPowerGenerationDeviceList"; children that do not
    // parse are skipped.
    static std::unique_ptr<XmlDataHouseHoldSolarPowerGenerationList> Parse(const XmlNode& node);

    const List& GetList() const { return list_; }

private:
    List list_;
};

} // namespace tarn
