#pragma once

#include "cloud/document/pv_xml_element.h"

#include <string>

namespace tarn {

// `detail`: why a command failed, as a `code` and a `message` child, each
// only when its text is not empty.
class CommandDetailElement : public PVXMLElement
{
public:
    CommandDetailElement(const std::string& code, const std::string& message);
    ~CommandDetailElement() override;

    std::string GetTagName() const override;
};

} // namespace tarn
