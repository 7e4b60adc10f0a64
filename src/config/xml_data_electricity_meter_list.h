#pragma once

#include "config/xml_data_electricity_meter_attribute_list.h"

#include <memory>
#include <vector>

namespace tarn {

class XmlNode;

// The `electricityMeterList` section: the electricity meters in document order.
class XmlDataElectricityMeterList
{
public:
    using List = std::vector<std::shared_ptr<XmlDataElectricityMeterAttributeList>>;

    virtual ~XmlDataElectricityMeterList() = default;

    // Empty unless the element is named "electricityMeterList"; children that do not
    // parse are skipped.
    static std::unique_ptr<XmlDataElectricityMeterList> Parse(const XmlNode& node);

    const List& GetList() const { return list_; }

private:
    List list_;
};

} // namespace tarn
