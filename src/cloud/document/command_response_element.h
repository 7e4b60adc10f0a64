#pragma once

#include "cloud/document/pv_xml_element.h"

#include <string>

namespace tarn {

// The root of a reply: `commandResponse` with the id of the request answered.
class CommandResponseElement : public PVXMLElement
{
public:
    explicit CommandResponseElement(const std::string& id);
    ~CommandResponseElement() override;

    std::string GetTagName() const override;
    void SetAttributes(Poco::XML::Element& element) const override;

private:
    std::string id_;
};

} // namespace tarn
