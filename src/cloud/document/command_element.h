#pragma once

#include "cloud/document/pv_xml_element.h"

#include <string>

namespace tarn {

// `command`: the name of the requested command.
class CommandElement : public PVXMLElement
{
public:
    explicit CommandElement(const std::string& name);
    ~CommandElement() override;

    std::string GetTagName() const override;
    std::string GetValue() const override;

private:
    std::string name_;
};

} // namespace tarn
