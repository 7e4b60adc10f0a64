#pragma once

#include "cloud/document/pv_xml_element.h"
#include "database/output_control_history_data.h"

#include <string>

namespace tarn {

// `li`: the output-control history upload, one `p` per row in the given
// order (the rate as text, the date as a UTC time).
class ListOCHistoryDataElement : public PVXMLElement
{
public:
    explicit ListOCHistoryDataElement(const OutputControlHistoryDataList& rows);
    ~ListOCHistoryDataElement() override;

    std::string GetTagName() const override;
};

} // namespace tarn
