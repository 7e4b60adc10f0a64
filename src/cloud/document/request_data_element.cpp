/*
 * Supplies only the tag; the content comes from children added through AddChild.
 */
#include "cloud/document/request_data_element.h"

#include "common/constants.h"

namespace tarn {

RequestDataElement::RequestDataElement() = default;

RequestDataElement::~RequestDataElement() = default;

std::string RequestDataElement::GetTagName() const
{
    return kCloudTagRequestData;
}

} // namespace tarn
