/*
 * Supplies only the tag; attributes and text keep the base class's empty defaults.
 */
#include "cloud/document/response_data_element.h"

#include "common/constants.h"

namespace tarn {

ResponseDataElement::ResponseDataElement() = default;

ResponseDataElement::~ResponseDataElement() = default;

std::string ResponseDataElement::GetTagName() const
{
    return kCloudTagResponseData;
}

} // namespace tarn
