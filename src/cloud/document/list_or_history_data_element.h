#pragma once

#include "cloud/document/pv_xml_element.h"
#include "database/ovgr_rpr_history_data.h"

#include <string>

namespace tarn {

// `li`: the relay-trip history upload, one `p` per row in the given order
// (the trip kind as text; an open trip has an empty recover_date).
class ListORHistoryDataElement : public PVXMLElement
{
public:
    explicit ListORHistoryDataElement(const OvgrRprHistoryDataList& rows);
    ~ListORHistoryDataElement() override;

    std::string GetTagName() const override;
};

} // namespace tarn
