#pragma once

#include "cloud/document/pv_xml_element.h"

#include <string>

namespace tarn {

// `requestData`: the parameter block of a request, filled by its builder.
class RequestDataElement : public PVXMLElement
{
public:
    RequestDataElement();
    ~RequestDataElement() override;

    std::string GetTagName() const override;
};

} // namespace tarn
