/*
 * Copies history rows into child elements once, at construction, so later changes to the rows do
 * not reach the document.
 */
#include "cloud/document/list_oc_history_data_element.h"

#include "cloud/document/oc_history_data_element.h"
#include "common/constants.h"

namespace tarn {

ListOCHistoryDataElement::ListOCHistoryDataElement(const OutputControlHistoryDataList& rows)
{
    for (const OutputControlHistoryDataPtr& row : rows) {
        // A null row is skipped, so there can be fewer children than rows.
        if (!row)
            continue;
        AddChild(std::make_shared<OCHistoryDataElement>(std::to_string(row->rate), ToEpochTimeText(row->date)));
    }
}

ListOCHistoryDataElement::~ListOCHistoryDataElement() = default;

std::string ListOCHistoryDataElement::GetTagName() const
{
    return kCloudTagHistoryList;
}

} // namespace tarn
