#pragma once

#include "config/xml_data_pulse_electricity_meter_attribute_list.h"

#include <memory>
#include <vector>

namespace tarn {

class XmlNode;

// The `pulseElectricityMeterList` section: the pulse meters in document order.
class XmlDataPulseElectricityMeterList
{
public:
    using List = std::vector<std::shared_ptr<XmlDataPulseElectricityMeterAttributeList>>;

    virtual ~XmlDataPulseElectricityMeterList() = default;

    // Empty unless the element is named "pulseElectricityMeterList"; children that do not
    // parse are skipped.
    static std::unique_ptr<XmlDataPulseElectricityMeterList> Parse(const XmlNode& node);

    const List& GetList() const { return list_; }

private:
    List list_;
};

} // namespace tarn
