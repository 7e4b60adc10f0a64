#pragma once

#include "cloud/document/pv_xml_element.h"

#include <string>

namespace tarn {

// `responseData`: the result block of a reply, filled by the command.
class ResponseDataElement : public PVXMLElement
{
public:
    ResponseDataElement();
    ~ResponseDataElement() override;

    std::string GetTagName() const override;
};

} // namespace tarn
