#pragma once

#include "config/xml_data_pcs_attribute_list.h"

#include <memory>
#include <vector>

namespace tarn {

class XmlNode;

// The `pcsList` section: the power conditioners in document order.
class XmlDataPcsList
{
public:
    using List = std::vector<std::shared_ptr<XmlDataPcsAttributeList>>;

    virtual ~XmlDataPcsList() = default;

    // Empty unless the element is named "pcsList"; children that do not
    // parse are skipped.
    static std::unique_ptr<XmlDataPcsList> Parse(const XmlNode& node);

    const List& GetList() const { return list_; }

private:
    List list_;
};

} // namespace tarn
