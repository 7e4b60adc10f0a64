/*
 * Builds an element with two fixed children at construction and adds its own number as an
 * attribute when written.
 */
#include "cloud/document/list_data_element.h"

#include "cloud/document/record_data_element.h"
#include "common/constants.h"

namespace tarn {

ListDataElement::ListDataElement(const std::string& first, const std::string& second, int x) : x_(x)
{
    // The arguments change places: "a", "b", 3 gives "b" numbered 1, then "a" numbered 2, under an
    // element numbered 3.
    AddChild(std::make_shared<RecordDataElement>(second, 1));
    AddChild(std::make_shared<RecordDataElement>(first, 2));
}

ListDataElement::~ListDataElement() = default;

std::string ListDataElement::GetTagName() const
{
    return kCloudTagList;
}

void ListDataElement::SetAttributes(Poco::XML::Element& element) const
{
    element.setAttribute(kCloudListX, std::to_string(x_));
}

} // namespace tarn
