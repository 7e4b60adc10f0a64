/*
 * Writes one contact change: index and time as attributes, the state as text. A value of 1 at
 * index 3 gives the index "3" and the text "1". The time is formatted only when SetAttributes
 * runs.
 */
#include "cloud/document/connection_record_element.h"

#include "common/constants.h"

namespace tarn {

ConnectionRecordElement::ConnectionRecordElement(int value, int index, TimeStampPtr t)
    : value_(value), index_(index), t_(std::move(t))
{
}

ConnectionRecordElement::~ConnectionRecordElement() = default;

std::string ConnectionRecordElement::GetTagName() const
{
    return kCloudTagConnectionRecord;
}

void ConnectionRecordElement::SetAttributes(Poco::XML::Element& element) const
{
    element.setAttribute(kCloudConnectionIndex, std::to_string(index_));
    element.setAttribute(kCloudConnectionT, ToTimeText(t_));
}

std::string ConnectionRecordElement::GetValue() const
{
    return std::to_string(value_);
}

} // namespace tarn
