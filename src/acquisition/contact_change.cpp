/*
 * Builds a contact change from a number and a state or from stored text, and converts it to text
 * or to a cloud record.
 */
#include "acquisition/contact_change.h"

#include "common/constants.h"

namespace tarn {

ContactChange::ContactChange(int contactNumber, bool state) : contactNumber_(contactNumber), state_(state) {}

// Any other text, even an empty one, counts as off.
ContactChange::ContactChange(int contactNumber, const std::string& stateText, const TimeStamp& time)
    : contactNumber_(contactNumber), state_(stateText == kContactStateOn), time_(time)
{
}

ContactChange::~ContactChange() = default;

const std::string& ContactChange::GetStateText() const
{
    return state_ ? kContactStateOn : kContactStateOff;
}

std::shared_ptr<ConnectionRecordElement> ContactChange::CreateConnectionRecordElement() const
{
    // The copied time lets the record outlive this object.
    return std::make_shared<ConnectionRecordElement>(state_ ? 1 : 0, contactNumber_, std::make_shared<TimeStamp>(time_));
}

} // namespace tarn
