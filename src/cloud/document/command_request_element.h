#pragma once

#include "cloud/document/pv_xml_element.h"

#include <string>

namespace tarn {

// The root of a request: `commandRequest` with the request id and the logger's cloud identity.
class CommandRequestElement : public PVXMLElement
{
public:
    CommandRequestElement(const std::string& id, const std::string& loggerId, const std::string& plantId);
    ~CommandRequestElement() override;

    std::string GetTagName() const override;
    void SetAttributes(Poco::XML::Element& element) const override;

private:
    std::string id_;
    std::string loggerId_;
    std::string plantId_;
};

} // namespace tarn
