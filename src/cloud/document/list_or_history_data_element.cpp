/*
 * Copies trip rows into child elements at construction, skipping null rows; the base class writes
 * them later.
 */
#include "cloud/document/list_or_history_data_element.h"

#include "cloud/document/or_history_data_element.h"
#include "common/constants.h"

namespace tarn {

ListORHistoryDataElement::ListORHistoryDataElement(const OvgrRprHistoryDataList& rows)
{
    for (const OvgrRprHistoryDataPtr& row : rows) {
        if (!row)
            continue;
        // Zero stands for "not recovered yet". Without this test it would be formatted as a real
        // time, 19700101000000, and the trip would look closed.
        const std::string recoverDate = row->recover_date != 0 ? ToEpochTimeText(row->recover_date) : std::string();
        AddChild(std::make_shared<ORHistoryDataElement>(std::to_string(row->error_type),
                                                        ToEpochTimeText(row->error_date), recoverDate));
    }
}

ListORHistoryDataElement::~ListORHistoryDataElement() = default;

std::string ListORHistoryDataElement::GetTagName() const
{
    return kCloudTagHistoryList;
}

} // namespace tarn
