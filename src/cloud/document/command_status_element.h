#pragma once

#include "cloud/document/pv_xml_element.h"

#include <string>

namespace tarn {

// `status`: "SUCCESS" or "FAILURE", the outcome of a command.
class CommandStatusElement : public PVXMLElement
{
public:
    explicit CommandStatusElement(bool success);
    ~CommandStatusElement() override;

    std::string GetTagName() const override;
    std::string GetValue() const override;

private:
    bool success_;
};

} // namespace tarn
