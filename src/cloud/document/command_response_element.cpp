/*
 * Keeps the id it was given and writes it as the root's one attribute; status, detail and data are
 * added as children from outside.
 */
#include "cloud/document/command_response_element.h"

#include "common/constants.h"

namespace tarn {

CommandResponseElement::CommandResponseElement(const std::string& id) : id_(id)
{
}

CommandResponseElement::~CommandResponseElement() = default;

std::string CommandResponseElement::GetTagName() const
{
    return kCloudTagCommandResponse;
}

void CommandResponseElement::SetAttributes(Poco::XML::Element& element) const
{
    element.setAttribute(kCloudResponseId, id_);
}

} // namespace tarn
