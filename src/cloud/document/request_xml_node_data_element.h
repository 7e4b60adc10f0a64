#pragma once

#include "cloud/document/response_data_xml_element.h"

#include <memory>
#include <string>

namespace tarn {

// `requestData` holding one tree (the plant settings) as its only child.
class RequestXmlNodeDataElement : public ResponseDataXmlElement
{
public:
    explicit RequestXmlNodeDataElement(std::shared_ptr<const XmlNode> tree);
    ~RequestXmlNodeDataElement() override;

    std::string GetTagName() const override;
};

} // namespace tarn
